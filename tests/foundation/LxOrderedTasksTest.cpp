// Tests of the tasks run on helper threads: results and log lines come in the order the tasks
// (and the results added without a task) were added whatever order they end in, several run at
// once, also when helpers wake only for several tasks, and a drop forgets what is not taken.
#include "foundation/LxOrderedTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LxUtil.h"
#include "support/TempDir.h"

namespace {

// The log lines of the file at path without their time stamps.
std::vector<std::string> LogTexts(const TempDir& dir, const std::string& name) {
  std::vector<std::string> texts;
  if (!dir.Exists(name)) return texts;
  const std::string text = dir.Read(name);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    texts.push_back(line.substr(std::min(line.size(), size_t{24})));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return texts;
}

// The log target of a test, reset when it ends.
struct LogTo {
  explicit LogTo(const std::string& path) { LogSetTarget(path.c_str(), nullptr); }
  ~LogTo() { LogSetTarget(nullptr, nullptr); }
};

}  // namespace

TEST(LxOrderedTasksTest, ResultsAndLinesComeInTaskOrder) {
  struct Case {
    size_t helpers;
    size_t wakeAt;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 1}, Case{4, 5}}) {
    SCOPED_TRACE(std::to_string(c.helpers) + " helpers, woken by " + std::to_string(c.wakeAt));
    const size_t helpers = c.helpers;
    TempDir dir;
    LogTo log(dir.Path("log"));
    LxOrderedTasks tasks(helpers, c.wakeAt);
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    constexpr int kTasks = 24;
    // The earlier a task, the longer it takes: later ones end first. Every fifth is a result
    // without a task.
    for (int i = 0; i < kTasks; ++i) {
      if (i % 5 == 4) {
        tasks.AddDone(static_cast<Result>(i));
        continue;
      }
      tasks.Add([&, i] {
        const int now = ++running;
        int seen = mostRunning.load();
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        LogPrintf("task %d begins\n", i);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTasks - i));
        LogPrintf("task %d ends\n", i);
        --running;
        return static_cast<Result>(i);
      });
    }
    std::vector<Result> results;
    while (tasks.Waiting() > 0) {
      const Result r = tasks.TakeOldest();
      // A task's lines are in the log once its result is taken.
      if (r % 5 != 4) EXPECT_EQ(LogTexts(dir, "log").back(), "task " + std::to_string(r) + " ends");
      results.push_back(r);
    }
    std::vector<Result> expected;
    std::vector<std::string> lines;
    for (int i = 0; i < kTasks; ++i) {
      expected.push_back(i);
      if (i % 5 == 4) continue;
      lines.push_back("task " + std::to_string(i) + " begins");
      lines.push_back("task " + std::to_string(i) + " ends");
    }
    EXPECT_EQ(results, expected);
    EXPECT_EQ(LogTexts(dir, "log"), lines);
    if (helpers > 1) {
      EXPECT_GT(mostRunning.load(), 1);
    } else {
      EXPECT_LE(mostRunning.load(), 2);
    }
  }
}

TEST(LxOrderedTasksTest, DropWaitsForRunningTasksAndForgetsTheRest) {
  TempDir dir;
  LogTo log(dir.Path("log"));
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  int started = 0;
  std::atomic<int> ended{0};
  constexpr int kTasks = 40;
  // Held by every task not yet destroyed: the drop destroys those it forgets.
  const auto token = std::make_shared<int>(0);
  {
    LxOrderedTasks tasks(2);
    for (int i = 0; i < kTasks; ++i) {
      tasks.Add([&, i, token] {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
        LogPrintf("task %d\n", i);
        ++ended;
        return rc::kOk;
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return started == 2; });
    }
    // Both helpers wait in a task; they go on once the drop has forgotten the others.
    std::thread release([&] {
      while (token.use_count() > 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> lock(mutex);
      go = true;
      changed.notify_all();
    });
    tasks.Drop();
    release.join();
    EXPECT_EQ(tasks.Waiting(), 0u);
    // The two that ran when the drop came have ended; the rest never ran.
    EXPECT_EQ(ended.load(), 2);
    const int endedAtDrop = ended.load();
    // Tasks added after a drop run as before.
    tasks.Add([] {
      LogPrintf("after the drop\n");
      return rc::kWarning;
    });
    EXPECT_EQ(tasks.TakeOldest(), rc::kWarning);
    EXPECT_EQ(ended.load(), endedAtDrop);
  }
  // Nothing that the dropped tasks wrote reached the log.
  EXPECT_EQ(LogTexts(dir, "log"), std::vector<std::string>{"after the drop"});
}
