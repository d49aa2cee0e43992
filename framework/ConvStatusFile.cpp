// ConvStatusFile: the status file of a run, written under its lock.
#include "framework/ConvStatusFile.h"

Result ConvStatusFile::Lock() {
  const Result r = io_.Lock(&list);
  locked_ = r == rc::kOk;
  return r;
}

Result ConvStatusFile::Write(Mode mode) {
  lastWrite_ = std::chrono::steady_clock::now();
  if (mode == Mode::kKeepLock) return io_.Write(&list, true);
  // The closing status must survive a crash or power loss that follows the run's end; it is
  // written at once, with no wait for a lock.
  io_.syncToDisk = true;
  io_.retries = 1;
  const Result r = io_.Write(&list, false);
  locked_ = false;
  return r;
}

bool ConvStatusFile::LockHeldElsewhere(const char* path) {
  ConvAppList other;
  LxFileIO otherIo;
  return other.SetFileName(path, nullptr) == rc::kOk && otherIo.Read(&other, true) == rc::kFileIoLockTestBusy;
}
