// ToolHome: stand-in PostgreSQL installations for the tool script tests; the programs and the
// stand-ins themselves come from support/posix or support/win32.
#include "support/ToolHome.h"

#include <filesystem>

#include "platform/Process.h"

std::string ToolHome::Program(const std::string& name) const {
  return dir.Path("bin/" + name + platform::kExecutableSuffix);
}

void ToolHome::Remove(const std::string& name) const { std::filesystem::remove(Program(name)); }
