// ConvApp: the per-run application context - arguments, Report, the status file's content and run-mode lock, settings and the two connections; its logs, status file and progress texts are classes it owns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/ConvReporter.h"
#include "db/ConvSettingsReader.h"
#include "db/CqDBConnection.h"
#include "foundation/LxDir.h"
#include "foundation/LxFileIO.h"
#include "foundation/LxProgressTicker.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/ResultCodes.h"
#include "framework/ConvAppList.h"
#include "framework/ConvItem.h"
#include "framework/ConvProgressText.h"
#include "framework/ConvRunLogs.h"
#include "framework/ConvStatusFile.h"

class BackupDir;

// A context is also the progress of the copies of the running entry (CopyTreeProgress), and
// the reporter and settings reader of the database helpers.
class ConvApp : public CopyTreeProgress, public ConvReporter, public ConvSettingsReader {
 public:
  // Size of the program name buffer.
  static constexpr int kProgNameSize = 128;
  // Size of the remembered display prefix.
  static constexpr int kPrefixSize = 256;
  // Progress kinds of ShowProgress.
  static constexpr int kPrepareStart = 1;
  static constexpr int kPrepareEnd = 2;
  static constexpr int kWorkStart = 3;
  static constexpr int kWorkProgress = 4;
  static constexpr int kWorkEnd = 5;
  static constexpr int kWorkEndCount = 6;
  static constexpr int kPrepareFailed = 7;
  static constexpr int kWorkFailed = 8;
  static constexpr int kAborted = 9;
  static constexpr int kItemPrepareStart = 10;
  static constexpr int kItemPrepareEnd = 11;
  static constexpr int kItemStart = 12;
  static constexpr int kItemEnd = 13;
  // One status entry to set.
  struct NameValue {
    const char* name;
    const char* value;
  };

  // A context for the program progName (at most 127 bytes kept) with the command line;
  // argVector belongs to the caller and must outlive the context. Touches no file.
  ConvApp(const char* progName, int argCount, const char* const* argVector);
  ConvApp(const ConvApp&) = delete;
  ConvApp& operator=(const ConvApp&) = delete;
  // Deletes the connections (Close must have run for the status file to be finished).
  virtual ~ConvApp();

  // Takes the arguments, names the logs, takes the status lock, rotates the logs, writes the
  // status file and probes the other run mode, loads the settings, sets the data paths and
  // opens both connections.
  // text, when given, becomes the caption. Returns 0 or the first failure's code (reported):
  // the string's code, OpenStatus's (kFileIoLockTestBusy when the other mode runs),
  // SetupDataPaths's, OpenDatabases's. Whatever was taken stays for Close.
  [[nodiscard]] virtual Result Open(const char* text);
  // Moves the settings' pending trace text into the trace log, closes the connections, writes
  // the final status and releases its lock, deletes the settings. Runs after any Open, also a
  // failed one.
  virtual void Close();
  // Starts item (start set: ends the previous one and announces item's caption) or only makes
  // it the current one; from then on the item's status keys begin with its key prefix.
  virtual void BeginItem(const ConvItem& item, bool start);
  // BeginItem of an item with caption (null for none) that has no keys of its own.
  void BeginItem(const char* caption, bool start);
  // Makes the progress text of kind (1-13) with the numbers a and b the status file's last
  // dispmsg line (and the item's own "<prefix>dispmsg") and, except for kind 4, an INFO line
  // of the logs. An entry (kind 3 starts it) that goes on for longer than progressLines'
  // interval writes one INFO line every interval with what it has done: the records of kind 4
  // (a of them, b done) and the files it copied (Copied). prefix: null = the remembered one, "" = none, otherwise remembered (cut to
  // 255 bytes) and used. Record progress (kind 4) reaches the file at most once every
  // progressWriteMillis; every other kind is written at once, with any progress left over.
  // Returns 0 or the code of the failed list change or status write (in the trace log, not
  // counted: the caller decides).
  [[nodiscard]] virtual Result ShowProgress(const char* prefix, int kind, int a, int b);
  // Counts a file or link that the running entry copied (CopyTreeProgress). A thread that
  // holds its output (a copying helper) only counts; on the thread that writes the logs, the
  // progress line is written when it is due (see ShowProgress).
  void Copied() override;
  // Writes the status file when record progress is still waiting for its write: the last
  // progress of a record loop. A failure is in the trace log, not counted.
  void FlushProgress();
  // True when argument 3 is "create".
  virtual bool IsCreateMode();
  // out = fileDir, "/" when needed, the company number and "/".
  virtual void GetFileDir(LxString& out);
  // Appends "user/" and the bucket and id directories of id to path.
  virtual void GetUserDir(LxString& path, const char* id);
  // Appends the bucket and id directories of id to path.
  virtual void GetIdDir(LxString& path, const char* id);
  // 1 when errorNumber (a C errno) lets the work go on with a warning, otherwise abortCode.
  virtual int IsContinuable(int errorNumber, int abortCode);
  // Takes the arguments into the fields; resets the result code.
  virtual void SetupArgs();
  // Names the main and trace logs. No file is touched: OpenStatus rotates them once this run
  // holds the status lock.
  virtual void SetupLogs();
  // Takes the status lock (tried again like a status write while it is busy), rotates the
  // logs, writes the opening status file keeping the lock, then probes the other run mode's
  // lock and the other program's (OtherProgram). Returns 0; the list's code; kFileIoLockBusy
  // after the retries when another run of this mode holds the lock (then neither the status
  // file nor the logs are touched, and Close writes no status); the status write's code;
  // kFileIoLockTestBusy when another process holds the other mode's or the other program's
  // lock (reported in the main log; the status file then stays written and locked).
  [[nodiscard]] virtual Result OpenStatus();
  // The program whose runs on the same tool base this program's runs exclude (its status
  // file is conv/<name>.sts), or null for none: null here.
  virtual const char* OtherProgram();
  // Sets fileDir and dataDir: 0 here (nothing to take).
  [[nodiscard]] virtual Result SetupDataPaths();
  // Clears every PG variable from the process environment and sets PGCLIENTENCODING=UTF8,
  // for these connections and every database tool started later; creates and opens entDb and
  // productDb, then turns their SQL traces on when sqlTraceDir names today's date. Returns 0,
  // kNoMemory, kDbOpenFailed when the environment cannot be set, or the failing connection's
  // code (reported).
  [[nodiscard]] virtual Result OpenDatabases();
  // Closes and deletes entDb, then productDb.
  virtual void CloseDatabases();
  // Replaces both connections by new, unopened ones: 0 or kNoMemory (reported).
  [[nodiscard]] virtual Result CreateDatabases();

  // The one error, warning and information channel. code 2 and 3 count as 1; a non-zero code
  // becomes resultCode and first moves the settings' pending trace text into the trace log.
  // Writes the hex-encoded trace line and, for a message with toMainLog, the main-log line
  // "[INFO|WARN|ERR] message"; format is converted to UTF-8 before the values (inserted as
  // they are) fill it. source may be a path: its directory and extension are not written.
  // The current log target is left as it was. On a thread that holds its output
  // (LxHoldOutputIn) the report is held, message formatted, and written and counted later.
  void Report(Result code, const char* detail, const char* source, int line, bool toMainLog,
              const char* format, ...) override __attribute__((format(printf, 7, 8)));
  // mainRunStarted.
  bool MainRunStarted() const override { return mainRunStarted; }
  // The company number of the loaded settings (CurrentSettings), 0 without them.
  int32_t CompanyNumber() const override;
  // Ends the last item's progress text, writes edate and the final status ("0", "2" or "3")
  // and releases the status lock. Failures are reported; the final status may then be missing.
  // Does nothing when this run never held the status lock: the file is another run's.
  void FinishStatus();
  // baseDir + "sql/" + progName + "/" + name + ".sql"; valid until the next call.
  const char* GetSqlPath(const char* name);
  // out = the settings' file directory (dbdirfile), the company number and "/".
  void GetCompanyFileDir(LxString& out);
  // Appends to path the bucket directory of id (withBucket and maxdir not 0) and id + "/".
  void AppendIdDir(LxString& path, const char* id, bool withBucket);
  // The argument at index, or null when there is none.
  const char* GetArg(int index) const;
  // Moves the settings' pending trace text into the trace log.
  void FlushPendingTrace();
  // Whether the run ends with the status "2": no error, but an item or the run warned.
  bool EndsWithWarnings() const;
  // Installs a set of progress texts (the set must outlive the context).
  void SetTextSet(const ProgressTexts& set);
  // The status key prefix of the current item ("img_", ...; "" for none).
  virtual const char* GetTargetPrefix();

  LxString baseDir;       // tool base directory, ending in "/"
  LxString productDir;    // product directory, ending in "/"
  LxString fileDir;       // the product's file directory
  LxString dataDir;       // the product's data directory
  LxString settingsDir;   // directory of the product settings, ending in "/"
  int32_t commitInterval = 0;  // records between two commits of an entry; 0 = never
  int32_t resultCode = 0;      // the run's result: the last non-zero code reported, or as set
  std::unique_ptr<CqDBConnection> productDb;  // product database connection, or null
  std::unique_ptr<CqDBConnection> entDb;      // second connection to the same database, or null
  int32_t firstWarning = 0;    // the code of the first finished item that ended with 1
  int argCount = 0;            // arguments including the program name
  const char* const* argVector = nullptr;  // the command line (the caller's)
  ConvRunLogs logs;                        // the main and trace logs and the console lines
  char progName[kProgNameSize] = {};       // "backup" or "restore"
  char lastPrefix[kPrefixSize] = {};       // remembered display prefix of ShowProgress
  ConvProgressText progressText;          // the progress texts and the item's summary
  ConvStatusFile statusFile;  // the status file: its entries, path and lock
  LxString sqlPath;        // result of the last GetSqlPath
  bool newItem = false;         // the next progress text starts a new status line
  bool itemStarted = false;     // an item has been started in this run
  bool mainRunStarted = false;  // the batch's main run has begun
  LxString caption;             // caption of the current item
  const char* itemKeyPrefix = "";  // key prefix of the current item
  LxString dbHost, dbPort, dbUser, dbName;      // productDb's connection values but the password
  LxString entHost, entPort, entUser, entName;  // entDb's connection values but the password
  LxString sqlTraceDir;  // directory of the SQL trace files; empty = no SQL trace
  std::shared_ptr<BackupDir> backup;  // the run's backup directory once opened (BackupOf), with its lock
  int progressWriteMillis = 100;  // least time between two writes of record progress (kind 4)
  LxProgressTicker progressLines;  // when a long entry writes its next progress line
  struct DeferredProgress {
    bool held = false;  // record progress came while its write was not due
    int total = 0;
    int done = 0;
  } deferredProgress_;
  struct EntryWork {
    int total = -1;  // records of the running entry, -1 while it has shown none
    int done = 0;    // records done
    std::atomic<int64_t> files{0};  // files and links copied
  } entryWork_;
  // Writes the running entry's progress line when it is due.
  void WriteProgressLine();

 protected:
  // The connections' passwords (SetupArgs sets them, OpenDatabases hands them over).
  LxString dbPassword, entPassword;

  // How UpdateStatus writes the status file.
  enum class StatusWrite {
    kNow,       // at once, keeping the lock
    kRelease,   // at once, once, flushed to disk, releasing the lock (the closing write)
  };
  // The one place where the status list changes and the status file is written, in this
  // order (after the record progress that ShowProgress held back, if any, has taken its
  // place in the list):
  //  1. progress (when not null) becomes the last line dispmsg=progress, replacing the last
  //     line when that is this item's dispmsg (newItem clear) - the file's last line is always
  //     the newest progress text;
  //  2. "<GetTargetPrefix>dispmsg" = progress (with a progress and an item prefix), then each
  //     of pairs, replaces the value of every entry of its name or, when there is none, is
  //     inserted just before the last line when that is a dispmsg (which so stays last), and
  //     appended otherwise;
  //  3. the file is written from the list (ConvStatusFile::Write).
  // Returns 0 or the code of the failed list change or write. A failure is written to the
  // trace log but never counted in resultCode: a caller whose step depends on the write
  // reports the code itself.
  [[nodiscard]] Result UpdateStatus(const char* progress, const NameValue* pairs, int count,
                                    StatusWrite write);
  // Reports as Report does, without counting the code in resultCode: for failures whose
  // result the run ignores or whose caller reports them again.
  void ReportUncounted(Result code, const char* detail, const char* source, int line,
                       const char* format, ...) __attribute__((format(printf, 6, 7)));
  // The status time stamp: the zone date and time, 14 digits, "" when the clock fails.
  static void TimeStamp(char* out /* 15 bytes */);
  // Makes text the remembered display prefix of ShowProgress (cut to 255 bytes).
  void RememberPrefix(const char* text);

 private:
  // Steps 1 and 2 of UpdateStatus: 0 or the code of the failed list change.
  [[nodiscard]] Result ChangeStatusList(const char* progress, const NameValue* pairs, int count);
  // Puts the record progress that ShowProgress held back into the status list, unwritten.
  void ApplyDeferredProgress();
  // Writes the status file as write says (step 3 of UpdateStatus): 0 or the write's code
  // (reported with ReportStatusFailure).
  [[nodiscard]] Result WriteStatusFile(StatusWrite write);
  // Reports the failed status lock or write r with the status path as detail and errno, as
  // coming from line of this file, without counting it.
  void ReportStatusFailure(Result r, int line);
  // Moves pending trace text into the trace log before an error, then writes the report's
  // lines (ConvRunLogs::WriteReport).
  void WriteReport(Result code, const char* detail, const char* source, int line,
                   bool toMainLog, bool counted, const std::string& msg);
  int statusErrno_ = 0;       // errno of the last failed status write
};
