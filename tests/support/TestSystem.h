// TestSystem: what the tests need of the system around the code under test (root rights,
// links, named pipes, shell scripts, the installation's tool base, the local calendar), from
// support/posix or support/win32.
// Where a system cannot give something, the function says so and the test skips with a reason.
#pragma once

#include <ctime>
#include <string>

// True when the tests run as root (POSIX): mounts, chattr and chown need it. Never on Windows.
bool RunningAsRoot();

// Makes a symbolic link at path to target (taken as it is: a relative target is read from
// path's directory), to a directory when directory is set: false when the system cannot make
// one (Wine makes none).
bool MakeLink(const std::string& target, const std::string& path, bool directory = false);

// Makes a named pipe (FIFO) at path: false where directories hold none (Windows).
bool MakePipe(const std::string& path);

// True where the tests can run POSIX shell scripts ("#!/bin/sh") as programs.
bool HasPosixShell();

// Sets the mode bits of path, and its owner and group when uid is not negative: false where
// files have no mode bits or owners (Windows).
bool SetModeAndOwner(const std::string& path, int mode, long uid = -1, long gid = -1);
// The mode bits of path (a link is not followed): -1 where files have none.
int ModeBits(const std::string& path);
// The owner and group of path: false where files have none (Windows) or path cannot be read.
bool OwnerOf(const std::string& path, long& uid, long& gid);
// What a copy keeps of path besides its contents, as text (a link is not followed): owner,
// group, mode bits and modification time in seconds on POSIX; the file attributes and the
// modification time in the system's 100 ns steps on Windows.
std::string KeptAttributes(const std::string& path);
// Sets the modification time of path (a file or a directory) to hours before now, with the
// finest resolution that the system keeps: false when it cannot be set.
bool BackdateModification(const std::string& path, int hours);
// The bytes of disk that path takes up: -1 where a file written past its end is not sparse
// (Windows).
long long AllocatedBytes(const std::string& path);

// A database name that every tool must quote, around suffix: blanks, quotes and non-ASCII
// letters, as far as this system's database tools take them on their command line. On Windows
// they get it through cmd.exe, which passes no double quote, and in the ANSI code page, which
// may lack Japanese letters: there the name holds cmd's &, ^ and parentheses instead, and
// letters of that code page.
std::string AwkwardDatabaseName(const std::string& suffix);

// Copies the tool base as this system's installation ships it into dir (made when missing,
// files there replaced): install/ on POSIX; on Windows install/ with the batch files for cmd
// (install/windows/) in place of the POSIX scripts, as scripts/build-windows packs it.
void CopyToolBase(const std::string& dir);

// True where a file name may hold bytes that are not UTF-8 (POSIX); Windows names are UTF-16.
bool NamesHoldAnyBytes();
// True where a copy keeps extended attributes, ACLs and hard links and copies a file again
// that changed while it was copied (POSIX); Windows copies do none of it.
bool CopiesKeepAttributesAndLinks();
// True where files have a change time that every write renews (POSIX), which an incremental
// backup needs to prove a saved copy still the store's file; Windows gives none, and every
// file is copied.
bool FilesHaveChangeTimes();
// A directory name with blanks, quotes, Japanese letters and the characters that a shell or
// cmd.exe reads specially, as far as this system's file names can take them.
std::string AwkwardName();

// Runs command, a command line for sh, on the machine's own system: its standard output (its
// standard error goes to this process's), and in ok whether it exited with 0. Under Wine that
// is the Linux machine, reached through Wine's start of Unix programs, so that a test can use
// the Linux programs around it (a PostgreSQL server of its own).
std::string RunHostShell(const std::string& command, bool& ok);

// True where a program can be sent the POSIX termination signals (SIGTERM, SIGINT, SIGHUP):
// a Windows program gets console events instead, and ChildProcess::Kill only ends it.
bool SendsTerminationSignals();

// True where a program that is killed outright (kill -9) while its child runs still has the
// private file that it handed to the child removed (POSIX: by the child's watchdog); a Windows
// program ended by TerminateProcess leaves it to the next run.
bool PrivateFileGoesWithKilledProgram();

// True where RunProcess runs Windows batch files (".bat", through cmd.exe).
bool RunsBatchFiles();
// True where "\" separates the parts of a path as "/" does (Windows).
bool BackslashSeparates();
// True under Wine, whose cmd.exe expands "%" inside quoted arguments where Windows' does not.
bool UnderWine();

// The exit status that the caller of a program sees when its main returns result: the low 8
// bits on POSIX, the whole value on Windows.
int ExitStatusOf(int result);
// text with each line ended as a program's standard output and error end it on this system:
// "\n" on POSIX, "\r\n" on Windows (the C run-time writes them in text mode).
std::string ConsoleText(const std::string& text);

// The local calendar time of clock.
std::tm LocalCalendar(std::time_t clock);

// The skip reasons of the tests, the same wherever they stand.
constexpr const char* kNoLinks = "symbolic links cannot be made here (Wine makes none)";
constexpr const char* kNoPipes = "no named pipes (FIFOs) in this system's directories";
constexpr const char* kNoPosixShell = "runs POSIX shell scripts as programs";
constexpr const char* kNoBatchFiles = "runs a Windows batch file";
constexpr const char* kWineCmdPercent = "Wine's cmd.exe expands % inside quoted arguments";
constexpr const char* kNoModeBits = "files have no POSIX mode bits or owners here";
constexpr const char* kNoSparseFiles = "files written past their end are not sparse here";
constexpr const char* kNoCopyFidelity =
    "copies keep no extended attributes, ACLs or hard links here, nor copy a changing file again";
constexpr const char* kNoChangeTimes =
    "files have no change time here, so no saved copy can be proven and every file is copied";
constexpr const char* kNoTerminationSignals =
    "sends a POSIX termination signal, which a Windows program does not get";
constexpr const char* kWineReplaceOpenFile =
    "Wine cannot rename a file over one that another handle holds open";

// Starts a program that runs for half a minute and inherits whatever this process lets a child
// inherit: its process id, or -1 when it cannot be started. StopSleeper ends it.
long StartSleeper();
void StopSleeper(long id);

// The process group of this process (POSIX): -1 where there are none.
long CurrentProcessGroup();
