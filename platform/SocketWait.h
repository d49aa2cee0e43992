// Waiting, with a time limit, for a network socket that a client library owns.
#pragma once

namespace platform {

// Waits until socket fd is readable (forWrite false) or writable (forWrite true), for at most
// timeoutMs milliseconds (0 checks without waiting): 1 ready, also when the socket is in an
// error or hang-up state that the owner has to read; 0 the time ran out; -1 the wait itself
// failed (errno set as platform/Errno.h maps it).
int WaitSocket(int fd, bool forWrite, int timeoutMs);

}  // namespace platform
