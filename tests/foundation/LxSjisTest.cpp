// Tests of the code page 932 to UTF-8 conversion, against glibc's CP932 converter.
#include "foundation/LxSjis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LxSjisInternal.h"
#include "support/CodeConverter.h"

namespace {

std::string Convert(const std::string& sjis) {
  std::unique_ptr<char, decltype(&std::free)> utf8(SjisToUtf8(sjis.c_str()), &std::free);
  EXPECT_NE(utf8, nullptr);
  return utf8 ? std::string(utf8.get()) : std::string();
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  return out;
}

const std::string kFullwidthQuestionMark = "\xEF\xBC\x9F";

// What SjisToUtf8 must give for a single byte or a lead and trail byte, derived from glibc's
// CP932 converter. On the glibc of this system it agrees with Python's cp932 codec (the source
// of the tables) on every two-byte code; the two differ only on the single bytes 0x80, 0xA0 and
// 0xFD-0xFF, which Python maps into the private use area, glibc rejects and we turn into "?".
// Every difference from glibc that the conversion is meant to have is in this function.
std::string Expected(CodeConverter& cp932, const std::string& in) {
  std::string reference;
  const bool known = cp932.Convert(in, reference);
  const auto c = static_cast<unsigned char>(in[0]);
  if (in.size() == 1) {
    if (c == 0x0E || c == 0x0F) return "";  // SO and SI switch modes and vanish
    if (!known) return "?";  // lead bytes alone, 0x80, 0xA0, 0xFD-0xFF
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return "?";
    return reference;
  }
  const auto t = static_cast<unsigned char>(in[1]);
  if (t == 0x7F) {
    // Below 0xF0 a trail byte 0x7F counts as 0x80; above, the lead and DEL are single bytes.
    return c < 0xF0 ? Expected(cp932, std::string{in[0], '\x80'}) : "??";
  }
  const unsigned code = c << 8 | t;
  if (code == 0x81CA) return "\xC2\xAC";  // NOT SIGN instead of FULLWIDTH NOT SIGN
  if (code == 0xEEF9 || code == 0xFA54) return kFullwidthQuestionMark;  // the other NOT SIGNs
  if (c >= 0xF0 && c <= 0xF9) return kFullwidthQuestionMark;  // user-defined area
  if (!known) return kFullwidthQuestionMark;  // a code without a character
  return reference;
}

TEST(LxSjisTest, ConvertsTheListedCases) {
  struct Case {
    const char* name;
    std::string sjis;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII letters", "Hello, World", "Hello, World"},
      {"empty text", "", ""},
      {"three kanji", "\x93\xFA\x96\x7B\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"half-width katakana", "\xB1\xB2\xB3", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"},
      {"NEC Roman numeral one", "\x87\x54", "\xE2\x85\xA0"},
      {"IBM small Roman numeral one", "\xFA\x40", "\xE2\x85\xB0"},
      {"IBM Roman numeral one", "\xFA\x4A", "\xE2\x85\xA0"},
      {"NEC-selected IBM kanji", "\xED\x40", "\xE7\xBA\x8A"},
      {"IBM kanji", "\xFA\x5C", "\xE7\xBA\x8A"},
      {"user-defined area", "\xF0\x40", kFullwidthQuestionMark},
      {"NOT SIGN", "\x81\xCA", "\xC2\xAC"},
      {"IBM NOT SIGN", "\xFA\x54", kFullwidthQuestionMark},
      {"tab, CR and LF", "a\tb\r\nc", "a\tb\r\nc"},
      {"lone ESC", "A\x1B" "B", "A?B"},
      {"ESC ( B vanishes", "A\x1B(BB", "AB"},
      {"SO and SI vanish", "A\x0E\x0F" "B", "AB"},
      {"modes switch back and forth", "A\xB1\x93\xFA" "B\xB2" "C",
       "A\xEF\xBD\xB1\xE6\x97\xA5" "B\xEF\xBD\xB2" "C"},
      {"lead byte before a non-trail byte", "\x93" "0", "?0"},
      {"lead byte at the end", "A\x93", "A?"},
      {"trail 0x7F as 0x80", "\x81\x7F", "\xC3\xB7"},
      {"bytes without a character", "\x80\xA0\xFD\xFE\xFF\x7F\x01", "???????"},
      {"backslash and tilde stay ASCII", "\\~", "\\~"},
      {"unassigned code", "\x82\x40", kFullwidthQuestionMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Convert(c.sjis)), Hex(c.utf8));
  }
}

TEST(LxSjisTest, NullGivesNull) { EXPECT_EQ(SjisToUtf8(nullptr), nullptr); }

TEST(LxSjisTest, IntermediateTextIsIso2022Jp) {
  struct Case {
    const char* name;
    std::string sjis;
    std::string jis;
  };
  const Case cases[] = {
      {"three kanji", "\x93\xFA\x96\x7B\x8C\xEA", "\x1B$BF|K\\8l\x1B(B"},
      {"katakana then ASCII", "\xB1\xB2" "A", "\x1B(I12\x1B(BA"},
      {"kanji then katakana", "\x93\xFA\xB1", "\x1B$BF|\x1B(I1\x1B(B"},
      {"IBM extension as NEC code", "\xFA\x40", "\x1B$B|q\x1B(B"},
      {"user-defined area", "\xF0\x40", "\x1B$B\x15\x1A\x1B(B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> jis(4 * c.sjis.size() + 8);
    SjisToJis(jis.data(), c.sjis.c_str());
    EXPECT_EQ(Hex(jis.data()), Hex(c.jis));
  }
}

// Every single byte and every lead and trail byte pair against glibc, apart from Expected's
// rule.
TEST(LxSjisTest, MatchesGlibcCp932ApartFromTheListedDifferences) {
  if (!CodeConverter::Available()) GTEST_SKIP() << kNoCodeConverter;
  CodeConverter cp932("UTF-8", "CP932");
  ASSERT_TRUE(cp932.ok()) << "glibc has no CP932 converter";
  std::vector<std::string> inputs;
  for (int c = 0x01; c <= 0xFF; ++c) inputs.push_back(std::string(1, static_cast<char>(c)));
  for (int c = 0x81; c <= 0xFC; ++c) {
    if (c >= 0xA0 && c < 0xE0) continue;
    for (int t = 0x40; t <= 0xFC; ++t) {
      inputs.push_back(std::string{static_cast<char>(c), static_cast<char>(t)});
    }
  }
  std::vector<std::string> mismatches;
  for (const std::string& in : inputs) {
    const std::string expected = Expected(cp932, in);
    const std::string actual = Convert(in);
    if (actual != expected) {
      mismatches.push_back(Hex(in) + "-> " + Hex(actual) + "expected " + Hex(expected));
    }
  }
  EXPECT_EQ(mismatches.size(), 0u);
  for (size_t i = 0; i < mismatches.size() && i < 20; ++i) ADD_FAILURE() << mismatches[i];
}

// Inputs that make the stages grow most, and random byte strings rich in lead bytes, escape
// sequence bytes, SO and SI, always give valid UTF-8 inside the buffers.
TEST(LxSjisTest, AnyInputGivesValidUtf8) {
  if (!CodeConverter::Available()) GTEST_SKIP() << kNoCodeConverter;
  CodeConverter validator("UTF-16LE", "UTF-8");
  ASSERT_TRUE(validator.ok());
  std::vector<std::string> inputs;
  std::string alternating;
  for (int i = 0; i < 100; ++i) alternating += "A\xB1";
  inputs.push_back(alternating);
  inputs.push_back("\x1B(I" + std::string(300, '!'));
  inputs.push_back("\x1B$B" + std::string(301, '0'));
  const unsigned char alphabet[] = {0x1B, '$', '(', '&', '@', 'B', 'D', 'I', 'J', 'H', 0x0E,
                                    0x0F, 0x81, 0x93, 0xE0, 0xEF, 0xF0, 0xFA, 0xFC, 0xB1, 0x40,
                                    0x7F, 0x80, 0x9F, 0xA0, 0xFD, 0xFF, 0x15, 0x1A, 'A', '\n'};
  uint32_t state = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string in;
    for (int length = 1 + n % 24; length > 0; --length) {
      state = state * 1103515245u + 12345u;
      in += static_cast<char>(alphabet[(state >> 16) % sizeof alphabet]);
    }
    inputs.push_back(in);
  }
  for (const std::string& in : inputs) {
    const std::string out = Convert(in);
    std::string wide;
    ASSERT_TRUE(validator.Convert(out, wide)) << Hex(in) << "-> " << Hex(out);
    ASSERT_LE(out.size(), 3 * in.size()) << Hex(in);
  }
}

}  // namespace
