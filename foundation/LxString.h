// LxString: an owned, zero-terminated heap text that is never a null pointer.
#pragma once

#include <cstddef>

#include "foundation/ResultCodes.h"

// Number of bytes of the UTF-8 sequence that starts with lead byte c: 1 to 6, or -1 for a
// continuation byte or a byte that cannot start a sequence.
int Utf8SequenceLength(unsigned char c);
// Length (1 to 4) of the well-formed UTF-8 character that text starts with, or 0 when text is
// empty or starts with anything else (a stray continuation byte, a cut sequence, an overlong
// form, a surrogate, a value past U+10FFFF).
size_t Utf8CharLength(const char* text);
// True when text is well-formed UTF-8.
bool IsValidUtf8(const char* text);
// How many of the length bytes of text to keep so that at most max remain and the kept part
// does not end inside a UTF-8 sequence.
size_t Utf8CutLength(const char* text, size_t length, size_t max);
// The ASCII lower case of c; every other byte as it is.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// True when a and b are the same text without regard to ASCII letter case. Inline: column and
// key names are compared for every value of every row.
inline bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}

// An owned, zero-terminated heap text that is never a null pointer, with UTF-8-safe cutting
// assignments. No operation throws; failures are result codes.
class LxString {
 public:
  LxString() = default;
  LxString(const LxString&) = delete;
  LxString& operator=(const LxString&) = delete;

  // Frees the text.
  virtual ~LxString();
  // The text; the empty text when none is held (never null).
  virtual const char* Text() const;
  // The first n bytes of text (fewer when text is shorter): 0, or kStringNoMemory leaving
  // the string empty. A null text reads as "".
  [[nodiscard]] virtual Result SetN(const char* text, size_t n);
  // The whole of text: as SetN.
  [[nodiscard]] virtual Result Set(const char* text);
  // text when it fits in budget bytes; otherwise its first budget - length(marker) bytes, cut
  // back to a whole UTF-8 character, followed by marker: 0 or kStringNoMemory.
  [[nodiscard]] virtual Result SetCutBytes(const char* text, int budget, const char* marker);
  // text cut after budget - length(marker) characters and followed by marker when it has more
  // characters than that; a character of four or more bytes counts as two unless wideAsOne.
  [[nodiscard]] virtual Result SetCutChars(const char* text, int budget, const char* marker,
                                           bool wideAsOne);
  // True when no text or the empty text is held.
  virtual bool IsEmpty() const;
  // Frees the text.
  virtual void Clear();

  // printf-style assignment, cut at length(format) + 8191 bytes; empty when out of memory.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends text: 0, or kStringNoMemory keeping the old content.
  [[nodiscard]] Result Append(const char* text);
  // Byte-wise (unsigned) comparison of this text against text: -1, 0 or 1.
  int Compare(const char* text) const;

 private:
  // Makes data_ able to hold a text of length bytes (reusing it when it has room): 0 or
  // kStringNoMemory with the string empty.
  Result Reserve(size_t length);

  char* data_ = nullptr;
  size_t capacity_ = 0;  // bytes allocated at data_
  char empty_[4] = {0, 0, 0, 0};
};
