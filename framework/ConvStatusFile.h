// ConvStatusFile: the run's status file - its entries, the lock that makes it this run's, and its writes.
#pragma once

#include <chrono>

#include "foundation/LxFileIO.h"
#include "foundation/ResultCodes.h"
#include "framework/ConvAppList.h"

class ConvStatusFile {
 public:
  // How Write writes the file.
  enum class Mode {
    kKeepLock,  // keeping the lock, tried again while the lock is busy or the rename refused
    kRelease,   // once, flushed to disk, releasing the lock (the closing write)
  };

  // Takes the status lock and keeps it, tried again while it is busy (LxFileIO's policy: three
  // attempts, 2 s apart): 0; kFileIoLockBusy (errno EACCES) after the attempts;
  // kFileIoWriteLockFailed; or the code of the list's path.
  [[nodiscard]] Result Lock();
  // Writes the file from list as mode says: 0 or LxFileIO::Write's code, errno as the failure
  // left it (the file is then unchanged). A kRelease write ends Locked, also when it fails.
  [[nodiscard]] Result Write(Mode mode);
  // True from a successful Lock until the kRelease write.
  bool Locked() const { return locked_; }
  // When Write was last called (the clock's epoch before the first).
  std::chrono::steady_clock::time_point LastWrite() const { return lastWrite_; }
  // True when another process holds the status lock of the status file at path (one look, no
  // wait, no lock kept).
  static bool LockHeldElsewhere(const char* path);

  ConvAppList list;  // the file's entries and its path

 private:
  LxFileIO io_;
  bool locked_ = false;
  std::chrono::steady_clock::time_point lastWrite_;
};
