// CMSioObjApp: the product settings read from <settings dir>/data/app into one process-wide object, with its pending trace text and the message catalogs it owns; the process-wide settings access and the settings trace.
#pragma once

#include <memory>

#include "foundation/LxString.h"
#include "foundation/ResultCodes.h"
#include "framework/CMSioObj.h"

class CMSioObjLocalize;
class CMSioObjMsg;

class CMSioObjApp : public CMSioObj {
 public:
  // Deletes the message catalogs; clears the process-wide settings access when it points here.
  ~CMSioObjApp() override;
  // Keeps every name and value read as an entry and copies the known keys into their fields
  // (errlogfname may make its value the current log target). Returns 0; kSettingsEntryFailed
  // for a null name or an entry that cannot be stored (a settings trace line is written); or
  // kStringNoMemory when a key's text cannot be stored.
  [[nodiscard]] Result Add(const char* name, const char* value, char* section) override;
  // The data directory dbdirdata, where the settings file "app" lies.
  const char* GetDir() const override;
  // Deletes the process-wide settings object, which may be this one: the caller must not use
  // this object afterwards.
  virtual void DeleteSettings();
  // Creates a message catalog object (CMSioObjMsg) and keeps it, deleting the one kept before:
  // 0, or kSettingsEntryFailed when it cannot be created (the old one is then kept).
  [[nodiscard]] virtual Result CreateCatalog();
  // Deletes the catalog object of CreateCatalog, if any.
  virtual void DeleteCatalog();

  // Derives the directories from settingsDir (no trailing "/"): the settings root
  // settingsDir + "/", and below it data/, file/, page/ and wmldata/; then reads the settings
  // file root + "data/app" without a lock file. Returns 0 (also when the file is missing:
  // the defaults stay); kSettingsNone for a null settingsDir; kStringNoMemory when a directory
  // cannot be stored; kSettingsUnreadable when the file cannot be read or reading it stopped
  // (what was read before stays, and a line "[CMSioObjApp:<line>] [<settingsDir>]
  // iret=[<code>] errno[<errno>]" goes to the pending trace text).
  [[nodiscard]] Result Load(const char* settingsDir);

  // The current localized catalog, created when there is none yet and create is set; null
  // when there is none or it cannot be created.
  CMSioObjLocalize* Localize(bool create);
  // The catalog object of CreateCatalog, or null.
  CMSioObjMsg* Catalog() const { return catalog_.get(); }

  // Settings values (the defaults until a settings file sets them).
  const char* ErrLogFName() const { return errLogFName_.Text(); }
  const char* TraceFName() const { return traceFName_.Text(); }
  const char* LockLog() const { return lockLog_.Text(); }
  const char* TimeLog() const { return timeLog_.Text(); }
  const char* DocRoot() const { return docRoot_.Text(); }
  const char* Dbs() const { return dbs_.Text(); }
  const char* DbUser() const { return dbUser_.Text(); }
  // The database password; it is never written to a log or trace.
  const char* DbPwd() const { return dbPwd_.Text(); }
  const char* DbName() const { return dbName_.Text(); }
  const char* DbDirData() const { return dbDirData_.Text(); }
  const char* DbDirFile() const { return dbDirFile_.Text(); }
  const char* DbDirMailData() const { return dbDirMailData_.Text(); }
  bool SqlTrace() const { return sqlTrace_; }
  bool DbPooled() const { return dbPooled_; }
  int DbTimeout() const { return dbTimeout_; }
  int TempDelDay() const { return tempDelDay_; }
  int RetryCnt() const { return retryCnt_; }
  int RetryTim() const { return retryTim_; }
  // The company number.
  int Cid() const { return cid_; }
  // Ids per bucket directory (0: no bucket directories).
  int MaxDir() const { return maxDir_; }
  int MaxDispCount() const { return maxDispCount_; }
  int DelUser() const { return delUser_; }
  int MaxFetchCount() const { return maxFetchCount_; }

  // Values without a key.
  const char* Locale() const { return locale_.Text(); }
  // The settings directory + "/" ("" until Load).
  const char* SettingsRoot() const { return settingsRoot_.Text(); }
  // The settings file that Load read or looked for: the settings root + "data/app" ("" until
  // Load), whatever dbdirdata the file itself names.
  const char* ReadPath() const { return readPath_.Text(); }
  // True when Load found a file at ReadPath (also one it could not read).
  bool FileFound() const { return fileFound_; }
  const char* PageDir() const { return pageDir_.Text(); }
  // docroot + "images/".
  const char* ImageRoot() const { return imageRoot_.Text(); }
  const char* SecondResourceRoot() const { return secondResourceRoot_.Text(); }

  // The settings object's own trace lines, hex-encoded, waiting to be moved into the trace log.
  const char* PendingTrace() const { return pendingTrace_.Text(); }
  // Empties it, once the lines are in the trace log.
  void ClearPendingTrace() { pendingTrace_.Clear(); }
  // Appends text encoded as a trace-log line, then a line feed, to the pending trace text:
  // 0, or kStringNoMemory (the pending text stays as it was).
  [[nodiscard]] Result AppendPendingTrace(const char* text);

 private:
  friend Result CreateSettings();
  CMSioObjApp();
  // Stores the default texts: 0 or kStringNoMemory.
  [[nodiscard]] Result SetDefaults();
  // Applies the effect of one key: 0 or kStringNoMemory.
  [[nodiscard]] Result SetKey(const char* name, const char* value);

  LxString errLogFName_;
  LxString traceFName_;
  LxString lockLog_;
  LxString timeLog_;
  LxString docRoot_;
  LxString dbs_;
  LxString dbUser_;
  LxString dbPwd_;
  LxString dbName_;
  LxString dbDirData_;
  LxString dbDirFile_;
  LxString dbDirMailData_;
  bool sqlTrace_ = false;
  bool dbPooled_ = false;
  int dbTimeout_ = -1;
  int tempDelDay_ = 3;
  int retryCnt_ = 5;
  int retryTim_ = 10;
  int cid_ = 1;
  int maxDir_ = 1000;
  int maxDispCount_ = 500;
  int delUser_ = 100;
  int maxFetchCount_ = 5000;

  LxString locale_;
  LxString settingsRoot_;
  LxString readPath_;
  bool fileFound_ = false;
  LxString pageDir_;
  LxString imageRoot_;
  LxString secondResourceRoot_;
  LxString pendingTrace_;

  std::unique_ptr<CMSioObjLocalize> localize_;
  std::unique_ptr<CMSioObjMsg> catalog_;
};

// The current settings object, or null when there is none.
CMSioObjApp* CurrentSettings();
// Creates the settings object with every default when none exists (an existing one is kept):
// 0, or kNoMemory when it cannot be created (there is then none).
[[nodiscard]] Result CreateSettings();
// Deletes the current settings object with its catalogs and pending trace text, if any; the
// settings access answers null afterwards.
void DeleteSettings();

// Formats a message (cut at 7,999 bytes) and appends it to the pending trace text of the
// current settings, encoded like a trace-log line and followed by a line feed: 0,
// kSettingsNone when there are no settings, kStringNoMemory. A failed trace changes nothing
// else, so callers may ignore the code.
Result SettingsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends text to out encoded as a trace-log line is: every byte but line feed and carriage
// return as two lower-case hexadecimal digits, line feeds kept, carriage returns dropped.
// Returns 0, or kStringNoMemory (out keeps its old content).
[[nodiscard]] Result AppendTraceEncoded(LxString& out, const char* text);
