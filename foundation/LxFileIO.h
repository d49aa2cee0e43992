// LxFileIO: reads name-value text files into list objects and writes them back, guarding each file with its lock file (path + ".lk") and replacing it with a new file written beside it (path + ".bk") and renamed over it.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/LxioObj.h"
#include "foundation/ResultCodes.h"
#include "platform/LockFile.h"

// The lock on path for reading: a shared lock on the existing file, tried up to attempts
// times, sleepSeconds apart while it is busy or access is denied. Not held on failure: errno
// ENOENT when the file or a directory above it is missing (no retry), EACCES when every
// attempt found it busy or denied (or attempts is 0 or less), otherwise as the failed open
// left it.
platform::LockFile OpenLockForRead(const char* path, int attempts, int sleepSeconds);
// The lock on path for writing without sharing: an exclusive lock, the file created when
// missing. Missing directories above path are created and the open is tried again at once (a
// creation on the last attempt earns one more open). Not held on failure: errno EACCES when
// every attempt found it busy or denied, otherwise as the failed open or directory creation
// left it; directories and the lock file created on the way stay.
platform::LockFile OpenLockExclusive(const char* path, int attempts, int sleepSeconds);
// As OpenLockExclusive, but a shared lock, so that readers may hold theirs at the same time.
platform::LockFile OpenLockShared(const char* path, int attempts, int sleepSeconds);

class LxFileIO {
 public:
  LxFileIO() = default;
  LxFileIO(const LxFileIO&) = delete;
  LxFileIO& operator=(const LxFileIO&) = delete;

  // Releases a lock that is still held.
  virtual ~LxFileIO();

  // Loads the file named by list->GetFileName into list (a link at that path is followed;
  // anything but a regular file is refused without waiting on it): every line goes to
  // list->OnLine (a line too long for one piece of 2047 bytes with its first piece only), a
  // name-value line to list->Add with as much of its value as its first piece held. The rest
  // of a value - the rest of its over-long line, its continuation lines - goes to one
  // list->AppendToLast when the next other line begins or the file ends, so that reading
  // takes time linear in the file's size. The comment and trimming rules apply to a whole
  // line, however long. Unless noLock, the read lock is taken first and released at the end;
  // then lockTest sets retries to 1 and sleepSeconds to 0 for this and every later
  // operation, and a busy lock does not stop the read. Returns 0; kFileIoLockTestBusy when
  // the lock test found the lock busy and the file was read anyway; kFileIoNoList;
  // kFileIoNotFound (the file, or its lock file, is missing); kFileIoLockBusy;
  // kFileIoReadLockFailed (also for anything at ".lk" that is no lock file of its own: a
  // link, a pipe, a directory, a file with another name); kFileIoOpenFailed (also for a
  // directory, a pipe or a device at the path); kNoMemory; or the list's own code, which stops the read (the list keeps what
  // was added before, and a read lock stays held until the next lock or the object's end).
  [[nodiscard]] virtual Result Read(LxioObj* list, bool lockTest);
  // Writes the items of list (list->GetAt) to a new file at path + ".bk" and renames that
  // over the file, so that a reader of the file reads either the previous version or the new
  // one, whole, and one that opened it before goes on reading the version it opened. Whatever
  // was at ".bk" is removed first and anything at the file's path is replaced, not written
  // into: a link, another name of a file or a pipe there never receives the text. The write
  // lock is taken first; with keepLock it stays held afterwards, and a lock already held is
  // used instead of taking a new one. Returns 0; kFileIoNoList; kFileIoIsDirectory (nothing
  // is created); kFileIoLockBusy; kFileIoWriteLockFailed (also for anything at ".lk" that is
  // no lock file of its own, which is left as it is); kFileIoOpenFailed (the ".bk" file
  // cannot be created); kFileIoWriteFailed (also: syncToDisk and the disk could not be
  // reached; the file may then be replaced); kFileIoReplaceFailed; kFileIoReplaceExists
  // (the rename still refused after the retries); or the code of list->GetFileName. On failure the file is unchanged, the ".bk" file is
  // removed again and the lock stays held until the next lock or the object's end.
  [[nodiscard]] virtual Result Write(LxioObj* list, bool keepLock);
  // Takes the write lock on the file of list and keeps it: 0, kFileIoNoList, kFileIoLockBusy,
  // kFileIoWriteLockFailed, or the code of list->GetFileName.
  [[nodiscard]] virtual Result Lock(LxioObj* list);
  // Deletes the file of list under the write lock (a lock already held is used with keepLock).
  // Without keepLock the lock is then released and the lock file deleted too. Returns 0 (also
  // when there was nothing to delete), kFileIoNoList, kFileIoLockBusy, kFileIoWriteLockFailed,
  // or the code of list->GetFileName.
  [[nodiscard]] virtual Result Remove(LxioObj* list, bool keepLock);
  // The character between name and value, on reading and on writing ("=" by default).
  virtual void SetSeparator(char c);
  // Cuts trailing spaces, tabs, carriage returns and line feeds from text in place.
  virtual void Trim(char* text);

  // The one retry policy of these files: a busy lock (and, on writing, a rename that a
  // reader's open file refuses) is tried this many times in all, sleepSeconds apart.
  int retries = 3;         // attempts of a lock or a rename
  int sleepSeconds = 2;    // seconds between two attempts
  bool sharedLock = false; // write lock: false = exclusive, true = shared with readers
  bool noLock = false;     // Read takes no lock
  bool syncToDisk = false; // Write: the new file and its name reach the disk before Write
                           // returns, for a state that must survive a crash or power loss

 private:
  // Replaces a held lock by the read lock on path + ".lk": 0, kFileIoNotFound,
  // kFileIoLockBusy or kFileIoReadLockFailed.
  [[nodiscard]] Result LockRead(const char* path);
  // Replaces a held lock by the write lock on path + ".lk": 0, kFileIoLockBusy or
  // kFileIoWriteLockFailed.
  [[nodiscard]] Result LockWrite(const char* path);
  // Hands the lines of file to list: 0, kFileIoOpenFailed for a read error, kNoMemory, or
  // the list's code.
  [[nodiscard]] Result ReadLines(FILE* file, LxioObj* list);
  // Appends the lines of the items of list to text: 0 or kFileIoWriteFailed (no memory).
  [[nodiscard]] Result WriteItems(std::string& text, const LxioObj* list) const;

  platform::LockFile lockHandle_;
  char separator_ = '=';
};
