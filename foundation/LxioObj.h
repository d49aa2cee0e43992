// LxioObj: the abstract root of the objects a name-value file is read into and written from.
#pragma once

#include "foundation/ResultCodes.h"

// Size of the path buffer that GetFileName fills.
constexpr int kLxPathSize = 1024;
// Size of the section buffer that the file reader hands to OnLine, Add and GetAt.
constexpr int kLxSectionSize = 2048;

// The abstract root of the objects that a name-value file is read into and written from. The file
// reader drives a list only through these virtual operations.
class LxioObj {
 public:
  LxioObj() = default;
  LxioObj(const LxioObj&) = delete;
  LxioObj& operator=(const LxioObj&) = delete;

  virtual ~LxioObj();
  // Copies the path of the file this object mirrors into buffer (kLxPathSize bytes):
  // 0, or a non-zero code when there is no path.
  [[nodiscard]] virtual Result GetFileName(char* buffer) const = 0;
  // Called by the file reader for every new line before it is classified, with the section
  // buffer (kLxSectionSize bytes, may be changed): 0 goes on with the line, 1 skips it, any
  // other value stops the read and is returned by it. The root answers 0.
  [[nodiscard]] virtual Result OnLine(const char* line, char* section);
  // Appends the pair (name, value) read from a file: 0 or a non-zero code that stops the read.
  [[nodiscard]] virtual Result Add(const char* name, const char* value, char* section) = 0;
  // The name and value of the item at index (either may be null) for writing: 0 while an item
  // exists there, non-zero after the last one. The objects keep ownership of both texts.
  [[nodiscard]] virtual Result GetAt(int index, const char** name, const char** value,
                                     char* section) const = 0;
  // Appends text to the value of the last pair (a continuation line): 0, kListNoPair when
  // there is no pair (the reader ignores it), or another non-zero code. The root answers 0.
  [[nodiscard]] virtual Result AppendToLast(const char* text);
};
