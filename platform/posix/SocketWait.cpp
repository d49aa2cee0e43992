// POSIX implementation of the socket wait: poll(2), resumed after signals.
#include "platform/SocketWait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/Errno.h"

namespace platform {

// Waits until the socket is ready (1) or the time is up (0); a poll interrupted by a signal is
// repeated for the time left.
int WaitSocket(int fd, bool forWrite, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd entry{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait without end, so a passed deadline becomes 0.
    const int n = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return SetMappedErrno(errno);
  }
}

}  // namespace platform
