// CodeConverter on Windows: none (the tests that compare with it skip).
#include "support/CodeConverter.h"

bool CodeConverter::Available() { return false; }

CodeConverter::CodeConverter(const char*, const char*) : state_(nullptr) {}

CodeConverter::~CodeConverter() = default;

bool CodeConverter::ok() const { return false; }

bool CodeConverter::Convert(const std::string&, std::string&) { return false; }
