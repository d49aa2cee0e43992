// ConvAppUpd: the update-tool layer of the application context - the update argument layout, the data paths from the settings, per-item status keys and the result file.
#pragma once

#include "framework/ConvApp.h"

class ConvAppUpd : public ConvApp {
 public:
  // A context with the update tools' progress texts.
  ConvAppUpd(const char* progName, int argCount, const char* const* argVector);

  // Writes the result file (when resultPath is set), then closes as ConvApp does.
  void Close() override;
  // Always true: the update tools run in create mode.
  bool IsCreateMode() override;
  // Takes the update layout: 1 baseDir, 2 settingsDir and productDir, 3-7 host, port, user,
  // password and database name of both connections, 8 sqlTraceDir, 9 resultPath.
  void SetupArgs() override;
  // fileDir and dataDir from the settings' dbdirfile and dbdirdata ("" without settings):
  // 0 or kStringNoMemory.
  [[nodiscard]] Result SetupDataPaths() override;

  // Sets each entry (every entry of that name, or a new one) just before the last line, so
  // that the newest dispmsg stays last, and writes the status file (UpdateStatus). Returns 0
  // or the failure's code (in the trace log, not counted); a failed write leaves the list
  // changed for the next write.
  [[nodiscard]] virtual Result SetStatusValues(const NameValue* pairs, int count);
  // Sets the current item's "<prefix>status" to status (when not null), and "<prefix>sdate"
  // and "<prefix>edate" to now when asked. A failure is in the trace log and changes nothing
  // else: the next write carries the values.
  virtual void SetTargetStatus(const char* status, bool setStart, bool setEnd);
  // Records (name, value) for the result file when value and resultPath are not empty: 0 or
  // the list's code (reported).
  [[nodiscard]] virtual Result RecordResult(const char* value, const char* name);
  // The next entry named name of the name-value file at path (read with its lock file) in
  // *value, valid until another file is read or the context closes. Successive calls with the
  // same path give successive entries. 0 found; 1 not found, no more entries, or the file (or
  // its lock file) is missing; kMissingArgument for an empty path or a null value; the read's
  // code (reported, also in the main log).
  [[nodiscard]] virtual Result FindResult(const char* path, const char** value, const char* name);
  // Writes the recorded results to resultPath (nothing when none are recorded): 0 or the
  // write's code (reported, also in the main log).
  [[nodiscard]] virtual Result WriteResults();

  LxString resultPath;     // the result file; empty = none
  ConvAppList resultList;  // recorded results, or the entries FindResult read
  int32_t resultIndex = 0; // read position of FindResult in resultList
};
