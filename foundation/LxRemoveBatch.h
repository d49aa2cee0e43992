// LxRemoveBatch: removes files beneath one directory a batch at a time on a helper thread,
// while the caller gathers the next batch and then joins in the rest of the one in flight.
// Each removal is a few system calls that mostly wait in the file system; this way the
// gathering overlaps the removals and two removals are in flight at the end of each batch.
// The helper is woken once per batch, not once per file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

class LxRemoveBatch {
 public:
  // The number of files that make a full batch.
  static constexpr size_t kCapacity = 256;

  LxRemoveBatch() = default;
  LxRemoveBatch(const LxRemoveBatch&) = delete;
  LxRemoveBatch& operator=(const LxRemoveBatch&) = delete;
  // Finishes the batch in flight and ends the helper thread.
  ~LxRemoveBatch();

  // Adds the file relative (a path beneath the directory that Start takes) to the batch being
  // gathered. True when that batch is then full.
  bool Add(std::string relative);
  // The number of files gathered since the last Start.
  size_t Size() const { return gathered_.size(); }
  // Sends the gathered files off to be removed beneath base as RemoveBelow does (no link
  // followed on the way); base must stay open until Finish. Call Finish first when a batch is
  // in flight. Without a helper thread (it could not be started) they are removed here at once.
  void Start(const platform::Directory& base);
  // Waits until the batch in flight is removed, removing what is left of it on this thread:
  // the number of its files (0 when none was in flight). Error(i) then holds 0 or the errno of
  // its i-th file.
  size_t Finish();
  // Forgets the files gathered since the last Start.
  void Drop() { gathered_.clear(); }
  // 0 when the i-th file of the finished batch was removed, else its errno.
  int Error(size_t index) const { return errors_[index]; }

 private:
  // Removes files of the batch in flight until none is left to take.
  void RemoveShare();
  // The helper thread: takes its share of each batch that Start hands it.
  void Serve();
  // Starts the helper thread once: false when it cannot be started.
  bool HaveHelper();

  std::vector<std::string> gathered_;  // the batch being gathered
  std::vector<std::string> flying_;    // the batch in flight (or finished)
  std::vector<int> errors_;            // the outcome of each file of flying_
  bool inFlight_ = false;
  const platform::Directory* base_ = nullptr;
  std::atomic<size_t> next_{0};  // the next file of flying_ to take

  std::mutex mutex_;
  std::condition_variable changed_;
  bool handed_ = false;    // a batch waits for the helper, or the helper works on it
  bool stopping_ = false;  // the helper is to end
  bool failedToStart_ = false;
  std::thread helper_;
};
