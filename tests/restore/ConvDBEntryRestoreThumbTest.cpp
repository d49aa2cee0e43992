// Tests of the thumbnail handlers on real file trees: the paths of cabinet, profile and chatter
// rows, thumbnail names, what a failed deletion reports and returns, rows whose values would
// lead outside the company file directory, and the cabinet entry deleting many rows' thumbnails
// side by side against the real server.
#include "restore/ConvDBEntryRestoreThumb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/CqDBConnection.h"
#include "foundation/LxTexts.h"
#include "restore/ConvDBEntryRestoreThumbCab.h"
#include "restore/ConvDBEntryRestoreThumbChat.h"
#include "restore/ConvDBEntryRestoreThumbUser.h"
#include "restore/ConvExEntRestoreThumbCab.h"
#include "support/ContextRun.h"
#include "support/Immutable.h"
#include "support/Records.h"
#include "support/RestoreContext.h"
#include "support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { Cab, User, Chat };

std::unique_ptr<ConvDBEntryRestoreThumb> MakeHandler(Kind kind, ConvApp* app) {
  switch (kind) {
    case Kind::Cab:
      return std::make_unique<ConvDBEntryRestoreThumbCab>(app, nullptr);
    case Kind::User:
      return std::make_unique<ConvDBEntryRestoreThumbUser>(app, nullptr);
    case Kind::Chat:
      return std::make_unique<ConvDBEntryRestoreThumbChat>(app, nullptr);
  }
  return nullptr;
}

// The handler's whole work on one row.
Result Handle(ConvDBEntryRestoreThumb& handler, const ConvDBRecord& record) {
  return handler.WriteRecord("ignored", record);
}

// The thumbnail path of record, relative to the company file directory.
std::string BuiltPath(RestoreContext& context, ConvDBEntryRestoreThumb& handler,
                      const ConvDBRecord& record) {
  LxString path;
  EXPECT_EQ(handler.BuildThumbPath(record, path), rc::kOk);
  const std::string company = context.Company();
  const std::string built = path.Text();
  EXPECT_EQ(built.compare(0, company.size(), company), 0) << built;
  return built.substr(std::min(company.size(), built.size()));
}

TEST(ConvDBEntryRestoreThumbTest, RowsDeleteTheirThumbnails) {
  struct Case {
    const char* name;
    Kind kind;
    int maxdir;
    std::vector<RecordCell> cells;
    const char* path;  // relative to the company file directory
  };
  const Case cases[] = {
      {"cabinet", Kind::Cab, 1000,
       {{"sid_user", "2500"}, {"savefolder", "10"}, {"id", "77"}, {"filename", "doc.pdf"}},
       "user/3/2500/cabinet/1/10/77/doc_thum.pdf"},
      {"cabinet without buckets", Kind::Cab, 0,
       {{"sid_user", "2500"}, {"savefolder", "10"}, {"id", "77"}, {"filename", "doc.pdf"}},
       "user/2500/cabinet/10/77/doc_thum.pdf"},
      {"profile", Kind::User, 1000, {{"id", "5"}, {"filename", "face.gif"}}, "user/1/5/uset/face_thum.gif"},
      {"profile, names in other cases, the later column wins", Kind::User, 1000,
       {{"ID", "7"}, {"FileName", "old.gif"}, {"Id", "5"}, {"FILENAME", "face.gif"}},
       "user/1/5/uset/face_thum.gif"},
      {"profile with a null file name", Kind::User, 1000, {{"id", "5"}, {"filename", nullptr}},
       "user/1/5/uset/_thum"},
      {"chatter", Kind::Chat, 1000, {{"cretime", "abcdefghij"}, {"id", "9"}, {"filename", "p.png"}},
       "chatter/cdefgh/9/p_thum.png"},
      {"chatter with a short creation time", Kind::Chat, 1000,
       {{"cretime", "abcd"}, {"id", "9"}, {"filename", "p.png"}}, "chatter/cd/9/p_thum.png"},
      {"chatter without a day", Kind::Chat, 1000, {{"cretime", "ab"}, {"id", "9"}, {"filename", "p.png"}},
       "chatter/9/p_thum.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context(c.maxdir);
    auto handler = MakeHandler(c.kind, context.app.get());
    const ConvDBRecord record = MakeRecord(c.cells);
    EXPECT_EQ(BuiltPath(context, *handler, record), c.path);

    const std::string thumb = context.Company(c.path);
    const std::string original = (fs::path(thumb).parent_path() / "original.pdf").string();
    context.WriteFile(thumb);
    context.WriteFile(original);
    EXPECT_EQ(Handle(*handler, record), rc::kOk);
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_TRUE(fs::exists(original));
    // A thumbnail that is not there is no failure and no message.
    EXPECT_EQ(Handle(*handler, record), rc::kOk);
    EXPECT_EQ(context.NewMainLines(), std::vector<std::string>{});
    EXPECT_EQ(context.app->resultCode, rc::kOk);
  }
}

TEST(ConvDBEntryRestoreThumbTest, ThumbnailNames) {
  struct Case {
    const char* file;
    const char* thumb;
  };
  const std::string longName(3000, 'n');
  const Case cases[] = {
      {"a.jpg", "a_thum.jpg"},      {"photo.min.png", "photo.min_thum.png"},
      {"readme", "readme_thum"},    {".png", ".png_thum"},
      {"a.", "a_thum."},            {"", "_thum"},
      {longName.c_str(), nullptr},  // cut at 2,047 bytes
  };
  RestoreContext context;
  ConvDBEntryRestoreThumbUser handler(context.app.get(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file).substr(0, 20));
    LxString path;
    ASSERT_EQ(path.Set("dir/"), rc::kOk);
    EXPECT_EQ(handler.AppendThumbName(c.file, path), rc::kOk);
    const std::string expected = c.thumb != nullptr ? c.thumb : (longName + "_thum").substr(0, 2047);
    EXPECT_EQ(path.Text(), "dir/" + expected);
  }
}

TEST(ConvDBEntryRestoreThumbTest, FailedDeletionsWarnOrStopWithTheKeysInFront) {
  RestoreContext context;
  ConvDBEntryRestoreThumbCab handler(context.app.get(), nullptr);
  const ConvDBRecord record =
      MakeRecord({{"id", "77"}, {"sid_user", "2500"}, {"savefolder", "10"}, {"filename", "doc.pdf"},
                  {"name", "report"}, {"dispname", "Report.pdf"}, {"username", "Sato"}, {"extra", "x"}});
  const std::string keys =
      " [UserName=Sato] [dispname=Report.pdf] [id=77] [name=report] [savefolder=10] [sid_user=2500]";
  const std::string thumb = context.Company("user/3/2500/cabinet/1/10/77/doc_thum.pdf");

  // A thumbnail that even root cannot delete: the restore goes on with a warning.
  context.WriteFile(thumb);
  {
    Immutable immutable(thumb);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
    EXPECT_EQ(Handle(handler, record), rc::kWarning);
    EXPECT_TRUE(fs::exists(thumb));
    EXPECT_EQ(context.NewMainLines(),
              std::vector<std::string>{"[WARN] " + keys + " Path=[" + thumb +
                                       "] サムネイルの削除に失敗しましたが処理を続行しました。エラー詳細[" +
                                       strerror(EACCES) + "]"});
    EXPECT_EQ(context.app->resultCode, rc::kWarning);
  }

  // A directory of the path that is a link, even one to itself: nothing is removed through it.
  fs::remove_all(context.Company("user/3/2500/cabinet/1/10/77"));
  fs::create_directory_symlink("77", context.Company("user/3/2500/cabinet/1/10/77"));
  EXPECT_EQ(Handle(handler, record), rc::kWarning);
  EXPECT_EQ(context.NewMainLines(),
            std::vector<std::string>{"[WARN] " + keys + " リンクを経由するパスのため処理を行わずに処理を続行しました。[path=" +
                                     thumb + "]"});
}

TEST(ConvDBEntryRestoreThumbTest, HostileRowsTouchNothing) {
  struct Case {
    const char* name;
    Kind kind;
    std::vector<RecordCell> cells;
    const char* shown;  // the named value in the warning
  };
  const Case cases[] = {
      {"profile file name that climbs out", Kind::User,
       {{"id", "5"}, {"filename", "../../../../../outside/v.txt"}},
       "[filename=../../../../../outside/v.txt]"},
      {"profile id that climbs out", Kind::User, {{"id", "../../../outside"}, {"filename", "v.txt"}},
       "[id=../../../outside]"},
      {"profile id ..", Kind::User, {{"id", ".."}, {"filename", "v.txt"}}, "[id=..]"},
      {"cabinet user that is absolute", Kind::Cab,
       {{"sid_user", "/etc"}, {"savefolder", "1"}, {"id", "1"}, {"filename", "passwd"}},
       "[sid_user=/etc]"},
      {"cabinet folder with a backslash", Kind::Cab,
       {{"sid_user", "1"}, {"savefolder", "..\\.."}, {"id", "1"}, {"filename", "v.txt"}},
       "[savefolder=..\\..]"},
      {"chatter day ..", Kind::Chat, {{"cretime", "20.."}, {"id", "9"}, {"filename", "v.txt"}},
       "[cretime=20..]"},
      {"chatter creation time with a slash", Kind::Chat,
       {{"cretime", "20/../../x"}, {"id", "9"}, {"filename", "v.txt"}}, "[cretime=20/../../x]"},
      {"chatter id that is absolute", Kind::Chat,
       {{"cretime", "20240101"}, {"id", "/tmp"}, {"filename", "v.txt"}}, "[id=/tmp]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context;
    // What the values would reach if they were taken as they are.
    for (const char* path : {"files/1/user/1/5/uset/v_thum.txt", "files/outside/v_thum.txt",
                             "files/1/user/uset/v_thum.txt", "outside/v_thum.txt", "files/1/9/v_thum.txt"})
      context.run.dir.Write(path, "keep");
    const std::vector<std::string> before = context.Files();
    auto handler = MakeHandler(c.kind, context.app.get());
    EXPECT_EQ(Handle(*handler, MakeRecord(c.cells)), rc::kWarning);
    EXPECT_EQ(context.Files(), before);
    const std::vector<std::string> lines = context.NewMainLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[WARN] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("パスに使用できない値のため処理を行わずに処理を続行しました。" +
                            std::string(c.shown)),
              std::string::npos)
        << lines[0];
  }
}

// The cabinet entry over 600 rows, whose deletions run on several helper threads: every
// thumbnail goes but those of the rows where a directory stands in the thumbnail's place; each
// of these warns with its own row's key values, in the order of the rows, and counts as failed.
class ThumbEntryTest : public TestDatabase {};

TEST_F(ThumbEntryTest, FailuresOfDeletionsSideBySideComeInRowOrder) {
  ContextRun run;
  run.WriteSettings("dbdirfile=" + run.dir.Path("files/") + "\r\ncid=1\r\nmaxdir=1000\r\n");
  const int rows = 600;
  run.dir.Write("tool/sql/restore/TTPR_ATTACH_CAB.sql",
                "select g as id, g % 7 + 1 as sid_user, 1 as savefolder, 'doc' || g || '.pdf' as filename, "
                "'title ' || g as name, 'Doc ' || g as dispname, 'User ' || g as username "
                "from generate_series(1, " + std::to_string(rows) + ") g");
  const auto thumb = [&](int g) {
    return run.dir.Path("files/1/user/1/" + std::to_string(g % 7 + 1) + "/cabinet/1/1/" + std::to_string(g) +
                        "/doc" + std::to_string(g) + "_thum.pdf");
  };
  std::vector<std::string> expected;
  for (int g = 1; g <= rows; ++g) {
    if (g % 13 != 0) {
      run.dir.Write(fs::path(thumb(g)).lexically_relative(run.dir.path()).string(), "t");
      continue;
    }
    fs::create_directories(thumb(g) + "/inside");
    expected.push_back("[WARN]  [UserName=User " + std::to_string(g) + "] [dispname=Doc " + std::to_string(g) +
                       "] [id=" + std::to_string(g) + "] [name=title " + std::to_string(g) +
                       "] [savefolder=1] [sid_user=" + std::to_string(g % 7 + 1) + "] Path=[" + platform::ShownPath(thumb(g)) +
                       "] サムネイルの削除に失敗しましたが処理を続行しました。エラー詳細[" + strerror(EISDIR) + "]");
  }

  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsRestore);
  ASSERT_EQ(app.Open(nullptr), rc::kOk);
  app.mainRunStarted = true;
  {
    ConvExEntRestoreThumbCab entry(&app);
    ASSERT_GT(entry.recordHelpers, 1u);
    EXPECT_EQ(entry.Run(), rc::kOk);
    EXPECT_EQ(entry.failed, static_cast<int32_t>(expected.size()));
  }
  EXPECT_EQ(app.resultCode, rc::kWarning);
  app.Close();
  for (int g = 1; g <= rows; ++g) EXPECT_EQ(fs::exists(thumb(g)), g % 13 == 0) << g;
  std::vector<std::string> warnings;
  for (const std::string& line : LogLines(run.ReadTool("conv/log/restore.log")))
    if (line.rfind("[WARN]", 0) == 0) warnings.push_back(line);
  EXPECT_EQ(warnings, expected);
}

}  // namespace
