// LockHolder: what the POSIX and the Windows holder share.
#include "support/LockHolder.h"

platform::LockOutcome TryLockInOtherProcess(const std::string& path, platform::LockMode mode) {
  return LockHolder(path, mode).outcome();
}
