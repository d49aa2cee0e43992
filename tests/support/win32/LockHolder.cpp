// LockHolder on Windows: a thread that takes the lock through a handle of its own and holds it
// until told to let go (or its time is up).
#include "support/LockHolder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct LockHolder::Child {
  std::mutex mutex;
  std::condition_variable changed;
  bool reported = false;
  bool released = false;
  std::thread thread;
};

LockHolder::LockHolder(const std::string& path, platform::LockMode mode, int holdMillis)
    : child_(std::make_unique<Child>()) {
  Child& child = *child_;
  child.thread = std::thread([&child, path, mode, holdMillis, this] {
    platform::LockFile lock;
    const platform::LockOutcome outcome = lock.Open(path.c_str(), mode);
    std::unique_lock<std::mutex> hold(child.mutex);
    outcome_ = outcome;
    child.reported = true;
    child.changed.notify_all();
    const auto released = [&child] { return child.released; };
    if (holdMillis < 0) {
      child.changed.wait(hold, released);
    } else {
      child.changed.wait_for(hold, std::chrono::milliseconds(holdMillis), released);
    }
  });
  std::unique_lock<std::mutex> wait(child.mutex);
  child.changed.wait(wait, [&child] { return child.reported; });
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release() {
  {
    std::lock_guard<std::mutex> hold(child_->mutex);
    child_->released = true;
  }
  child_->changed.notify_all();
  if (child_->thread.joinable()) child_->thread.join();
}
