// CodeConverter: the system's own code conversion (glibc's iconv), the reference that the
// tests of our conversion compare against. Windows has none that the tests could trust.
#pragma once

#include <string>

class CodeConverter {
 public:
  // Whether this system has the converter at all; tests skip with kNoCodeConverter when not.
  static bool Available();

  // A converter from the code page from to the code page to (iconv's names).
  CodeConverter(const char* to, const char* from);
  ~CodeConverter();
  CodeConverter(const CodeConverter&) = delete;
  CodeConverter& operator=(const CodeConverter&) = delete;

  // Whether the system knows both code pages.
  bool ok() const;
  // Converts the whole input from its start state; false when the converter rejects any of it.
  bool Convert(const std::string& in, std::string& out);

 private:
  void* state_;
};

constexpr const char* kNoCodeConverter = "compares with glibc's code conversion, which Windows lacks";
