// HeldToolScript: a stand-in for the installation's database tool scripts that does not end by
// itself. It starts a background child, records its own process id and the child's beside
// itself and waits, so that tests can end the program that started it at that point and see
// whether anything the tool started outlives the program.
#pragma once

#include <string>
#include <sys/types.h>

class HeldToolScript {
 public:
  // Writes the script at path (run bit set; the directory must exist).
  explicit HeldToolScript(const std::string& path);
  // Kills (SIGKILL) whatever of the script's two processes still runs in its group.
  ~HeldToolScript();
  HeldToolScript(const HeldToolScript&) = delete;
  HeldToolScript& operator=(const HeldToolScript&) = delete;

  // True once the script runs and has recorded both process ids; it then also remembers its
  // process group.
  bool Started();
  // The script's process id and its background child's, -1 before Started.
  pid_t Pid() const { return pid_; }
  pid_t ChildPid() const { return childPid_; }
  // The script's process group as Started saw it, -1 before.
  pid_t Group() const { return group_; }
  // True when neither the script nor its child is alive any more, nor (when it is not the
  // caller's own group) any process of the script's group.
  bool AllGone() const;

 private:
  std::string path_;
  pid_t pid_ = -1;
  pid_t childPid_ = -1;
  pid_t group_ = -1;
};
