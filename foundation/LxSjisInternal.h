// The two stages of SjisToUtf8 and their tables; used only by the conversion and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Turns the code page 932 text into ISO-2022-JP: double-byte characters become JIS X 0208
// codes between ESC $ B and ESC ( B, the IBM extensions their NEC equivalents, half-width
// katakana JIS X 0201 bytes between ESC ( I and ESC ( B; a code with no JIS equivalent (the
// user-defined area among them) becomes the unmappable pair 0x15 0x1A, any other byte is
// copied. out must hold 4 * strlen(text) + 8 bytes.
void SjisToJis(char* out, const char* text);

// Turns ISO-2022-JP into UTF-8: escape sequences, SO and SI switch modes and vanish; a JIS
// X 0208 code without a table entry becomes U+FF1F, an unmappable single byte "?". out must
// hold 3 bytes for every byte of text plus the terminator; 4 * strlen(t) + 8 bytes suffice for
// any text that SjisToJis made from t.
void JisToUtf8(const char* text, char* out);

// One JIS X 0208 mapping: JIS code (row << 8 | cell) and the Unicode code point.
struct JisX0208Entry {
  uint16_t jis;
  uint16_t ucs;
};

// The entries [first, first + count) of kJisX0208Table that hold one JIS row.
struct JisX0208Row {
  uint8_t row;
  uint16_t first;
  uint16_t count;
};

// One JIS X 0201 mapping: the byte and the Unicode code point.
struct JisX0201Entry {
  uint8_t code;
  uint16_t ucs;
};

// The rows reached through kJisX0208Rows, then from kJisX0208SecondSection on the codes that
// are scanned as a whole; an all-zero entry ends the table.
extern const JisX0208Entry kJisX0208Table[];
extern const size_t kJisX0208SecondSection;
extern const JisX0208Row kJisX0208Rows[];
extern const size_t kJisX0208RowCount;
// The Roman set 0x20-0x7E, then the katakana set 0x21-0x5F.
extern const JisX0201Entry kJisX0201Table[];
extern const size_t kJisX0201Count;
