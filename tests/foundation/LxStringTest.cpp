// Tests of LxString: assignment, the two UTF-8 cutting assignments, Format, Append, Compare.
#include "foundation/LxString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets, cuts, formats, appends and compares strings, and checks the UTF-8 helpers that tell where
// a character ends. The cuts work to a budget, in bytes or in characters, from which the marker's
// own length is taken first, and they do not split a character of the tables' UTF-8 texts. Calls
// that return a status are asserted to give 0 before the text is read. The small budgets are the
// cases to watch, since the marker can then push the result past the budget.
const char* const kEllipsis = "\xE2\x80\xA6";  // U+2026, three bytes

TEST(LxStringTest, NewStringIsEmptyNotNull) {
  LxString s;
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_STREQ(s.Text(), "");
  EXPECT_TRUE(s.IsEmpty());
  ASSERT_EQ(s.Append(""), 0);
  EXPECT_TRUE(s.IsEmpty());
  // Setting null gives the empty text and counts as success, so Text() stays usable as a C string.
  ASSERT_EQ(s.Set(nullptr), 0);
  EXPECT_STREQ(s.Text(), "");
}

TEST(LxStringTest, SetNAndReuse) {
  LxString s;
  ASSERT_EQ(s.SetN("abcdef", 3), 0);
  EXPECT_STREQ(s.Text(), "abc");
  ASSERT_EQ(s.SetN("xy", 10), 0);  // n beyond the text takes the whole text
  EXPECT_STREQ(s.Text(), "xy");
  ASSERT_EQ(s.Set("a longer text than before"), 0);  // grows past the old buffer
  EXPECT_STREQ(s.Text(), "a longer text than before");
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
}

// With budget 4 and the three-byte ellipsis, 4 - 3 = 1 byte of "abcdef" stays before the marker. A
// budget of 2 is smaller than the marker, so nothing is subtracted: two bytes stay and the result
// is 5 bytes long. Seven bytes of the kanji text would end one byte into the third character, so 6
// remain.
TEST(LxStringTest, SetCutBytes) {
  struct Case {
    const char* name;
    std::string text;
    int budget;
    const char* marker;
    std::string expected;
  };
  const std::string kanji3 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three 3-byte characters
  const Case cases[] = {
      {"fits", "abcdef", 10, kEllipsis, "abcdef"},
      {"exactly fits", "abcdef", 6, kEllipsis, "abcdef"},
      {"cut with marker", "abcdef", 4, kEllipsis, std::string("a") + kEllipsis},
      {"cut inside a character drops it", kanji3, 7, "", kanji3.substr(0, 6)},
      {"cut after a whole character keeps it", kanji3, 6, "", kanji3.substr(0, 6)},
      {"cut inside the first character", kanji3, 2, "", ""},
      {"budget below the marker keeps the budget bytes", "abcdef", 2, kEllipsis,
       std::string("ab") + kEllipsis},
      {"empty text", "", 0, kEllipsis, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LxString s;
    ASSERT_EQ(s.SetCutBytes(c.text.c_str(), c.budget, c.marker), 0);
    EXPECT_EQ(std::string(s.Text()), c.expected);
  }
}

// Budget 5 less the two characters of ".." keeps "abc". Budget 2 leaves a count of 0, which gives
// an empty text, while budget 1 leaves -1, which gives the marker alone. A four-byte character
// takes two units unless wideAsOne is set: "a" and the smile need 3 units, or 2 with the flag.
TEST(LxStringTest, SetCutChars) {
  struct Case {
    const char* name;
    std::string text;
    int budget;
    const char* marker;
    bool wideAsOne;
    std::string expected;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // one 4-byte character
  const std::string a = "\xE3\x81\x82";           // one 3-byte character
  const Case cases[] = {
      {"short text unchanged", "abc", 5, "..", false, "abc"},
      {"cut after budget minus marker", "abcdef", 5, "..", false, "abc.."},
      {"multi-byte characters count once", a + a + a + a, 3, "~", false, a + a + "~"},
      {"four-byte character counts as two", "a" + smile + "b", 2, "", false, "a"},
      {"four-byte character as one when asked", "a" + smile + "b", 2, "", true, "a" + smile},
      {"zero count empties the text without a marker", "abc", 2, "..", false, ""},
      {"negative count cuts everything", "abc", 1, "..", false, ".."},
      {"text exactly at the count", "abc", 3, "", false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LxString s;
    ASSERT_EQ(s.SetCutChars(c.text.c_str(), c.budget, c.marker, c.wideAsOne), 0);
    EXPECT_EQ(std::string(s.Text()), c.expected);
  }
}

// The length comes from the first byte alone. 0xF8 to 0xFD still report 5 and 6, though valid
// UTF-8 ends at four bytes, so a positive result does not prove a valid character.
TEST(LxStringTest, Utf8SequenceLength) {
  const struct {
    unsigned char byte;
    int length;
  } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, -1}, {0xC1, -1},
               {0xC2, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4},
               {0xF5, -1}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Utf8SequenceLength(c.byte), c.length);
  }
}

TEST(LxStringTest, WellFormedUtf8AndCutPoints) {
  const struct {
    const char* text;
    size_t charLength;  // of the first character
    bool valid;         // the whole text
  } chars[] = {{"", 0, true},          {"a", 1, true},           {"\xc3\xa9", 2, true},
               {"\xe3\x81\x82", 3, true}, {"\xf0\x9f\x98\x80", 4, true}, {"\x80", 0, false},
               {"\xe3\x81", 0, false},  {"\xc0\xaf", 0, false},  {"\xed\xa0\x80", 0, false},
               {"\xf4\x90\x80\x80", 0, false}, {"a\xff", 1, false}};
  // A length of 0 stands both for the end of the text and for an ill-formed first character;
  // "a\xff" has a good first character in an invalid text.
  for (const auto& c : chars) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8CharLength(c.text), c.charLength);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
  const std::string text = "aあ\xf0\x9f\x98\x80";  // 1 + 3 + 4 bytes
  const struct {
    size_t max;
    size_t kept;
  } cuts[] = {{8, 8}, {9, 8}, {7, 4}, {5, 4}, {4, 4}, {3, 1}, {1, 1}, {0, 0}};
  // The characters start at offsets 0, 1 and 4. A limit of 7 falls inside the last one and backs
  // up to 4; a limit of 9 is beyond the text and keeps all 8 bytes.
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(Utf8CutLength(text.c_str(), text.size(), c.max), c.kept);
  }
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Sid_User", "SID_USER"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("SID_USER", "SID_USERS"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xc3\xa9", "\xc3\x89"));  // é and É: ASCII only
}

TEST(LxStringTest, FormatCutsAtFormatLengthPlus8191) {
  LxString s;
  s.Format("%s-%d", "x", 42);
  EXPECT_STREQ(s.Text(), "x-42");
  std::string big(20000, 'z');
  s.Format("%s", big.c_str());
  // The limit grows with the format: "%s" is 2 bytes long, so 2 + 8191 = 8193 bytes of the 20000
  // remain.
  EXPECT_EQ(std::string(s.Text()), big.substr(0, 2 + 8191));
}

TEST(LxStringTest, AppendAndCompare) {
  LxString s;
  ASSERT_EQ(s.Append("ab"), 0);
  ASSERT_EQ(s.Append("cd"), 0);
  EXPECT_STREQ(s.Text(), "abcd");
  EXPECT_EQ(s.Compare("abcd"), 0);
  EXPECT_EQ(s.Compare("abce"), -1);
  EXPECT_EQ(s.Compare("abc"), 1);
  EXPECT_EQ(s.Compare("ab\xC3"), -1);  // bytes compare unsigned: 'c' < 0xC3
  LxString empty;
  // Null compares as the empty text.
  EXPECT_EQ(empty.Compare(nullptr), 0);
  EXPECT_EQ(empty.Compare(""), 0);
}

}  // namespace
