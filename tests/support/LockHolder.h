// LockHolder: a second process that takes a lock file and holds it, so that tests meet a lock
// held by another process rather than by themselves. (On Windows a thread with a handle of its
// own: a byte-range lock conflicts with every other handle, of this process as of any other.)
#pragma once

#include <memory>
#include <string>

#include "platform/LockFile.h"

class LockHolder {
 public:
  // Starts a child that tries to take the lock on path in mode once and reports the outcome.
  // A child that got the lock holds it until Release, or for holdMillis milliseconds when
  // holdMillis is not negative. Throws when the child cannot be started.
  LockHolder(const std::string& path, platform::LockMode mode, int holdMillis = -1);
  // Releases the lock and waits for the child.
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // What the child's attempt came to.
  platform::LockOutcome outcome() const { return outcome_; }
  // Tells the child to release the lock and exit, and waits until it has.
  void Release();

 private:
  struct Child;  // the holder, as the system's source makes it
  std::unique_ptr<Child> child_;
  platform::LockOutcome outcome_ = platform::LockOutcome::Failed;
};

// What one attempt of another process to take the lock on path in mode comes to.
platform::LockOutcome TryLockInOtherProcess(const std::string& path, platform::LockMode mode);
