// LxOrderedTasks: tasks run on helper threads, their results taken in the order added.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/LxUtil.h"
#include "foundation/ResultCodes.h"

// Runs tasks on helper threads, several at once, and hands their results back in the order the
// tasks were added. While a task runs, what it writes to the logs is held (LxHoldOutputIn) and
// written when its result is taken, so the logs read as if the tasks had run one after the other on
// the taking thread. One thread adds and takes the tasks. A task may touch only what it owns or
// what is safe beside the other tasks and the taking thread.
class LxOrderedTasks {
 public:
  using Task = std::function<Result()>;

  // Runs tasks on up to helpers threads, started as tasks come. A helper with nothing to do
  // sleeps until wakeAt tasks wait for one (then it runs tasks until none waits): for short
  // tasks, a larger wakeAt spares a wake-up per task. Where no helper runs a task, it runs on
  // the taking thread when its result is taken.
  explicit LxOrderedTasks(size_t helpers, size_t wakeAt = 1);
  LxOrderedTasks(const LxOrderedTasks&) = delete;
  LxOrderedTasks& operator=(const LxOrderedTasks&) = delete;
  // Drops what is not taken (Drop) and ends the helper threads.
  ~LxOrderedTasks();

  // Adds task after the others.
  void Add(Task task);
  // Adds result after the others, as the result of a task that has ended (nothing to run).
  void AddDone(Result result);
  // The tasks added and not taken yet.
  size_t Waiting() const;
  // True when the oldest task not taken has ended.
  bool OldestDone();
  // Waits for the oldest task not taken (runs it here when no helper has started it), writes
  // what it held and returns its result. There must be one (Waiting() > 0).
  Result TakeOldest();
  // Forgets the tasks not started, waits for those that run, and drops their results and what
  // they held.
  void Drop();

 private:
  struct Slot {
    Task task;  // null for a result of AddDone
    std::atomic<bool> done{false};  // set under the lock
    Result result = rc::kOk;
    LxHeldOutput output;
  };
  void Serve();
  // Runs the task of slot, holding what it writes: called without the lock.
  static void Run(Slot& slot);

  const size_t most_;                       // helper threads to start at most
  const size_t wakeAt_;                     // tasks not started that wake a sleeping helper
  std::vector<std::thread> helpers_;
  bool failedToStart_ = false;
  std::deque<std::unique_ptr<Slot>> slots_;  // added and not taken, oldest first
  size_t started_ = 0;                       // the first ones of slots_ that a helper took
  bool stopping_ = false;
  size_t sleeping_ = 0;   // helpers waiting for tasks
  bool waiting_ = false;  // the taking thread waits for a task to end
  // Guards slots_, started_, stopping_, sleeping_, waiting_ and each slot's done; helpers_
  // and failedToStart_ are the adding thread's own.
  mutable std::mutex mutex_;
  std::condition_variable added_;  // wakeAt_ tasks wait for a helper, or the helpers are to end
  std::condition_variable ended_;  // a task ended while the taking thread waited
};
