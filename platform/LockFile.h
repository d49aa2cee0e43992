// LockFile: a lock held as an open descriptor on a lock file with an flock(2) lock on it.
#pragma once

namespace platform {

class Directory;

// How a lock file is opened and locked.
enum class LockMode {
  Read,       // existing file only, opened for reading, shared lock
  Exclusive,  // created when missing, opened for reading and writing, exclusive lock
  Shared,     // created when missing, opened for reading and writing, shared lock
};

// What one attempt to take a lock came to. errno is left set as platform/Errno.h maps it.
enum class LockOutcome {
  Locked,        // the lock is held
  NotFound,      // Read: the file or a directory above it does not exist (errno ENOENT)
  PathNotFound,  // Exclusive, Shared: a directory above the file is missing or is not a
                 // directory (errno ENOENT)
  AccessDenied,  // the file cannot be opened for that access (errno EACCES)
  Busy,          // another open descriptor holds a conflicting lock, in this process or any
                 // other: the sharing violation (errno EACCES)
  Failed,        // any other failure (errno as mapped), among them what is at path is no
                 // lock file of its own (it is left as it is): a symbolic link (ELOOP; never
                 // followed), a directory (EISDIR), a pipe, socket or device (EINVAL; never
                 // waited on), a file that has another name, a hard link (EMLINK)
};

// One held lock. Moving hands the lock over; destroying or closing releases it. The
// descriptor is close-on-exec, so no child process ever holds the lock.
class LockFile {
 public:
  LockFile() = default;
  // Releases the lock.
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens path in mode and takes its lock in one attempt, without waiting; a lock held
  // before is released first. Locked, or the reason it failed with nothing held (a file
  // created by the attempt stays on disk).
  [[nodiscard]] LockOutcome Open(const char* path, LockMode mode);
  // The same for the lock file name of the open directory dir (a link there is refused,
  // never followed): PathNotFound when dir is not open.
  [[nodiscard]] LockOutcome OpenAt(const Directory& dir, const char* name, LockMode mode);
  // True while a lock is held.
  bool IsHeld() const { return fd_ >= 0; }
  // Releases the lock (nothing happens when none is held). The file stays on disk.
  void Close();

 private:
  // Open and OpenAt: name below the directory handle dirHandle, or a path for -1.
  [[nodiscard]] LockOutcome OpenIn(int dirHandle, const char* name, LockMode mode);

  int fd_ = -1;
};

}  // namespace platform
