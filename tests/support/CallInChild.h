// CallInChild: runs a call in a forked child with a time limit, so that a call that blocks
// for ever (an open of a pipe, say) fails its test instead of hanging the test program.
#pragma once

#include <functional>
#include <memory>
#include <optional>

// Runs call in a forked child (a thread on Windows) and waits at most timeoutMs milliseconds
// for its answer: the
// value call returned, or nothing when the child gave none in time (it is then killed) or
// ended without one. What call changes on disk is seen by the caller; what it changes in
// memory is not.
std::optional<int> CallInChild(const std::function<int()>& call, int timeoutMs = 10000);

// Runs step again and again in a forked child (a thread on Windows, where a lock or an open
// handle of another thread meets the same conflicts as another process's) until step answers
// false or the object is destroyed, which kills the child at whatever it was doing and waits
// for it.
class RepeatInChild {
 public:
  explicit RepeatInChild(const std::function<bool()>& step);
  ~RepeatInChild();
  RepeatInChild(const RepeatInChild&) = delete;
  RepeatInChild& operator=(const RepeatInChild&) = delete;

 private:
  struct Child;  // the child, as the system's source makes it
  std::unique_ptr<Child> child_;
};
