// TraceText: trace text decoding and line matching for the tests.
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool MatchFrom(const std::string& text, size_t t, const std::string& pattern, size_t p) {
  if (p == pattern.size()) return t == text.size();
  if (pattern[p] != '#') {
    return t < text.size() && text[t] == pattern[p] && MatchFrom(text, t + 1, pattern, p + 1);
  }
  // A run of digits, as long as the rest of the pattern still matches after it.
  for (size_t end = t + 1; end <= text.size() && IsDigit(text[end - 1]); ++end) {
    if (MatchFrom(text, end, pattern, p + 1)) return true;
  }
  return false;
}

}  // namespace

bool MatchesWithNumbers(const std::string& text, const std::string& pattern) {
  return MatchFrom(text, 0, pattern, 0);
}
