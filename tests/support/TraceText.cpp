// TraceText: decoding of hex-encoded trace text for the tests.
#include "support/TraceText.h"

#include <stdexcept>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error(std::string("DecodeTraceText: not a lower-case hex digit: ") + c);
}

}  // namespace

std::string DecodeTraceText(const std::string& encoded) {
  std::string decoded;
  for (size_t i = 0; i < encoded.size();) {
    if (encoded[i] == '\n') {
      decoded += '\n';
      ++i;
      continue;
    }
    if (i + 1 >= encoded.size() || encoded[i + 1] == '\n') {
      throw std::runtime_error("DecodeTraceText: odd number of digits");
    }
    decoded += static_cast<char>(HexDigit(encoded[i]) * 16 + HexDigit(encoded[i + 1]));
    i += 2;
  }
  return decoded;
}
