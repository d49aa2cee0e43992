// LxString: owned heap text with UTF-8-safe cutting assignments.
#include "foundation/LxString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each string owns one malloc'd buffer. The setters get room through Reserve, which reuses a large
// enough buffer or drops the old text first, and then copy the bytes in. The cutting setters copy
// first, shorten the copy in place with the helpers below and then join the marker on. While no
// buffer is held, Text() hands out a small array inside the object, so a failed assignment still
// reads as "". Append grows with realloc instead and so keeps the old text when memory runs out.
const char* OrEmpty(const char* text) { return text ? text : ""; }

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Cuts b at byte position p so that no partial UTF-8 sequence remains at its end.
void CutUtf8Bytes(char* b, long p) {
  long length = static_cast<long>(strlen(b));
  if (p >= length) p = length;
  if (p <= 0) {
    b[0] = '\0';
    return;
  }
  if (static_cast<unsigned char>(b[p - 1]) < 0x80) {
    b[p] = '\0';
    return;
  }
  long i = p - 1;
  while (i >= 0 && IsContinuation(static_cast<unsigned char>(b[i]))) --i;
  // Only continuation bytes stand before p, so there is no character to keep.
  if (i < 0) {
    b[0] = '\0';
    return;
  }
  // b[i] leads the last sequence, of which p - i bytes are left. For E3 81 82 E3 81 and p = 5, i
  // is 3: two bytes are left where the lead byte announces three, so the cut moves back to 3.
  b[Utf8SequenceLength(static_cast<unsigned char>(b[i])) == p - i ? p : i] = '\0';
}

// Cuts b after k characters; returns true when something was cut away.
bool CutUtf8Chars(char* b, int k, bool wideAsOne) {
  if (k <= 0) {
    bool cut = k < 0 && b[0] != '\0';
    b[0] = '\0';
    return cut;
  }
  size_t length = strlen(b);
  size_t pos = 0;
  int counted = 0;
  while (pos < length && counted < k) {
    int s = Utf8SequenceLength(static_cast<unsigned char>(b[pos]));
    // A byte that cannot start a sequence counts as one character; without this the -1 would move
    // pos backwards.
    if (s < 1) s = 1;
    if (pos + s > length) break;
    int weight = (!wideAsOne && s >= 4) ? 2 : 1;
    // A character of weight 2 is not split: with k = 2, "a" and a four-byte character would count
    // 3, so only "a" stays.
    if (counted + weight > k) break;
    counted += weight;
    pos += s;
  }
  if (pos < length) {
    b[pos] = '\0';
    return true;
  }
  return false;
}

}  // namespace

int Utf8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  // These two long forms are measured so that a cut treats them as units; Utf8CharLength still
  // rejects them.
  if (c >= 0xF8 && c <= 0xFB) return 5;
  if (c >= 0xFC && c <= 0xFD) return 6;
  return -1;
}

size_t Utf8CharLength(const char* text) {
  // Indexed by the number of continuation bytes: the smallest value that needs that many. A
  // smaller value is an overlong form, as C0 80, which decodes to 0.
  static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (*p == 0) return 0;
  if (*p < 0x80) return 1;
  size_t extra;
  uint32_t value;
  if ((*p & 0xE0) == 0xC0) {
    extra = 1;
    value = *p & 0x1F;
  } else if ((*p & 0xF0) == 0xE0) {
    extra = 2;
    value = *p & 0x0F;
  } else if ((*p & 0xF8) == 0xF0) {
    extra = 3;
    value = *p & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i <= extra; ++i) {
    // The terminating zero fails this test too, so a cut sequence at the end is never read past.
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return extra + 1;
}

bool IsValidUtf8(const char* text) {
  while (*text != '\0') {
    const size_t n = Utf8CharLength(text);
    if (n == 0) return false;
    text += n;
  }
  return true;
}

size_t Utf8CutLength(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  // A sequence is at most four bytes long: back off over at most three continuation bytes.
  size_t keep = max;
  while (keep > 0 && max - keep < 3 && IsContinuation(static_cast<unsigned char>(text[keep]))) --keep;
  // Still on a continuation byte after three steps, the text is not UTF-8 here and is cut at max.
  // For two three-byte characters and max = 4, keep stops at 3.
  return IsContinuation(static_cast<unsigned char>(text[keep])) ? max : keep;
}

LxString::~LxString() { free(data_); }

const char* LxString::Text() const { return data_ ? data_ : empty_; }

Result LxString::Reserve(size_t length) {
  // A capacity equal to length leaves no byte for the terminator, hence <=.
  if (data_ && capacity_ <= length) Clear();
  if (!data_) {
    data_ = static_cast<char*>(malloc(length + 1));
    if (!data_) return rc::kStringNoMemory;
    capacity_ = length + 1;
  }
  return rc::kOk;
}

Result LxString::SetN(const char* text, size_t n) {
  text = OrEmpty(text);
  size_t length = strnlen(text, n);
  Result r = Reserve(length);
  if (r != rc::kOk) return r;
  memcpy(data_, text, length);
  data_[length] = '\0';
  return rc::kOk;
}

Result LxString::Set(const char* text) { return SetN(OrEmpty(text), strlen(OrEmpty(text))); }

// text and marker must not point into this string's own buffer, which Reserve may free before they
// are copied.
Result LxString::SetCutBytes(const char* text, int budget, const char* marker) {
  text = OrEmpty(text);
  marker = OrEmpty(marker);
  size_t length = strlen(text);
  size_t markerLength = strlen(marker);
  if (budget >= 0 && length <= static_cast<size_t>(budget)) return SetN(text, length);
  size_t keep = budget > 0 ? static_cast<size_t>(budget) : 0;
  // Room for the kept bytes and the marker, which may make the result longer than text.
  Result r = Reserve(keep + markerLength > length ? keep + markerLength : length);
  if (r != rc::kOk) return r;
  memcpy(data_, text, keep);
  data_[keep] = '\0';
  // With budget 10 and a three-byte marker the cut is at 7; in a text of three-byte characters it
  // falls back to 6, and the result has 9 bytes.
  long cutAt = static_cast<long>(budget) - static_cast<long>(markerLength);
  if (cutAt >= 0) CutUtf8Bytes(data_, cutAt);
  strcat(data_, marker);
  return rc::kOk;
}

Result LxString::SetCutChars(const char* text, int budget, const char* marker, bool wideAsOne) {
  text = OrEmpty(text);
  marker = OrEmpty(marker);
  size_t length = strlen(text);
  size_t markerLength = strlen(marker);
  Result r = Reserve(length + markerLength);
  if (r != rc::kOk) return r;
  memcpy(data_, text, length + 1);
  // The marker costs one character per byte, so "..." takes 3 from the budget.
  long k = static_cast<long>(budget) - static_cast<long>(markerLength);
  if (!CutUtf8Chars(data_, static_cast<int>(k), wideAsOne)) return rc::kOk;
  strcat(data_, marker);
  return rc::kOk;
}

bool LxString::IsEmpty() const { return !data_ || data_[0] == '\0'; }

void LxString::Clear() {
  free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void LxString::Format(const char* format, ...) {
  // The old text is freed before formatting, so no argument may point into it.
  Clear();
  format = OrEmpty(format);
  size_t size = strlen(format) + 8192;
  char* buffer = static_cast<char*>(malloc(size));
  if (!buffer) return;
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size, format, args);
  va_end(args);
  data_ = buffer;
  capacity_ = size;
}

Result LxString::Append(const char* text) {
  if (!text || text[0] == '\0') return rc::kOk;
  const size_t have = data_ ? strlen(data_) : 0;
  const size_t add = strlen(text);
  if (have + add + 1 > capacity_) {
    // Paths are built by many small appends: the buffer grows by doubling.
    const size_t wanted = std::max({have + add + 1, 2 * capacity_, size_t{64}});
    // A separate pointer keeps data_ valid when realloc fails. With data_ null, realloc allocates
    // afresh: a short first text gets 64 bytes, the next growth at least 128.
    char* grown = static_cast<char*>(realloc(data_, wanted));
    if (!grown) return rc::kStringNoMemory;
    data_ = grown;
    capacity_ = wanted;
  }
  memcpy(data_ + have, text, add + 1);
  return rc::kOk;
}

int LxString::Compare(const char* text) const {
  int r = strcmp(Text(), OrEmpty(text));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
