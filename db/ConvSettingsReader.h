// ConvSettingsReader: the product settings that the classes below the framework read (the context implements it).
#pragma once

#include <cstdint>

class ConvSettingsReader {
 public:
  // The company number of the product's settings; 0 when none are loaded.
  virtual int32_t CompanyNumber() const = 0;

 protected:
  ~ConvSettingsReader() = default;
};
