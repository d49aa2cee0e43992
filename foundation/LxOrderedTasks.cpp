// Tasks run on helper threads, their results taken in the order they were added.
#include "foundation/LxOrderedTasks.h"

#include <system_error>
#include <utility>

#include "platform/Process.h"

LxOrderedTasks::LxOrderedTasks(size_t helpers, size_t wakeAt) : most_(helpers), wakeAt_(wakeAt > 0 ? wakeAt : 1) {}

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
  bool due;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->task = std::move(task);
    due = slots_.size() - started_ >= wakeAt_;
    wake = due && sleeping_ > 0;
  }
  if (!due) return;
  if (helpers_.size() < most_ && !failedToStart_) {
    try {
      helpers_.push_back(platform::StartHelperThread([this] { Serve(); }));
    } catch (const std::system_error&) {
      failedToStart_ = true;
    }
  }
  if (wake) added_.notify_one();
}

void LxOrderedTasks::AddDone(Result result) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.push_back(std::make_unique<Slot>());
  slots_.back()->result = result;
  slots_.back()->done.store(true, std::memory_order_release);
}

size_t LxOrderedTasks::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

bool LxOrderedTasks::OldestDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !slots_.empty() && slots_.front()->done.load(std::memory_order_acquire);
}

Result LxOrderedTasks::TakeOldest() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::unique_ptr<Slot> slot = std::move(slots_.front());
  slots_.pop_front();
  if (started_ == 0) {
    // No helper has it: it runs here, after every task before it was taken, so what it
    // writes needs no holding.
    lock.unlock();
    return slot->task ? slot->task() : slot->result;
  }
  --started_;
  waiting_ = true;
  ended_.wait(lock, [&] { return slot->done.load(); });
  waiting_ = false;
  lock.unlock();
  for (const auto& write : slot->output) write();
  return slot->result;
}

void LxOrderedTasks::Drop() {
  std::unique_lock<std::mutex> lock(mutex_);
  slots_.resize(started_);
  waiting_ = true;
  ended_.wait(lock, [this] {
    for (const auto& slot : slots_) {
      if (!slot->done) return false;
    }
    return true;
  });
  waiting_ = false;
  slots_.clear();
  started_ = 0;
}

void LxOrderedTasks::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Once awake, a helper runs tasks until none waits.
    if (started_ == slots_.size()) {
      ++sleeping_;
      added_.wait(lock, [this] { return stopping_ || slots_.size() - started_ >= wakeAt_; });
      --sleeping_;
    }
    if (stopping_) return;
    Slot& slot = *slots_[started_++];
    if (!slot.task) continue;
    lock.unlock();
    Run(slot);
    lock.lock();
    slot.done.store(true, std::memory_order_release);
    if (waiting_) ended_.notify_all();
  }
}

void LxOrderedTasks::Run(Slot& slot) {
  LxHoldOutputIn(&slot.output);
  slot.result = slot.task();
  LxHoldOutputIn(nullptr);
}
