// HeldToolScript: a stand-in for the installation's database tool scripts that does not end by
// itself. It starts a background child and then waits, and shows beside itself that both run,
// so that tests can end the program that started it at that point and see whether anything the
// tool started outlives the program. A shell script on POSIX, a batch file on Windows.
#pragma once

#include <string>
#include <sys/types.h>

class HeldToolScript {
 public:
  // Writes the script at path (the directory must exist), with the run bit where files have one.
  explicit HeldToolScript(const std::string& path);
  // Kills (SIGKILL) whatever of the script's two processes still runs in its group (POSIX; on
  // Windows the job of the program that started the script holds them).
  ~HeldToolScript();
  HeldToolScript(const HeldToolScript&) = delete;
  HeldToolScript& operator=(const HeldToolScript&) = delete;

  // True once the script and its background child both run; on POSIX it then also remembers
  // their process ids and the script's process group.
  bool Started();
  // The script's process id and its background child's, -1 before Started and on Windows.
  pid_t Pid() const { return pid_; }
  pid_t ChildPid() const { return childPid_; }
  // The script's process group as Started saw it, -1 before and where there are none.
  pid_t Group() const { return group_; }
  // True when neither the script nor its child is alive any more, nor (when it is not the
  // caller's own group) any process of the script's group. On Windows: when no process holds
  // the files that the script and its child keep open while they run.
  bool AllGone() const;

 private:
  std::string path_;
  pid_t pid_ = -1;
  pid_t childPid_ = -1;
  pid_t group_ = -1;
};
