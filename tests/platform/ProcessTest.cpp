// Tests of the process services: RunProcess outcomes and redirection, whole arguments, the
// environment handed to children and the paths they can read there, the child's own process
// group, and private files.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Errno.h"
#include "support/ChildProcess.h"
#include "support/SmallTmpfs.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

// Writes a shell script at relPath, with the run bit when executable.
std::string Script(const TempDir& dir, const std::string& relPath, const std::string& body,
                   bool executable = true) {
  // The interpreter line is put in front here, so body holds only the commands.
  dir.Write(relPath, "#!/bin/sh\n" + body);
  // By default the permissions are replaced, not added to: without the run bit the file ends up
  // with owner read and write alone.
  fs::permissions(dir.Path(relPath),
                  executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return dir.Path(relPath);
}

// What one RunProcess call gives back: its return value and its two output arguments.
struct Outcome {
  Result result;
  int exitCode;
  int systemError;
};

// Runs args[0] with the whole of args as its argument list. The pointers in argv belong to the
// strings in args and are valid for the length of the call; the list has to end with a null
// pointer.
Outcome Start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // Both numbers start at 0, so a value that RunProcess does not set reads as 0 in the tables.
  Outcome o{};
  o.result = platform::RunProcess(out.c_str(), err.c_str(), argv.data(), o.exitCode, o.systemError);
  return o;
}

TEST(ProcessTest, ResultOfOneRun) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  fs::create_directory(dir.Path("adir"));
  struct Case {
    const char* name;
    std::string program;
    std::string out;
    Result result;
    int exitCode;
    int systemError;
    bool ran;  // the program left its marker file
  };
  const std::string marker = dir.Path("ran");
  const std::string touch = "touch '" + marker + "'\n";
  // A program file with its run bit that is no binary and names no interpreter.
  dir.Write("bare", touch);
  fs::permissions(dir.Path("bare"), fs::perms::owner_all);
  const Case cases[] = {
      {"exit 0", Script(dir, "ok", touch + "exit 0\n"), dir.Path("out"), rc::kOk, 0, 0, true},
      {"exit 3", Script(dir, "three", touch + "exit 3\n"), dir.Path("out"), rc::kProcessFailed, 3,
       0, true},
      {"killed by a signal", Script(dir, "killed", touch + "kill -TERM $$\n"), dir.Path("out"),
       rc::kProcessFailed, 128 + SIGTERM, 0, true},
      {"script without a run bit goes through /bin/sh", Script(dir, "plain", touch, false),
       dir.Path("out"), rc::kOk, 0, 0, true},
      {"script without an interpreter line goes through /bin/sh", dir.Path("bare"), dir.Path("out"),
       rc::kOk, 0, 0, true},
      {"missing program", dir.Path("none.bat"), dir.Path("out"), rc::kProcessStartFailed, 0,
       ENOENT, false},
      {"a directory is no program", dir.Path("adir"), dir.Path("out"), rc::kProcessStartFailed, 0,
       EACCES, false},
      {"bare name found in PATH", "true", dir.Path("out"), rc::kOk, 0, 0, false},
      {"output file below a missing directory", Script(dir, "ok2", touch), dir.Path("nodir/out"),
       rc::kProcessRedirectFailed, 0, ENOENT, false},
      {"output file is a directory", Script(dir, "ok3", touch), dir.Path("adir"),
       rc::kProcessRedirectFailed, 0, EISDIR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    const Outcome o = Start({c.program}, c.out, dir.Path("err"));
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(o.systemError, c.systemError);
    if (c.systemError != 0) {
      EXPECT_EQ(platform::LastError(), c.systemError);
    }
    EXPECT_EQ(dir.Exists("ran"), c.ran);
  }
}

// The output file can be created here and only the error file cannot, so the missing marker shows
// that the program waits for both.
TEST(ProcessTest, ErrorFileThatCannotBeCreatedStartsNothing) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  const std::string program = Script(dir, "p", "touch '" + dir.Path("ran") + "'\n");
  const Outcome o = Start({program}, dir.Path("out"), dir.Path("nodir/err"));
  EXPECT_EQ(o.result, rc::kProcessRedirectFailed);
  EXPECT_EQ(o.systemError, ENOENT);
  EXPECT_FALSE(dir.Exists("ran"));
}

TEST(ProcessTest, ArgumentsArriveWholeAndUnread) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  // The shell's printf repeats its format for each argument, so each one gets a line in brackets.
  // The brackets make blanks and empty arguments visible: an empty one prints as [].
  const std::string program = Script(dir, "dir with blank/echo args", "printf '[%s]\\n' \"$@\"\n");
  const std::vector<std::string> args = {
      program, "/opt/data base/bin/pg_dump", "\"quoted\"", "", "two  blanks", "$HOME", "*", "a;b|c",
      "'single'"};
  const Outcome o = Start(args, dir.Path("out"), dir.Path("err"));
  ASSERT_EQ(o.result, rc::kOk) << dir.Read("err");
  std::string expected;
  // Starts at 1 because "$@" leaves out the program's own name.
  for (size_t i = 1; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
  EXPECT_EQ(dir.Read("out"), expected);
  EXPECT_EQ(dir.Read("err"), "");
}

// What cmd.exe reads specially (blanks, &, ^, %, !, parentheses) and Japanese text reach a
// batch file whole, in a directory whose name holds them too: the batch file appends each %n
// (quoted as it arrives) as a line to a file, and makes a file named by the last, Japanese, one
// (a name does not pass through the console's code page as echo's output does).
TEST(ProcessTest, BatchFileArgumentsArriveWhole) {
  if (!RunsBatchFiles()) GTEST_SKIP() << kNoBatchFiles;
  TempDir dir;
  const std::string folder = "dir & (x) ^!日本";
  std::vector<std::string> args = {dir.Path(folder + "/echo args.bat"), "two  blanks", "a&b", "x^y^^z",
                                   "wow!", "(paren) and )"};
  // Under Wine the cases with % would fail for its cmd.exe's sake alone.
  for (const char* percent : {"100%", "%PATH%", "&^%!() %%"}) {
    // Leaving these arguments out makes the list shorter, so the batch file below is built from
    // args.size() and not from fixed numbers.
    if (UnderWine()) {
      std::printf("case %s skipped: %s\n", percent, kWineCmdPercent);
    } else {
      args.push_back(percent);
    }
  }
  const std::string japanese = "日本語の パス";
  // With the three percent cases this is args[9]. A batch file can name only %1 to %9 directly,
  // and %10 would read as %1 followed by 0, so there is no room for another argument.
  args.push_back(japanese);
  std::string body = "@echo off\r\n";
  // Stops before the last argument, which becomes a file name instead. There is no blank before >>
  // because echo would write it to the file.
  for (size_t n = 1; n + 1 < args.size(); ++n) body += "echo %" + std::to_string(n) + ">>\"%~dp0out.txt\"\r\n";
  // %~dp0 is the batch file's own directory with a closing backslash. The ~ in %~9 takes off the
  // quotes the argument arrives with, so that it fits inside the quoted file name.
  body += "type nul >\"%~dp0%~" + std::to_string(args.size() - 1) + ".arg\"\r\n";
  dir.Write(folder + "/echo args.bat", body);

  const Outcome o = Start(args, dir.Path("out"), dir.Path("err"));
  ASSERT_EQ(o.result, rc::kOk) << dir.Read("out") << dir.Read("err");
  std::string expected;
  // Every argument is expected in quotes, even a&b, which has no blank: %n shows the quotes of the
  // command line as they are.
  for (size_t i = 1; i + 1 < args.size(); ++i) expected += "\"" + args[i] + "\"\r\n";
  EXPECT_EQ(dir.Read(folder + "/out.txt"), expected);
  EXPECT_TRUE(dir.Exists(folder + "/" + japanese + ".arg"));
  EXPECT_EQ(dir.Read("err"), "");
}

// Both runs write to the same two files, the first with longer lines, so any text that was not cut
// off would show behind "out second". The second run fails on purpose: its output has to be there
// all the same.
TEST(ProcessTest, StreamsGoToTruncatedFilesAndStandardInputIsEmpty) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  const std::string program = Script(dir, "p",
                                     "cat\n"  // reads standard input: must end at once
                                     "echo \"out $1\"\n"
                                     "echo \"err $1\" >&2\n"
                                     "exit \"$2\"\n");
  ASSERT_EQ(Start({program, "first run, long line", "0"}, dir.Path("out"), dir.Path("err")).result,
            rc::kOk);
  const Outcome o = Start({program, "second", "1"}, dir.Path("out"), dir.Path("err"));
  EXPECT_EQ(o.result, rc::kProcessFailed);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(dir.Read("out"), "out second\n");
  EXPECT_EQ(dir.Read("err"), "err second\n");
}

// The state letter of process pid ('Z' for a zombie), 0 when it is gone.
char ProcessState(const std::string& pid) {
  // The state follows the program name in parentheses, and that name may itself hold blanks or a
  // ')', so the last ')' is the one to look for. In "42 (sleep) S 1" it is at index 9 and the
  // state S at index 11.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  return line[line.rfind(')') + 2];
}

TEST(ProcessTest, ToolRunsInAGroupOfItsOwnThatEndsWithIt) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  // The tool leaves a child running in the background and records its own process group.
  const std::string program = Script(dir, "p",
                                     "sleep 600 &\n"
                                     "echo $! >'" + dir.Path("child") + "'\n"
                                     "read -r stat </proc/$$/stat\n"
                                     "set -- $stat\n"
                                     "echo $5 >'" + dir.Path("group") + "'\n");
  ASSERT_EQ(Start({program}, dir.Path("out"), dir.Path("err")).result, rc::kOk) << dir.Read("err");
  EXPECT_NE(std::stol(dir.Read("group")), CurrentProcessGroup());
  std::string child = dir.Read("child");
  // Drops the line end written by echo, which would otherwise become part of the /proc path.
  child.pop_back();
  // Polled, because a process may take a moment to disappear after it is killed. A zombie counts
  // as ended: it no longer runs and only waits for its parent to collect it.
  EXPECT_TRUE(WaitUntil([&] { const char state = ProcessState(child); return state == 0 || state == 'Z'; }, 5000))
      << "the tool's background child " << child << " outlived it";
}

TEST(ProcessTest, ChildrenInheritTheEnvironmentSetHere) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  const std::string program = Script(dir, "p", "printf '%s' \"$ARC_PROCESS_TEST_VALUE\"\n");
  ASSERT_EQ(platform::SetEnvironment("ARC_PROCESS_TEST_VALUE", "first"), 0);
  // Set a second time to show that a new value replaces the old one.
  ASSERT_EQ(platform::SetEnvironment("ARC_PROCESS_TEST_VALUE", "/a path/with blanks"), 0);
  ASSERT_EQ(Start({program}, dir.Path("out"), "").result, rc::kOk);
  EXPECT_EQ(dir.Read("out"), "/a path/with blanks");
  // In the environment a name ends at the first '=', so a name that contains one cannot be stored
  // and is refused.
  EXPECT_EQ(platform::SetEnvironment("BAD=NAME", "x"), -1);
  EXPECT_EQ(errno, EINVAL);
}

// A program that reads a path from its environment and opens it through the C library's narrow
// functions (getenv, fopen), as the database tools do, opens the file by the form that
// ChildReadablePath gives: on Windows those functions take the ANSI code page, which may lack
// the Japanese letters (Wine's with an English locale does).
TEST(ProcessTest, ChildReadablePathOpensTheFileThroughTheNarrowCLibrary) {
  TempDir dir;
  for (const std::string rel : {"plain/pgpass.conf", "a b äöü/pgpass.conf", "ツール 基点/パスワード.conf"}) {
    SCOPED_TRACE(rel);
    dir.Write(rel, "contents of " + rel);
    std::string readable;
    ASSERT_EQ(platform::ChildReadablePath(dir.Path(rel).c_str(), readable), 0);
    // getenv reads the C run-time's narrow copy of the environment, as a child's run-time makes it.
    ASSERT_EQ(platform::SetEnvironment("ARC_PROCESS_TEST_PATH", readable.c_str()), 0);
    FILE* file = fopen(getenv("ARC_PROCESS_TEST_PATH"), "rb");
    ASSERT_NE(file, nullptr) << readable;
    char contents[128] = {};
    EXPECT_GT(fread(contents, 1, sizeof contents - 1, file), 0u);
    fclose(file);
    EXPECT_EQ(contents, "contents of " + rel);
  }
  // A missing path has no short form: it is given as it is or refused, never in another form.
  const std::string missing = dir.Path("ツール 基点/無い.conf");
  std::string readable;
  if (platform::ChildReadablePath(missing.c_str(), readable) == 0) {
    EXPECT_EQ(readable, missing);
  } else {
    EXPECT_EQ(errno, ENOENT);
  }
}

// The replace of a termination hook goes the way of ReplaceFile: whatever stands at the
// temporary name (a stale file, a link, another name of a file) is replaced, never written
// through, and errno is kept.
TEST(ProcessTest, SignalSafeReplaceWritesNothingThroughTheTemporaryName) {
  TempDir dir;
  const std::string data = "status=closed\n";
  dir.Write("target", "keep");
  dir.Write("stale", "old contents, much longer than the new ones");
  const bool links = MakeLink(dir.Path("target"), dir.Path("link"));
  std::error_code linked;
  fs::create_hard_link(dir.Path("target"), dir.Path("hard"), linked);
  for (const char* tmp : {"new", "stale", "link", "hard"}) {
    SCOPED_TRACE(tmp);
    if ((std::string(tmp) == "link" && !links) || (std::string(tmp) == "hard" && linked)) continue;  // none here
    dir.Write("status", "old");
    errno = EINTR;
    EXPECT_EQ(platform::ReplaceFileSignalSafe(dir.Path("status").c_str(), dir.Path(tmp).c_str(), data.data(),
                                              data.size()),
              0);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(dir.Read("status"), data);
    EXPECT_FALSE(dir.Exists(tmp));
    EXPECT_EQ(dir.Read("target"), "keep");
  }
  EXPECT_EQ(platform::ReplaceFileSignalSafe(dir.Path("status").c_str(), dir.Path("nodir/tmp").c_str(), "x", 1), -1);
  EXPECT_EQ(dir.Read("status"), data);
}

TEST(ProcessTest, PrivateFileIsOwnerOnlyAndReplacesWhateverWasThere) {
  TempDir dir;
  const std::string data = "host:5432:*:user:secret";
  dir.Write("target", "keep");
  dir.Write("stale", "old contents, much longer than the new ones");
  // Opened up to everyone, so that the check below fails if the old file's mode is kept.
  fs::permissions(dir.Path("stale"), fs::perms::all);
  if (!MakeLink(dir.Path("target"), dir.Path("link"))) GTEST_SKIP() << kNoLinks;
  // The umask only takes bits away, so with 0 a file asked for with wider rights shows them. It
  // belongs to the whole process and is put back after the loop.
  const mode_t previous = umask(0);  // the mode must not depend on the umask
  for (const char* name : {"new", "stale", "link"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(platform::WritePrivateFile(dir.Path(name).c_str(), data.data(), data.size()), rc::kOk);
    EXPECT_EQ(dir.Read(name), data);
    // Looks at the name itself and does not follow it: "link" must have become a regular file, and
    // "target" must still read "keep" at the end.
    const fs::file_status status = fs::symlink_status(dir.Path(name));
    EXPECT_EQ(status.type(), fs::file_type::regular);
    EXPECT_EQ(status.permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  umask(previous);
  EXPECT_EQ(dir.Read("target"), "keep");

  EXPECT_EQ(platform::WritePrivateFile(dir.Path("nodir/f").c_str(), "x", 1),
            rc::kPrivateFileCreateFailed);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ProcessTest, PrivateFileOnAFullDiskIsRemovedAgain) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  SmallTmpfs disk(dir.Path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  {
    std::ofstream fill(dir.Path("disk/fill"), std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  const std::string path = dir.Path("disk/pgpass.conf");
  EXPECT_EQ(platform::WritePrivateFile(path.c_str(), "h:1:*:u:p", 9), rc::kPrivateFileWriteFailed);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(dir.Exists("disk/pgpass.conf"));
}

#ifndef _WIN32
// A termination signal must reach the thread that the handler stops, never a helper beside it.
TEST(ProcessTest, HelperThreadsLeaveTerminationSignalsToTheProgramsThread) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  std::vector<int> blocked;
  platform::StartHelperThread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int signal : platform::kTerminationSignals) {
      if (sigismember(&mask, signal) == 1) blocked.push_back(signal);
    }
  }).join();
  EXPECT_EQ(blocked, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int signal : platform::kTerminationSignals) EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
}
#endif

}  // namespace
