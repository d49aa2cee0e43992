// Immutable: chattr +i for the lifetime of the object.
#include "support/Immutable.h"

#include <cstdlib>

Immutable::Immutable(const std::string& path) : path_(path) {
  set_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
}

Immutable::~Immutable() {
  if (set_) (void)std::system(("chattr -i '" + path_ + "'").c_str());
}
