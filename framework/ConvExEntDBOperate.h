// ConvExEntDBOperate: the entry that runs one of the database's command-line tools.
#pragma once

#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "framework/ConvExEnt.h"

// The entry that runs one of the database's command-line tools through an installation script,
// handing the password over in a password file that only lives while the tool runs.
class ConvExEntDBOperate : public ConvExEnt {
 public:
  // One element of the tool's command line.
  struct ToolArg {
    std::string value;    // what the script receives, as one argument
    bool quoted = false;  // shown in double quotes in the logged argument lines
    // The element as the logged lines show it.
    std::string Shown() const { return quoted ? "\"" + value + "\"" : value; }
  };

  // The script, tool and log files of one kind of tool run (the entry classes give theirs).
  struct ToolFiles {
    const char* batchFile;  // script name, relative to the tool base directory
    const char* toolExe;    // tool name in the database's "bin" directory
    const char* outLog;     // standard output of the tool, relative to the tool base
    const char* errLog;     // standard error of the tool, relative to the tool base
  };

  // An entry without a name on the context app; the sequence sets the five tool fields
  // (SetTool) before the entry runs.
  explicit ConvExEntDBOperate(ConvApp* app);

  // Sets the five tool fields: those of files, and dumpPath (not owned; it must outlive the
  // run).
  void SetTool(const ToolFiles& files, const char* dumpPath);

  // Writes the password file, runs the tool and removes the password file again, whatever
  // happened. Returns 0 when the tool exited with 0; otherwise the code of
  // PrepareCredentials or RunTool (reported again here). No password file is left behind.
  [[nodiscard]] Result Run() override;
  // Sets baseDir (ToolBaseDir), passFilePath and dbUser from the command line, writes the
  // password file's lines "host:port:*:user:password" (mode 0600 from its creation, ':' and
  // '\' escaped) - one for each host of a host list with its port, "*" for no port, and one
  // more for "localhost" where the host is a socket directory or empty, as libpq looks them
  // up - and points PGPASSFILE at it, by the form of its path that the tools can read
  // (platform::ChildReadablePath). Returns 0 or kDbToolPassFileFailed (reported with its path and errno; a
  // file that could not be written completely is removed again; a path without such a form is
  // reported as one that cannot be handed to the tools, and Run removes the file).
  [[nodiscard]] virtual Result PrepareCredentials();
  // Runs the script baseDir + batchFile with the tool path, host, port, user, dump path and
  // database name, then what AddToolArgs adds, with standard output and error in
  // baseDir + outLog and baseDir + errLog (truncated first). Returns 0 when the script did
  // its work (exit status 0, or kToolNotedExit plus notes, which are reported here: removed
  // leftovers as one information line in the main log, a kept database and skipped
  // statements as one warning each);
  // otherwise RunProcess's code (reported with the script, exit code and system error, and
  // every argument in the trace log; the main-log line ends with the last message of the
  // script's error output, or the path of a redirection file that could not be created).
  [[nodiscard]] virtual Result RunTool();
  // Adds the arguments that follow the standard ones: none here. Returns 0; RunTool goes on
  // whatever it returns.
  virtual Result AddToolArgs(std::vector<ToolArg>& args);
  // Deletes the password file when it exists. PGPASSFILE stays set.
  virtual void RemoveCredentials();

  // Argument 1 of context's command line, ending in "/" (added unless it ends in "/" or "\").
  static std::string ToolBaseDir(const ConvApp& context);
  // Removes the password file that a run killed while its tool ran left below the tool base
  // of context, with an information line in the main log (a warning when it cannot be
  // removed; the run goes on). Nothing happens when there is none.
  static void RemoveStaleCredentials(ConvApp* context);

  // Turns the updater's encoded form of a user name or password (command-line arguments 11
  // and 12) into plain text. No encoding is in use: the text is taken as it is. A null text
  // gives "".
  static std::string DecodeCredential(const char* encoded);

  // The tool scripts end with 0 when they did their work, and with kToolNotedExit plus the
  // sum of these notes when they did it and have something to say; each note is told in
  // lines of their standard output.
  static constexpr int kToolNotedExit = 80;
  // Leftovers of earlier killed or failed runs were removed: "removed <what>" lines.
  static constexpr int kNoteLeftoversRemoved = 1;
  // The database was restored but the one it replaced could not be dropped: "kept database
  // <name>".
  static constexpr int kNoteReplacedKept = 2;
  // The database was restored without some of its database-level statements, which the
  // tool user may not apply: "skipped <statement>: <error>".
  static constexpr int kNoteStatementsSkipped = 4;

  const char* batchFile = nullptr;  // script name, relative to the tool base directory
  const char* toolExe = nullptr;    // tool name in the database's "bin" directory
  const char* dumpPath = nullptr;   // full path of the dump file
  const char* outLog = nullptr;     // standard output of the tool, relative to the tool base
  const char* errLog = nullptr;     // standard error of the tool, relative to the tool base
  std::string baseDir;       // argument 1, ending in "/"
  std::string passFilePath;  // baseDir + "conv/pgpass.conf"
  std::string dbUser;        // decoded database user name

 protected:
  // Command-line argument index, or "" when it is missing.
  const char* Arg(int index) const;
  // The path of the database tool name (without a suffix) in the "bin" directory below
  // argument 13, with this system's program suffix, in the form that the tool can read as its
  // own (platform::ChildReadablePath), or as it is when there is none.
  std::string ToolPath(const std::string& name) const;

 private:
  // Reports the notes of a script that did its work, with the names from its standard
  // output in outPath.
  void ReportToolNotes(int notes, const std::string& outPath);
};
