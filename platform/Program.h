// The start of a console program on the platform layer: its arguments in UTF-8 and a console that shows UTF-8.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments of the program, argv[0] first, in UTF-8, from the argc and argv that main
// received: on POSIX argv as it is; on Windows the process's wide command line
// (GetCommandLineW) split by the C run-time's rules and converted, since argv holds them in
// the system's code page. Also sets the console, where there is one, to show the UTF-8 lines
// that the program prints.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
