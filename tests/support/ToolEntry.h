// ToolEntry: what the tests of the database tool entries share - the context of a run and
// the tool fields that the two programs' sequences set on the entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ConvAppUpdBackup.h"
#include "framework/ConvExEntDBOperate.h"

class ContextRun;

// The update context of program ("backup" or "restore") on run's command line, with its
// arguments taken and its logs named, as far as an entry needs it (no status file, no
// database).
std::unique_ptr<ConvAppUpdBackup> NewToolContext(const ContextRun& run, const char* program);

// Sets the script, tool, dump path and log fields of entry as arcsave's ("backup") or
// arcload's ("restore") sequence does; dumpPath must outlive the entry.
void ConfigureToolEntry(ConvExEntDBOperate& entry, const char* program, const std::string& dumpPath);

// Writes a password file below run's directory for the connection values of its arguments
// 3-6 and points PGPASSFILE at it, as the program does before it starts a tool script (for
// tests that start the scripts themselves): "" or what failed.
std::string SetToolPassFile(const ContextRun& run);

// The names in the directory dir, sorted.
std::vector<std::string> Listing(const std::string& dir);
// The lines of a tool's output, each without its line end (LF, or CR LF as Windows writes it).
std::vector<std::string> OutputLines(const std::string& text);
// True when the paths a and b name the same place, however each spells it (separators, a
// drive, "." and ".." steps), without looking at the files.
bool SamePath(const std::string& a, const std::string& b);
// True when note is a tool script's note "removed <kind> PATH" (kind "file" or "folder") whose
// PATH names dir/<one of names>, as the script spells paths.
bool RemovedOneOf(const std::string& note, const std::string& dir, const std::vector<std::string>& names);
// The main-log line of a run whose tool script removed what killed runs left: the things that
// its notes ("removed ..." lines) name, in their order.
std::string LeftoversLine(const std::vector<std::string>& notes);
