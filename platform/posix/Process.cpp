// Process services on POSIX (generic UNIX code only).
#include "platform/Process.h"

#include <unistd.h>

namespace platform {

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace platform
