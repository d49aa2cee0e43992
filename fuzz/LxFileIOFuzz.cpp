// libFuzzer target of the name-value reader: any file is read, written back and read again.
//
// The first input byte picks the separator, the rest is the file. Every read and write of a
// regular file must succeed; with "=" or ":" as separator, the names survive the round trip,
// and so do the values when no line of the file is long enough to be read in pieces (the
// pieces of a long line may join into a value that the format cannot write back: a "#" after
// a tab in its first line). Runs in the current directory (scripts/fuzz gives it a fresh one).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/LxFileIO.h"
#include "foundation/LxioObjList.h"

namespace {

const char kInput[] = "fuzz-input.nv";
const char kOutput[] = "fuzz-output.nv";

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "LxFileIOFuzz: %s\n", what);
    abort();
  }
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  Check(file != nullptr, "cannot create the input file");
  Check(fwrite(data, 1, size, file) == size && fclose(file) == 0, "cannot write the input file");
}

// The length of the longest line of text (line feeds not counted).
size_t LongestLine(const uint8_t* text, size_t size) {
  size_t longest = 0;
  size_t current = 0;
  for (size_t i = 0; i < size; ++i) {
    current = text[i] == '\n' ? 0 : current + 1;
    if (current > longest) longest = current;
  }
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char separators[] = {'=', ':', '#', '\t', ' ', '\0'};
  const char separator = separators[data[0] % sizeof separators];
  WriteFile(kInput, data + 1, size - 1);

  LxFileIO io;
  io.SetSeparator(separator);
  io.noLock = true;
  LxioObjList first;
  Check(first.SetFileName(kInput, nullptr) == 0, "SetFileName");
  Check(io.Read(&first, false) == 0, "reading the input failed");

  Check(first.SetFileName(kOutput, nullptr) == 0, "SetFileName");
  Check(io.Write(&first, false) == 0, "writing failed");
  LxioObjList second;
  Check(second.SetFileName(kOutput, nullptr) == 0, "SetFileName");
  Check(io.Read(&second, false) == 0, "reading the output failed");

  if (separator != '=' && separator != ':') return 0;
  const bool wholeLines = LongestLine(data + 1, size - 1) < 2046;
  const char* name1;
  const char* value1;
  const char* name2;
  const char* value2;
  int i = 0;
  for (; first.GetAt(i, &name1, &value1, nullptr) == 0; ++i) {
    Check(second.GetAt(i, &name2, &value2, nullptr) == 0, "an item was lost");
    Check(strcmp(name1, name2) == 0, "a name changed");
    if (wholeLines) Check(strcmp(value1, value2) == 0, "a value changed");
  }
  Check(second.GetAt(i, &name2, &value2, nullptr) != 0, "an item was added");
  return 0;
}
