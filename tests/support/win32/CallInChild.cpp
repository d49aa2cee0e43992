// CallInChild on Windows, which cannot fork: the call runs on a thread of its own. A call that
// does not answer in time is left behind (the test fails); what call changes in memory is seen.
#include "support/CallInChild.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

std::optional<int> CallInChild(const std::function<int()>& call, int timeoutMs) {
  auto task = std::make_shared<std::packaged_task<int()>>(call);
  std::future<int> answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

struct RepeatInChild::Child {
  std::atomic<bool> stop{false};
  std::thread thread;
};

RepeatInChild::RepeatInChild(const std::function<bool()>& step) : child_(new Child) {
  Child* child = child_.get();
  child->thread = std::thread([child, step] {
    while (!child->stop && step()) {
    }
  });
}

RepeatInChild::~RepeatInChild() {
  child_->stop = true;
  child_->thread.join();
}
