// Tests of the message catalog load on real settings directories.
#include "framework/CMSioObjLocalize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "support/TempDir.h"
#include "support/TraceText.h"

namespace {

// Each test starts with fresh settings loaded from {dir}/product (no settings file).
class CatalogTest : public ::testing::Test {
 protected:
  // A missing settings file leaves the default locale ja_JP, so the catalogs of these tests lie
  // below product/local/ja_JP.
  void SetUp() override {
    DeleteSettings();
    ASSERT_EQ(CreateSettings(), rc::kOk);
    settings_ = CurrentSettings();
    ASSERT_EQ(settings_->Load(dir_.Path("product").c_str()), rc::kOk);
  }
  void TearDown() override { DeleteSettings(); }

  // All entries of the localized catalog as "name=value;" in order.
  std::string Entries() {
    std::string text;
    CMSioObjLocalize* catalog = settings_->Localize(false);
    // Keeps a missing catalog apart from an empty one, which gives "".
    if (catalog == nullptr) return "<no catalog>";
    const char* name = nullptr;
    const char* value = nullptr;
    for (int i = 0; catalog->GetAt(i, &name, &value, nullptr) == rc::kOk; ++i) {
      text += std::string(name) + "=" + value + ";";
    }
    return text;
  }

  TempDir dir_;
  CMSioObjApp* settings_ = nullptr;
};

// A missing catalog file is no error: the load succeeds, adds no entries and leaves no trace.
TEST_F(CatalogTest, WithoutALocalDirectoryBothLoadsSucceed) {
  EXPECT_EQ(LoadCatalog("com"), rc::kOk);
  EXPECT_EQ(LoadCatalog("com_locale"), rc::kOk);
  EXPECT_EQ(Entries(), "");
  EXPECT_STREQ(settings_->PendingTrace(), "");
}

TEST_F(CatalogTest, EachCatalogIsReadOnceInLoadOrder) {
  dir_.Write("product/local/ja_JP/com", "a=1\r\nb=2\r\n\tmore\r\n");
  dir_.Write("product/local/ja_JP/com_locale", "a=3\r\n");
  ASSERT_EQ(LoadCatalog("com"), rc::kOk);
  // Changes the file after its first load. "z=9" is missing from the result, so the second load of
  // the same name did not read it again.
  dir_.Write("product/local/ja_JP/com", "z=9\r\n");
  ASSERT_EQ(LoadCatalog("com"), rc::kOk);
  ASSERT_EQ(LoadCatalog("com_locale"), rc::kOk);
  // The entries of both files are kept in one list. "a" appears twice because a later catalog
  // appends and does not replace.
  EXPECT_EQ(Entries(), "a=1;b=2\nmore;a=3;");

  CMSioObjLocalize* catalog = settings_->Localize(false);
  char path[kLxPathSize];
  ASSERT_EQ(catalog->GetFileName(path), rc::kOk);
  // The shared catalog object carries the path of the file loaded last.
  EXPECT_EQ(path, dir_.Path("product/local/ja_JP/com_locale"));
  EXPECT_STREQ(settings_->PendingTrace(), "");
}

TEST_F(CatalogTest, AnUnreadableCatalogFailsOnceAndStaysMarked) {
  // A directory in the place of the catalog file makes reading fail with EISDIR.
  std::filesystem::create_directories(dir_.Path("product/local/ja_JP/com"));
  EXPECT_EQ(LoadCatalog("com"), rc::kCatalogUnreadable);
  const std::string trace = DecodeTraceText(settings_->PendingTrace());
  EXPECT_TRUE(MatchesWithNumbers(trace, "[CMSioObjLocalize:#] ret[-10] errno[" +
                                             std::to_string(EISDIR) + "] fname[com]\n"))
      << trace;
  settings_->ClearPendingTrace();
  // A failed catalog counts as loaded: the second call returns rc::kOk without another attempt's
  // trace, so one bad file is reported once.
  EXPECT_EQ(LoadCatalog("com"), rc::kOk);
  EXPECT_STREQ(settings_->PendingTrace(), "");
}

TEST_F(CatalogTest, MissingNameOrSettings) {
  // The cast gives both list elements the same type, which the loop over a braced list needs.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(name == nullptr ? "null" : "empty");
    settings_->ClearPendingTrace();
    EXPECT_EQ(LoadCatalog(name), rc::kSettingsNone);
    const std::string trace = DecodeTraceText(settings_->PendingTrace());
    EXPECT_TRUE(MatchesWithNumbers(trace, "[CMSioObjLocalize:#]ret[-99]\n")) << trace;
  }
  // The code is the same without settings, but then there is no object to hold a trace line.
  DeleteSettings();
  EXPECT_EQ(LoadCatalog("com"), rc::kSettingsNone);
}

}  // namespace
