// The program's start on POSIX: argv is UTF-8 already, and so is the terminal.
#include "platform/Program.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
