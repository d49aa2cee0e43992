// Tasks run on helper threads, their results taken in the order they were added.
#include "foundation/LxOrderedTasks.h"

#include <system_error>
#include <utility>

#include "platform/Process.h"

LxOrderedTasks::LxOrderedTasks(size_t helpers) : most_(helpers) {}

LxOrderedTasks::~LxOrderedTasks() {
  Drop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  added_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void LxOrderedTasks::Add(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->task = std::move(task);
  }
  if (helpers_.size() < most_ && !failedToStart_) {
    try {
      helpers_.push_back(platform::StartHelperThread([this] { Serve(); }));
    } catch (const std::system_error&) {
      failedToStart_ = true;
    }
  }
  added_.notify_one();
}

size_t LxOrderedTasks::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

bool LxOrderedTasks::OldestDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !slots_.empty() && slots_.front()->done;
}

Result LxOrderedTasks::TakeOldest() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::unique_ptr<Slot> slot = std::move(slots_.front());
  slots_.pop_front();
  if (started_ == 0) {
    // No helper has it: it runs here, after every task before it was taken, so what it
    // writes needs no holding.
    lock.unlock();
    return slot->task();
  }
  --started_;
  ended_.wait(lock, [&] { return slot->done; });
  lock.unlock();
  for (const auto& write : slot->output) write();
  return slot->result;
}

void LxOrderedTasks::Drop() {
  std::unique_lock<std::mutex> lock(mutex_);
  slots_.resize(started_);
  ended_.wait(lock, [this] {
    for (const auto& slot : slots_) {
      if (!slot->done) return false;
    }
    return true;
  });
  slots_.clear();
  started_ = 0;
}

void LxOrderedTasks::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    added_.wait(lock, [this] { return stopping_ || started_ < slots_.size(); });
    if (stopping_) return;
    Slot& slot = *slots_[started_++];
    lock.unlock();
    Run(slot);
    lock.lock();
    slot.done = true;
    ended_.notify_all();
  }
}

void LxOrderedTasks::Run(Slot& slot) {
  LxHoldOutputIn(&slot.output);
  slot.result = slot.task();
  LxHoldOutputIn(nullptr);
}
