// Tests that the text catalog holds code page 932 and that its texts reach UTF-8 unchanged.
#include "foundation/LxTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LxSjis.h"
#include "support/CodeConverter.h"

namespace {

std::string ToUtf8(const char* sjis) {
  std::unique_ptr<char, decltype(&std::free)> utf8(SjisToUtf8(sjis), &std::free);
  return utf8 ? std::string(utf8.get()) : std::string("(null)");
}

TEST(LxTextsTest, CatalogTextsAreCodePage932) {
  EXPECT_STREQ(kTextItemImages, "\x89\xE6\x91\x9C");
}

TEST(LxTextsTest, CatalogTextsConvertToTheirUtf8) {
  struct Case {
    const char* catalog;
    const char* utf8;
  };
  const Case cases[] = {
      {kTextItemImages, u8"画像"},
      {kTextCleanModeRunning, u8"現在、他のプロセスが\"clean\"モードで処理中です。しばらくお待ちください。"},
      {kTextSqlFileReadFailed, u8"SQLファイルの読み込みに失敗しました。[path=%s](errno=%d)"},
      {kProgressTextsDefault.byKind[6], u8"%d件移行が終了しました。(成功：%d 失敗：%d)"},
      {kProgressTextsRestore.endFormat, u8"%sの復元を終了しました。"},
      {kTextCaptionSharedDirectories,
       u8"共有ブックマーク・共有ブックマークフォルダ・オプションメニュー・設備情報"},
      {kTextCaptionThumbChat, u8"サムネイル(チャッター)"},
      {kTextDuplicateError, u8"重複エラー"},
      {kTextRestoreDiskFull,
       u8"空きディスク容量不足によりディレクトリのコピーに失敗したため処理を中断しました。"
       u8"%s [コピー元=%s] [コピー先=%s]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToUtf8(c.catalog), c.utf8);
  }
}

// The compiler turns each literal of the catalog into code page 932 with glibc's converter; a
// character that code page 932 holds only under another code point (WAVE DASH, MINUS SIGN,
// EM DASH, ...) would come back from SjisToUtf8 as a different character. Every literal of the
// catalog source must make the round trip unchanged.
TEST(LxTextsTest, EveryCatalogLiteralSurvivesCodePage932) {
  std::ifstream file(ARC_SOURCE_DIR "/foundation/LxTexts.cpp");
  ASSERT_TRUE(file) << "cannot read the catalog source";
  std::stringstream source;
  source << file.rdbuf();
  const std::string text = source.str();

  std::vector<std::string> literals;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text[i] == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      literals.push_back(text.substr(i + 1, end - i - 1));
      i = end;
    }
  }
  ASSERT_GT(literals.size(), 50u);

  if (!CodeConverter::Available()) GTEST_SKIP() << kNoCodeConverter;
  CodeConverter toCp932("CP932", "UTF-8");
  ASSERT_TRUE(toCp932.ok());
  for (const std::string& literal : literals) {
    SCOPED_TRACE(literal);
    std::string sjis;
    ASSERT_TRUE(toCp932.Convert(literal, sjis)) << "a character that code page 932 does not have";
    EXPECT_EQ(ToUtf8(sjis.c_str()), literal);
  }
}

}  // namespace
