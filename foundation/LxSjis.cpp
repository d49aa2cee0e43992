// Code page 932 (Shift_JIS) to UTF-8 in two stages through ISO-2022-JP.
#include "foundation/LxSjis.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/LxSjisInternal.h"

namespace {

enum class Mode { kSingle, kDoubleByte, kKatakana };

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr uint16_t kFullwidthQuestionMark = 0xFF1F;
// Stands for a code without a JIS X 0208 equivalent; no table entry has it, so it ends as U+FF1F.
constexpr uint16_t kUnmappable = 0x151A;

// An IBM extension range of code page 932 and the first NEC code that stands for it.
struct IbmRange {
  uint16_t sjisFirst;
  uint16_t sjisLast;
  uint16_t jisFirst;
};

constexpr IbmRange kIbmToNec[] = {
    {0xFA40, 0xFA49, 0x7C71}, {0xFA4A, 0xFA53, 0x2D35}, {0xFA54, 0xFA57, 0x7C7B},
    {0xFA58, 0xFA58, 0x2D6A}, {0xFA59, 0xFA59, 0x2D62}, {0xFA5A, 0xFA5A, 0x2D64},
    {0xFA5B, 0xFA5B, 0x2D7A}, {0xFA5C, 0xFA7E, 0x7921}, {0xFA80, 0xFABA, 0x7944},
    {0xFABB, 0xFAFC, 0x7A21}, {0xFB40, 0xFB5B, 0x7A63}, {0xFB5C, 0xFB7E, 0x7B21},
    {0xFB80, 0xFBBA, 0x7B44}, {0xFBBB, 0xFBFC, 0x7C21}, {0xFC40, 0xFC4B, 0x7C63},
};

// The ISO-2022-JP escape sequences that JisToUtf8 understands and the mode each selects.
struct EscapeSequence {
  const char* bytes;
  Mode mode;
};

constexpr EscapeSequence kEscapes[] = {
    {"\x1B$B", Mode::kDoubleByte}, {"\x1B$@", Mode::kDoubleByte}, {"\x1B&@", Mode::kDoubleByte},
    {"\x1B$(D", Mode::kDoubleByte}, {"\x1B(I", Mode::kKatakana}, {"\x1B(B", Mode::kSingle},
    {"\x1B(J", Mode::kSingle},      {"\x1B(H", Mode::kSingle},
};

void PutEscape(unsigned char*& out, unsigned char second, unsigned char third) {
  *out++ = kEsc;
  *out++ = second;
  *out++ = third;
}

void EnterDoubleByte(unsigned char*& out, Mode& mode) {
  if (mode != Mode::kDoubleByte) {
    PutEscape(out, '$', 'B');
    mode = Mode::kDoubleByte;
  }
}

// The NEC code for an IBM extension code, or 0 when there is none.
uint16_t NecCodeFor(uint16_t sjis) {
  for (const IbmRange& range : kIbmToNec) {
    if (sjis >= range.sjisFirst && sjis <= range.sjisLast) {
      return static_cast<uint16_t>(range.jisFirst + (sjis - range.sjisFirst));
    }
  }
  return 0;
}

// Code point of a JIS X 0208 code, or 0 when the table has no entry for it.
uint16_t LookupJisX0208(uint16_t jis) {
  const unsigned row = jis >> 8;
  for (size_t i = 0; i < kJisX0208RowCount; ++i) {
    if (kJisX0208Rows[i].row == row) {
      const JisX0208Entry* entry = kJisX0208Table + kJisX0208Rows[i].first;
      for (const JisX0208Entry* end = entry + kJisX0208Rows[i].count; entry != end; ++entry) {
        if (entry->jis == jis) return entry->ucs;
      }
      break;
    }
  }
  for (const JisX0208Entry* entry = kJisX0208Table + kJisX0208SecondSection; entry->jis != 0;
       ++entry) {
    if (entry->jis == jis) return entry->ucs;
  }
  return 0;
}

// Code point of a JIS X 0201 byte in katakana mode, or 0 when there is none. Entries below
// U+0100 are passed over, so that 0x21-0x5F find the katakana and not the Roman letters.
uint16_t LookupJisX0201(unsigned char code) {
  for (size_t i = 0; i < kJisX0201Count; ++i) {
    if (kJisX0201Table[i].code == code && kJisX0201Table[i].ucs >= 0x100) {
      return kJisX0201Table[i].ucs;
    }
  }
  return 0;
}

void PutUtf8(unsigned char*& out, uint16_t ucs) {
  if (ucs < 0x80) {
    *out++ = static_cast<unsigned char>(ucs);
  } else if (ucs < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (ucs >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (ucs & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xE0 | (ucs >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((ucs >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (ucs & 0x3F));
  }
}

// Length of the escape sequence at text (0 when there is none) and the mode it selects.
size_t MatchEscape(const char* text, Mode& mode) {
  for (const EscapeSequence& escape : kEscapes) {
    const size_t length = std::strlen(escape.bytes);
    if (std::strncmp(text, escape.bytes, length) == 0) {
      mode = escape.mode;
      return length;
    }
  }
  return 0;
}

}  // namespace

void SjisToJis(char* out, const char* text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  auto* put = reinterpret_cast<unsigned char*>(out);
  Mode mode = Mode::kSingle;
  while (*in != 0) {
    const unsigned c = in[0];
    const unsigned t = in[1];  // the terminator when c is the last byte
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) && t >= 0x40 && t <= 0xFC) {
      EnterDoubleByte(put, mode);
      const unsigned half = c >= 0xA0 ? c - 0xB0 : c - 0x70;
      *put++ = static_cast<unsigned char>(2 * half - (t < 0x9F ? 1 : 0));
      *put++ = static_cast<unsigned char>(t <= 0x7F ? t - 0x1F : t < 0x9F ? t - 0x20 : t - 0x7E);
      in += 2;
    } else if (c >= 0xF0 && c <= 0xFC && ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) {
      EnterDoubleByte(put, mode);
      const uint16_t nec = NecCodeFor(static_cast<uint16_t>(c << 8 | t));
      const uint16_t jis = nec != 0 ? nec : kUnmappable;
      *put++ = static_cast<unsigned char>(jis >> 8);
      *put++ = static_cast<unsigned char>(jis & 0xFF);
      in += 2;
    } else if (c >= 0xA1 && c <= 0xDF) {
      if (mode != Mode::kKatakana) {
        PutEscape(put, '(', 'I');
        mode = Mode::kKatakana;
      }
      *put++ = static_cast<unsigned char>(c - 0x80);
      in += 1;
    } else {
      if (mode != Mode::kSingle) {
        PutEscape(put, '(', 'B');
        mode = Mode::kSingle;
      }
      *put++ = static_cast<unsigned char>(c);
      in += 1;
    }
  }
  if (mode != Mode::kSingle) PutEscape(put, '(', 'B');
  *put = 0;
}

void JisToUtf8(const char* text, char* out) {
  auto* put = reinterpret_cast<unsigned char*>(out);
  Mode mode = Mode::kSingle;
  size_t i = 0;
  while (text[i] != 0) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == kEsc) {
      const size_t length = MatchEscape(text + i, mode);
      if (length != 0) {
        i += length;
        continue;
      }
    } else if (c == kShiftOut || c == kShiftIn) {
      mode = c == kShiftOut ? Mode::kKatakana : Mode::kSingle;
      ++i;
      continue;
    }
    if (mode == Mode::kDoubleByte) {
      const auto t = static_cast<unsigned char>(text[i + 1]);
      const uint16_t ucs = t != 0 ? LookupJisX0208(static_cast<uint16_t>(c << 8 | t)) : 0;
      PutUtf8(put, ucs != 0 ? ucs : kFullwidthQuestionMark);
      i += t != 0 ? 2 : 1;  // a lone last byte is one unmappable code
    } else if (mode == Mode::kKatakana) {
      const uint16_t ucs = LookupJisX0201(c);
      if (ucs != 0) {
        PutUtf8(put, ucs);
      } else {
        *put++ = '?';
      }
      ++i;
    } else {
      if (c >= 0xA1 && c <= 0xDF) {
        PutUtf8(put, LookupJisX0201(static_cast<unsigned char>(c - 0x80)));
      } else if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r') {
        *put++ = c;
      } else {
        *put++ = '?';
      }
      ++i;
    }
  }
  *put = 0;
}

char* SjisToUtf8(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length > (SIZE_MAX - 8) / 4) return nullptr;
  const size_t size = 4 * length + 8;
  char* jis = static_cast<char*>(std::calloc(size, 1));
  char* utf8 = static_cast<char*>(std::calloc(size, 1));
  if (jis == nullptr || utf8 == nullptr) {
    std::free(jis);
    std::free(utf8);
    return nullptr;
  }
  SjisToJis(jis, text);
  JisToUtf8(jis, utf8);
  std::free(jis);
  return utf8;
}
