// LxFileIO: name-value files read and written under lock files, with retries while a lock is busy.
#include "foundation/LxFileIO.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "foundation/LxDir.h"
#include "foundation/LxUtil.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

namespace {

// A piece of a line as it is read: at most 2047 bytes and the terminator. Longer lines
// arrive in several pieces.
constexpr int kPieceSize = 2048;
// Room for a path of kLxPathSize bytes with ".lk" or ".bk" after it.
constexpr int kSidePathSize = kLxPathSize + 3;

void SleepSeconds(int seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// The attempts of every lock function. A read open reports a missing file or directory
// (NotFound), which ends the attempts; a write open, which creates the file, reports a missing
// directory above it (PathNotFound), which is created.
platform::LockFile OpenLockWithRetries(const char* path, int attempts, int sleepSeconds,
                                       platform::LockMode mode) {
  platform::LockFile lock;
  bool directoriesMade = false;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    switch (lock.Open(path, mode)) {
      case platform::LockOutcome::Locked:
        return lock;
      case platform::LockOutcome::NotFound:
        errno = ENOENT;
        return lock;
      case platform::LockOutcome::PathNotFound:
        if (MakeParentDirs(path) != 0) return lock;
        // The open after creating the directories never sleeps, and at least one follows
        // them, even when they were made on the last attempt. That extra open is given once,
        // so that directories removed again at once cannot keep the loop going.
        if (attempt == attempts && !directoriesMade) --attempt;
        directoriesMade = true;
        break;
      case platform::LockOutcome::AccessDenied:
      case platform::LockOutcome::Busy:
        if (attempt < attempts) SleepSeconds(sleepSeconds);
        break;
      case platform::LockOutcome::Failed:
        return lock;
    }
  }
  errno = EACCES;
  return lock;
}

// The path of the file of list into path (kLxPathSize bytes): 0, kFileIoNoList, or the code
// of list->GetFileName.
Result FilePath(const LxioObj* list, char* path) {
  if (list == nullptr) return rc::kFileIoNoList;
  path[0] = '\0';
  const Result r = list->GetFileName(path);
  path[kLxPathSize - 1] = '\0';
  return r;
}

// path followed by suffix, into out (kSidePathSize bytes).
void SidePath(char* out, const char* path, const char* suffix) {
  snprintf(out, kSidePathSize, "%s%s", path, suffix);
}

// Ends text before its first '#' when a tab stands before that '#' (a comment after a value).
void CutValueComment(char* text) {
  char* hash = strchr(text, '#');
  if (hash != nullptr && memchr(text, '\t', hash - text) != nullptr) *hash = '\0';
}

// True when a '#' before separator (the end of the name) starts the line or follows a blank.
bool IsCommentLine(const char* line, const char* separator) {
  for (const char* p = line; p < separator; ++p) {
    if (*p == '#' && (p == line || p[-1] == ' ' || p[-1] == '\t')) return true;
  }
  return false;
}

// Hands text to list->AppendToLast at once and empties it; having no item to append to is not
// an error.
Result AppendPending(LxioObj* list, std::string& text) {
  if (text.empty()) return rc::kOk;
  const Result r = list->AppendToLast(text.c_str());
  text.clear();
  return r == rc::kListNoPair ? rc::kOk : r;
}

// Reads the next piece of a line into piece (kPieceSize bytes): at most kPieceSize - 1 bytes,
// ending after the first line feed. A carriage return before a line feed is dropped, as a
// text-mode read drops it. Returns the number of bytes, 0 at the end of the file or on error.
// The stream is the reader's alone, so its bytes are taken without locking it for each.
int ReadPiece(FILE* file, char* piece) {
  int length = 0;
  while (length < kPieceSize - 1) {
    int c = platform::ReadByteUnlocked(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = platform::ReadByteUnlocked(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, file);
      }
    }
    piece[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece[length] = '\0';
  return length;
}

// Reads the pieces left of a line whose first piece had no line feed, appending their text to
// rest unless rest is null (a line that is skipped).
void ReadRest(FILE* file, std::string* rest) {
  char piece[kPieceSize];
  int length;
  while ((length = ReadPiece(file, piece)) > 0) {
    const bool lineEnds = piece[length - 1] == '\n';
    if (lineEnds) piece[length - 1] = '\0';
    if (rest != nullptr) rest->append(piece);
    if (lineEnds) return;
  }
}

}  // namespace

platform::LockFile OpenLockForRead(const char* path, int attempts, int sleepSeconds) {
  return OpenLockWithRetries(path, attempts, sleepSeconds, platform::LockMode::Read);
}

platform::LockFile OpenLockExclusive(const char* path, int attempts, int sleepSeconds) {
  return OpenLockWithRetries(path, attempts, sleepSeconds, platform::LockMode::Exclusive);
}

platform::LockFile OpenLockShared(const char* path, int attempts, int sleepSeconds) {
  return OpenLockWithRetries(path, attempts, sleepSeconds, platform::LockMode::Shared);
}

LxFileIO::~LxFileIO() = default;

Result LxFileIO::LockRead(const char* path) {
  lockHandle_.Close();
  char lockPath[kSidePathSize];
  SidePath(lockPath, path, ".lk");
  lockHandle_ = OpenLockForRead(lockPath, retries, sleepSeconds);
  if (lockHandle_.IsHeld()) return rc::kOk;
  switch (platform::ClassifyFileError(errno)) {
    case platform::FileError::Missing:
      return rc::kFileIoNotFound;
    case platform::FileError::Refused:
      return rc::kFileIoLockBusy;
    default:
      return rc::kFileIoReadLockFailed;
  }
}

Result LxFileIO::LockWrite(const char* path) {
  lockHandle_.Close();
  char lockPath[kSidePathSize];
  SidePath(lockPath, path, ".lk");
  lockHandle_ = sharedLock ? OpenLockShared(lockPath, retries, sleepSeconds)
                           : OpenLockExclusive(lockPath, retries, sleepSeconds);
  if (lockHandle_.IsHeld()) return rc::kOk;
  return platform::ClassifyFileError(errno) == platform::FileError::Refused ? rc::kFileIoLockBusy
                                                                           : rc::kFileIoWriteLockFailed;
}

Result LxFileIO::Read(LxioObj* list, bool lockTest) {
  char path[kLxPathSize];
  Result r = FilePath(list, path);
  if (r != rc::kOk) return r;

  Result result = rc::kOk;
  if (!noLock) {
    if (lockTest) {
      retries = 1;
      sleepSeconds = 0;
    }
    r = LockRead(path);
    if (lockTest && r == rc::kFileIoLockBusy) {
      result = rc::kFileIoLockTestBusy;
    } else if (r != rc::kOk) {
      return r;
    }
  }

  FILE* file = platform::OpenFileForReading(path);
  if (file == nullptr) {
    return platform::ClassifyFileError(errno) == platform::FileError::Missing ? rc::kFileIoNotFound
                                                                             : rc::kFileIoOpenFailed;
  }
  r = ReadLines(file, list);
  fclose(file);
  if (r != rc::kOk) return r;
  if (!noLock) lockHandle_.Close();
  return result;
}

Result LxFileIO::ReadLines(FILE* file, LxioObj* list) {
  char section[kLxSectionSize] = {};
  char piece[kPieceSize];
  // The rest of the value of the last pair, not yet handed to the list: one AppendToLast
  // for all of it costs one copy of the value, where one per line would copy it again for
  // every line.
  std::string pending;
  std::string value;
  try {
    int length;
    while ((length = ReadPiece(file, piece)) > 0) {
      const bool lineEnds = piece[length - 1] == '\n';
      if (lineEnds) piece[length - 1] = '\0';
      const bool continuation = piece[0] == '\t';
      Result r = continuation ? rc::kOk : AppendPending(list, pending);
      if (r != rc::kOk) return r;
      r = list->OnLine(piece, section);
      if (r == 1) {
        if (!lineEnds) ReadRest(file, nullptr);
        continue;
      }
      if (r != rc::kOk) {
        (void)AppendPending(list, pending);
        return r;
      }
      if (continuation) {
        // A continuation line: its tab becomes a line break, kept when nothing follows it.
        value.assign(piece);
        if (!lineEnds) ReadRest(file, &value);
        value[0] = '\n';
        if (value.size() > 1) {
          Trim(&value[0]);
          value.resize(strlen(value.c_str()));
        }
        pending.append(value);
        continue;
      }
      char* separator = separator_ != '\0' ? strchr(piece, separator_) : nullptr;
      if (separator == nullptr || IsCommentLine(piece, separator)) {
        if (!lineEnds) ReadRest(file, nullptr);
        continue;
      }
      // The comment and trimming rules apply to the whole line; the pair is added with what
      // the first piece held of the value, the rest goes to AppendToLast.
      *separator = '\0';
      value.assign(separator + 1);
      const size_t inFirstPiece = value.size();
      if (!lineEnds) ReadRest(file, &value);
      CutValueComment(&value[0]);
      Trim(&value[0]);
      value.resize(strlen(value.c_str()));
      if (value.size() > inFirstPiece) {
        pending.assign(value, inFirstPiece, std::string::npos);
        value.resize(inFirstPiece);
      }
      Trim(piece);
      r = list->Add(piece, value.c_str(), section);
      if (r != rc::kOk) return r;
    }
  } catch (const std::bad_alloc&) {
    return rc::kNoMemory;
  }
  const Result r = AppendPending(list, pending);
  if (r != rc::kOk) return r;
  return ferror(file) ? rc::kFileIoOpenFailed : rc::kOk;
}

Result LxFileIO::Write(LxioObj* list, bool keepLock) {
  char path[kLxPathSize];
  Result r = FilePath(list, path);
  if (r != rc::kOk) return r;

  platform::FileStatus status;
  if (platform::GetStatus(path, status) == 0 && status.type == platform::EntryType::Directory)
    return rc::kFileIoIsDirectory;
  if (!keepLock || !lockHandle_.IsHeld()) {
    r = LockWrite(path);
    if (r != rc::kOk) return r;
  }

  std::string text;
  r = WriteItems(text, list);
  if (r != rc::kOk) return r;
  char tmpPath[kSidePathSize];
  SidePath(tmpPath, path, ".bk");
  // A new file renamed over the file: the file a reader may hold open is never written again.
  // A rename refused because a reader holds the file open (Windows) is tried again as a busy
  // lock is.
  for (int attempt = 1;; ++attempt) {
    const platform::ReplaceOutcome outcome =
        platform::ReplaceFile(tmpPath, path, text.data(), text.size(), syncToDisk);
    if (outcome == platform::ReplaceOutcome::Replaced) break;
    if (outcome == platform::ReplaceOutcome::CreateFailed) return rc::kFileIoOpenFailed;
    if (outcome != platform::ReplaceOutcome::RenameFailed) return rc::kFileIoWriteFailed;
    const bool refused = platform::ClassifyFileError(errno) == platform::FileError::Exists;
    if (!refused || attempt >= retries) return refused ? rc::kFileIoReplaceExists : rc::kFileIoReplaceFailed;
    SleepSeconds(sleepSeconds);
  }
  if (!keepLock) lockHandle_.Close();
  return rc::kOk;
}

Result LxFileIO::WriteItems(std::string& text, const LxioObj* list) const {
  char section[kLxSectionSize] = {};
  const char* name = nullptr;
  const char* value = nullptr;
  try {
    for (int index = 0; list->GetAt(index, &name, &value, section) == rc::kOk; ++index) {
      if (name == nullptr) continue;
      section[kLxSectionSize - 1] = '\0';
      if (section[0] != '\0') text.append("[").append(section).append("]");
      text.append(name).append(1, separator_);
      if (value == nullptr) {
        text.append("\r\n");
        continue;
      }
      // Line by line; every line after the first is a continuation line led by a tab.
      for (const char* line = value;;) {
        const char* end = strchr(line, '\n');
        size_t n = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        if (end != nullptr && n > 0 && line[n - 1] == '\r') --n;
        text.append(line, n).append("\r\n");
        if (end == nullptr) break;
        line = end + 1;
        text.append("\t");
      }
    }
  } catch (const std::bad_alloc&) {
    return rc::kFileIoWriteFailed;
  }
  return rc::kOk;
}

Result LxFileIO::Lock(LxioObj* list) {
  char path[kLxPathSize];
  const Result r = FilePath(list, path);
  if (r != rc::kOk) return r;
  return LockWrite(path);
}

Result LxFileIO::Remove(LxioObj* list, bool keepLock) {
  char path[kLxPathSize];
  Result r = FilePath(list, path);
  if (r != rc::kOk) return r;
  if (!keepLock || !lockHandle_.IsHeld()) {
    r = LockWrite(path);
    if (r != rc::kOk) return r;
  }
  (void)platform::RemoveFile(path);
  char tmpPath[kSidePathSize];
  SidePath(tmpPath, path, ".bk");
  (void)platform::RemoveFile(tmpPath);
  if (keepLock) return rc::kOk;
  lockHandle_.Close();
  char lockPath[kSidePathSize];
  SidePath(lockPath, path, ".lk");
  (void)platform::RemoveFile(lockPath);
  return rc::kOk;
}

void LxFileIO::SetSeparator(char c) { separator_ = c; }

void LxFileIO::Trim(char* text) { TrimRight(text); }
