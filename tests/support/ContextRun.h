// ContextRun: what the application context tests share - a temporary tool base, product and
// backup directory with the command line of a run against the test database, and readers
// for the status file and the logs that a run writes there.
#pragma once

#include <string>
#include <vector>

#include "support/TempDir.h"

class ContextRun {
 public:
  // A run of program (position 0) with the arguments of arcload: 1 the tool base
  // (<temp>/tool, with conv/log), 2 the product (<temp>/product), 3-7 the test database's
  // host, port, user, password and name (from the ARC_TEST_PG* variables), 8 no SQL trace,
  // 9 the backup directory (<temp>/backup/).
  explicit ContextRun(const std::string& program = "arcload");
  ContextRun(const ContextRun&) = delete;
  ContextRun& operator=(const ContextRun&) = delete;

  // Replaces (or, past the end, adds) the argument at index.
  void SetArg(size_t index, const std::string& value);
  int argc() const { return static_cast<int>(argv_.size()); }
  const char* const* argv() const { return argv_.data(); }

  // <temp>/tool/ + relPath.
  std::string Tool(const std::string& relPath) const;
  // The whole file below the tool base, "" when it does not exist.
  std::string ReadTool(const std::string& relPath) const;
  // Writes the product's settings file (product/data/app).
  void WriteSettings(const std::string& contents) const;

  TempDir dir;

 private:
  std::vector<std::string> args_;
  std::vector<const char*> argv_;
};

// The lines of a log file, each checked for and stripped of its time stamp
// "YYYY/MM/DD hh:mm:ss.mmm "; every line must end in carriage return and line feed. A line
// without a time stamp (the second line of a text with a line feed) is kept whole. A problem
// turns into a line that starts with "!".
std::vector<std::string> LogLines(const std::string& text);
// LogLines of a trace log with every line hex-decoded.
std::vector<std::string> TraceLines(const std::string& text);
// The lines, each followed by a line feed.
std::string JoinLines(const std::vector<std::string>& lines);
// text with every run of exactly fourteen digits (a status time stamp) replaced by "<T>".
std::string MaskStamps(const std::string& text);
// The test database's password (ARC_TEST_PGPASSWORD).
std::string TestPassword();
