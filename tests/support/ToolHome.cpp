// ToolHome: stand-in PostgreSQL installations for the tool script tests.
#include "support/ToolHome.h"

#include <filesystem>
#include <stdexcept>

#include "support/ScratchDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrograms[] = {"pg_dump", "pg_restore", "psql", "dropdb", "createdb"};

}  // namespace

ToolHome::ToolHome() {
  const std::string bin = ScratchDatabase::BinDir();
  if (bin.empty()) throw std::runtime_error("ToolHome: ARC_TEST_PGBIN is not set");
  fs::create_directories(dir.Path("bin"));
  for (const char* program : kPrograms) fs::create_symlink(bin + "/" + program, dir.Path("bin/") + program);
}

void ToolHome::Remove(const std::string& name) const { fs::remove(dir.Path("bin/" + name)); }

void ToolHome::Replace(const std::string& name, const std::string& body) const {
  Remove(name);
  dir.Write("bin/" + name,
            "#!/bin/sh\nREAL='" + ScratchDatabase::BinDir() + "/" + name + "'\n" + body + "\n");
  fs::permissions(dir.Path("bin/" + name), fs::perms::owner_all);
}
