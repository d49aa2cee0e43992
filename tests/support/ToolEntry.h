// ToolEntry: what the tests of the database tool entries share - the context of a run and
// the tool fields that the two programs' sequences set on the entries.
#pragma once

#include <memory>
#include <string>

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
