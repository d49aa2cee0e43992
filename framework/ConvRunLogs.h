// ConvRunLogs: the run's main and trace logs - their names and rotation, the lines of reports, and the console lines that name them.
#pragma once

#include <string>

#include "foundation/ResultCodes.h"

class ConvRunLogs {
 public:
  // Size of the log path buffers.
  static constexpr int kLogPathSize = 1024;

  // Names the logs of program name below base ("conv/log/<name><suffix>.log", without
  // withMain no main log, and "..._trace.log"). A path that does not fit is left empty - that
  // log is off - and the console says so. No file is touched.
  void Name(const char* base, const char* name, const char* suffix, bool withMain);
  // Rotates the named logs: each current log becomes its "_back" file, replacing the one
  // before. Failures are ignored.
  void Rotate();
  // Writes the trace line and, for a message (UTF-8) with toMainLog, the main-log line of a
  // report of code from source (a file name) at line; a counted error's message becomes the
  // run's first error when there is none yet, a counted warning in the main log is counted.
  // A log that cannot be written is named on the console once.
  void WriteReport(Result code, const char* detail, const char* source, int line, bool toMainLog,
                   bool counted, const std::string& msg);
  // Appends text to the trace log as it is (hex-encoded already, line feeds as they are).
  void AppendTrace(const char* text);
  // Names what stopped the run for PrintFailure: what failed (UTF-8) and why (null: the first
  // error message reported in the run). Only the first call counts.
  void NoteFailure(const std::string& what, const char* cause);
  // Prints one line on standard error: what stopped the run (NoteFailure's, or the first
  // error message reported, or resultCode) and which logs tell more.
  void PrintFailure(int resultCode) const;
  // Prints one line on standard error for a run that ends with warnings: how many the main
  // log holds, the first of them, and which logs tell more.
  void PrintWarnings() const;
  // The program name that console lines begin with: program's file name without its
  // directory and executable suffix (null or "": fallback).
  void SetConsoleName(const char* program, const char* fallback);

  char mainLogPath[kLogPathSize] = {};   // main log; empty = none
  char traceLogPath[kLogPathSize] = {};  // trace log; empty = none

 private:
  // Appends text to the log at path (none when empty) as one LogPrintf, every line feed as
  // carriage return plus line feed: the only place where the process-wide log target is
  // switched for a while, and put back. false when the log cannot be written (errno tells).
  static bool AppendTo(const char* path, const char* text, bool hexPairs);
  // Prints "<program>: text" on standard error as one line of UTF-8.
  void PrintConsole(const std::string& text) const;
  // Prints "<program>: what (see <main log> and <trace log>)", naming the logs that can be
  // written.
  void PrintWithLogs(const std::string& what) const;
  // Prints, once for each of the two logs, that the log at path cannot be written and why.
  void WarnUnusable(bool mainLog, const std::string& path, const char* reason);

  std::string consoleName_;   // the program's name on the console
  std::string failureWhat_;   // what stopped the run ("" until NoteFailure)
  std::string failureCause_;  // why, when NoteFailure was told
  std::string firstError_;    // the message of the first error reported in the run
  int warningCount_ = 0;      // warnings written to the main log
  std::string firstWarning_;  // the message of the first of them
  bool mainLogWarned_ = false;   // the main log was named on the console as unusable
  bool traceLogWarned_ = false;  // the same for the trace log
};
