// Windows implementation of the socket wait: WSAPoll on the client library's socket.
#include "platform/SocketWait.h"

#include <winsock2.h>

#include <chrono>

#include "platform/Errno.h"
#include "platform/win32/Win32.h"

namespace platform {

int WaitSocket(int fd, bool forWrite, int timeoutMs) {
  WSAPOLLFD entry = {static_cast<SOCKET>(fd), static_cast<SHORT>(forWrite ? POLLOUT : POLLIN), 0};
  const int n = WSAPoll(&entry, 1, timeoutMs > 0 ? timeoutMs : 0);
  if (n > 0) return 1;
  if (n == 0) return 0;
  return win32::SetError(static_cast<DWORD>(WSAGetLastError()));
}

}  // namespace platform
