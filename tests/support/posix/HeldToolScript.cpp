// HeldToolScript on POSIX: a shell script with a background child, watched through /proc.
#include "support/HeldToolScript.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

pid_t ReadPid(const std::string& path) {
  std::ifstream in(path);
  long value = -1;
  return in >> value ? static_cast<pid_t>(value) : -1;
}

// The state letter and process group of the process pid from /proc: false when it is gone.
bool ReadState(const std::string& pid, char& state, long& group) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  long parent = 0;
  return static_cast<bool>(fields >> state >> parent >> group);
}

// True when the process pid has ended: it is gone, or a zombie that nobody has waited for yet.
bool Ended(pid_t pid) {
  char state = 0;
  long group = 0;
  return !ReadState(std::to_string(pid), state, group) || state == 'Z';
}

// True when a process of the process group group is alive (zombies do not count).
bool GroupAlive(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long member = 0;
    if (ReadState(name, state, member) && member == group && state != 'Z') return true;
  }
  return false;
}

}  // namespace

HeldToolScript::HeldToolScript(const std::string& path) : path_(path) {
  for (const char* suffix : {".pid", ".child"}) std::filesystem::remove(path_ + suffix);
  std::ofstream script(path_, std::ios::binary | std::ios::trunc);
  // The pid file appears whole and last: once it is there, both ids are recorded.
  script << "#!/bin/sh\n"
            "sleep 600 &\n"
            "printf '%s' \"$!\" >\"$0.child\"\n"
            "printf '%s' \"$$\" >\"$0.pid.tmp\" && mv \"$0.pid.tmp\" \"$0.pid\"\n"
            "wait\n";
  script.close();
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

HeldToolScript::~HeldToolScript() {
  // Only a process that is still the script's (alive, in its group): an id that has ended may
  // already be another process's.
  for (pid_t pid : {pid_, childPid_}) {
    char state = 0;
    long group = 0;
    if (pid > 0 && ReadState(std::to_string(pid), state, group) && group == group_ && state != 'Z')
      (void)kill(pid, SIGKILL);
  }
}

bool HeldToolScript::Started() {
  if (pid_ > 0) return true;
  const pid_t pid = ReadPid(path_ + ".pid");
  if (pid <= 0) return false;
  childPid_ = ReadPid(path_ + ".child");
  group_ = getpgid(pid);
  pid_ = pid;
  return true;
}

bool HeldToolScript::AllGone() const {
  if (pid_ <= 0 || !Ended(pid_) || !Ended(childPid_)) return false;
  return group_ <= 0 || group_ == getpgrp() || !GroupAlive(group_);
}
