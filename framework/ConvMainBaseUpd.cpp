// ConvMainBaseUpd: the main object of the update tools.
#include "framework/ConvMainBaseUpd.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/Program.h"

namespace {

// Positions of the command line that hold a password: the database's and the tools'.
constexpr int kPasswordArgs[] = {6, 12};

}  // namespace

ConvMainBaseUpd::ConvMainBaseUpd() = default;

int RunUpdateProgram(ConvMainBase& program, int argc, char** argv) {
  const std::vector<std::string> copies = platform::ProgramArguments(argc, argv);
  std::vector<const char*> args;
  for (const std::string& copy : copies) args.push_back(copy.c_str());
  args.push_back(nullptr);
  for (int position : kPasswordArgs) {
    if (position < argc) memset(argv[position], 'x', strlen(argv[position]));
  }
  return program.Main(static_cast<int>(copies.size()), args.data());
}
