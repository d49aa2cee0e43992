// Batched removal of files beneath a directory on a helper thread.
#include "foundation/LxRemoveBatch.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "foundation/LxPathPart.h"
#include "platform/Process.h"

LxRemoveBatch::~LxRemoveBatch() {
  (void)Finish();
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

bool LxRemoveBatch::Add(std::string relative) {
  gathered_.push_back(std::move(relative));
  return gathered_.size() >= kCapacity;
}

void LxRemoveBatch::Start(const platform::Directory& base) {
  flying_.swap(gathered_);
  gathered_.clear();
  errors_.assign(flying_.size(), 0);
  base_ = &base;
  next_.store(0);
  inFlight_ = true;
  if (!HaveHelper()) {
    RemoveShare();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handed_ = true;
  }
  changed_.notify_all();
}

size_t LxRemoveBatch::Finish() {
  if (!inFlight_) return 0;
  inFlight_ = false;
  RemoveShare();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !handed_; });
  return flying_.size();
}

void LxRemoveBatch::RemoveShare() {
  for (size_t i = next_.fetch_add(1); i < flying_.size(); i = next_.fetch_add(1)) {
    errors_[i] = RemoveBelow(*base_, flying_[i].c_str()) == 0 ? 0 : errno;
  }
}

void LxRemoveBatch::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return handed_ || stopping_; });
    if (stopping_) return;
    lock.unlock();
    RemoveShare();
    lock.lock();
    handed_ = false;
    changed_.notify_all();
  }
}

bool LxRemoveBatch::HaveHelper() {
  if (helper_.joinable()) return true;
  if (failedToStart_) return false;
  try {
    helper_ = platform::StartHelperThread([this] { Serve(); });
  } catch (const std::system_error&) {
    failedToStart_ = true;
  }
  return !failedToStart_;
}
