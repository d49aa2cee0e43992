// CodeConverter on POSIX: glibc's iconv, reset before each conversion.
#include "support/CodeConverter.h"

#include <iconv.h>

#include <vector>

namespace {
iconv_t Descriptor(void* state) { return static_cast<iconv_t>(state); }
// iconv_open reports failure as -1 cast to iconv_t, not as null.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
}  // namespace

bool CodeConverter::Available() { return true; }

CodeConverter::CodeConverter(const char* to, const char* from) : state_(iconv_open(to, from)) {}

CodeConverter::~CodeConverter() {
  if (ok()) iconv_close(Descriptor(state_));
}

bool CodeConverter::ok() const { return Descriptor(state_) != kNone; }

bool CodeConverter::Convert(const std::string& in, std::string& out) {
  const iconv_t cd = Descriptor(state_);
  // This returns the descriptor to its initial state, so a conversion that failed midway does not
  // affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four bytes per input byte plus 16 spare: 10 bytes in give room for 56. Output that does not
  // fit makes the conversion fail.
  std::vector<char> buffer(4 * in.size() + 16);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  // A null input writes the closing shift sequence that stateful encodings such as ISO-2022-JP
  // need; out is assigned only after this succeeds.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  out.assign(buffer.data(), outPtr);
  return true;
}
