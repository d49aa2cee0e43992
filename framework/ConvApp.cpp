// ConvApp: the application context of a run.
#include "framework/ConvApp.h"

#include <cerrno>
#include <cstddef>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "db/CqDBConnection_PQ.h"
#include "foundation/LxDir.h"
#include "foundation/LxSjis.h"
#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvTermination.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

ConvApp::ConvApp(const char* name, int count, const char* const* vector)
    : argCount(count), argVector(vector) {
  snprintf(progName, sizeof progName, "%s", name == nullptr ? "" : name);
  logs.SetConsoleName(GetArg(0), progName);
  SetTextSet(kProgressTextsDefault);
}

ConvApp::~ConvApp() { ConvTermination::Disarm(*this); }

void ConvApp::SetTextSet(const ProgressTexts& set) {
  ApplyDeferredProgress();
  progressText.Install(set);
}

Result ConvApp::Open(const char* text) {
  SetupArgs();
  SetupLogs();
  // The settings directory without its trailing "/".
  const size_t length = strlen(settingsDir.Text());
  LxString settings;
  Result r = settings.SetN(settingsDir.Text(), length > 0 ? length - 1 : 0);
  if (r == rc::kOk && text != nullptr) r = caption.Set(text);
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  r = OpenStatus();
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  // A settings file that is missing or cannot be read leaves the defaults in force.
  if (CreateSettings() == rc::kOk) (void)CurrentSettings()->Load(settings.Text());
  r = SetupDataPaths();
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  r = OpenDatabases();
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

void ConvApp::Close() {
  // A failure recorded for the next report (the step file's) reaches the trace log even when
  // no report came after it.
  FlushPendingTrace();
  CloseDatabases();
  FinishStatus();
  DeleteSettings();
}

void ConvApp::BeginItem(const char* text, bool start) { BeginItem(ConvItem{text, ""}, start); }

void ConvApp::BeginItem(const ConvItem& item, bool start) {
  const char* text = item.caption;
  ApplyDeferredProgress();
  if (start) {
    if (itemStarted && (resultCode == rc::kOk || resultCode == rc::kWarning)) {
      if (IsCreateMode()) (void)ShowProgress("", kItemEnd, 0, 0);
      if (firstWarning == 0) firstWarning = resultCode;
      resultCode = rc::kOk;
    }
    newItem = true;
  }
  if (text != nullptr && text[0] != '\0') {
    Result r = caption.Set(text);
    if (r != rc::kOk) ARC_REPORT(this, r, nullptr, false, nullptr);
    itemKeyPrefix = item.keyPrefix;
    if (start) (void)ShowProgress("", kItemStart, 0, 0);
  }
  if (start) {
    itemStarted = true;
    progressText.ClearSummary();
  }
}

Result ConvApp::ShowProgress(const char* prefix, int kind, int a, int b) {
  if (kind == kWorkStart) {
    progressLines.Start();
    entryWork_.total = -1;
    entryWork_.done = 0;
    entryWork_.files = 0;
  } else if (kind == kWorkProgress) {
    entryWork_.total = a;
    entryWork_.done = b;
    WriteProgressLine();
  }
  // Record progress that is not due for a write keeps only its numbers: its text is made
  // when the status list is next written or changed (ApplyDeferredProgress). Any other
  // progress text replaces it.
  if (kind == kWorkProgress && prefix == nullptr &&
      std::chrono::steady_clock::now() - statusFile.LastWrite() < std::chrono::milliseconds(progressWriteMillis)) {
    deferredProgress_ = {true, a, b};
    return rc::kOk;
  }
  deferredProgress_.held = false;
  if (prefix != nullptr && prefix[0] != '\0') RememberPrefix(prefix);
  const char* shown = prefix == nullptr || prefix[0] != '\0' ? lastPrefix : "";
  char* utf8 = progressText.Text(shown, kind, a, b, caption.Text());
  const char* shownText = utf8 != nullptr ? utf8 : "";
  const Result r = UpdateStatus(shownText, nullptr, 0, StatusWrite::kNow);
  if (r == rc::kOk && kind != kWorkProgress) ARC_REPORT(this, 0, nullptr, true, "%s", shownText);
  free(utf8);
  return r;
}

void ConvApp::Copied() {
  ++entryWork_.files;
  if (LxOutputHeldIn() == nullptr) WriteProgressLine();
}

void ConvApp::WriteProgressLine() {
  if (!progressLines.Due()) return;
  const std::string line = ConvProgressText::EntryLine(lastPrefix, entryWork_.total, entryWork_.done, entryWork_.files);
  ARC_REPORT(this, 0, nullptr, true, "%s", line.c_str());
}

void ConvApp::ApplyDeferredProgress() {
  if (!deferredProgress_.held) return;
  deferredProgress_.held = false;
  char* utf8 = progressText.Text(lastPrefix, kWorkProgress, deferredProgress_.total, deferredProgress_.done,
                                 caption.Text());
  const Result r = ChangeStatusList(utf8 != nullptr ? utf8 : "", nullptr, 0);
  free(utf8);
  if (r != rc::kOk) ReportUncounted(r, nullptr, __FILE__, __LINE__, nullptr);
}

void ConvApp::RememberPrefix(const char* text) {
  ApplyDeferredProgress();
  snprintf(lastPrefix, sizeof lastPrefix, "%s", text);
}

void ConvApp::FlushProgress() {
  if (!deferredProgress_.held) return;
  ApplyDeferredProgress();
  (void)WriteStatusFile(StatusWrite::kNow);
}

bool ConvApp::IsCreateMode() {
  const char* mode = GetArg(3);
  return mode != nullptr && strcmp(mode, "create") == 0;
}

void ConvApp::GetFileDir(LxString& out) {
  CMSioObjApp* settings = CurrentSettings();
  const char* dir = fileDir.Text();
  out.Format("%s%s%d/", dir, SeparatorAfter(dir), settings != nullptr ? settings->Cid() : 0);
}

void ConvApp::GetCompanyFileDir(LxString& out) {
  CMSioObjApp* settings = CurrentSettings();
  const char* dir = settings != nullptr ? settings->DbDirFile() : "";
  out.Format("%s%s%d/", dir, SeparatorAfter(dir), settings != nullptr ? settings->Cid() : 0);
}

void ConvApp::AppendIdDir(LxString& path, const char* id, bool withBucket) {
  const char* text = id == nullptr ? "" : id;
  CMSioObjApp* settings = CurrentSettings();
  int maxDir = settings != nullptr ? settings->MaxDir() : 0;
  char bucket[32] = {};
  if (withBucket && maxDir != 0) {
    // Runs once or twice per row of a thumbnail removal: no formatting call.
    char* end = std::to_chars(bucket, bucket + sizeof bucket - 2, static_cast<long long>(atoi(text)) / maxDir + 1).ptr;
    end[0] = '/';
    end[1] = '\0';
  }
  Result r = path.Append(bucket);
  if (r == rc::kOk) r = path.Append(text);
  if (r == rc::kOk) r = path.Append("/");
  if (r != rc::kOk) ARC_REPORT(this, r, nullptr, false, nullptr);
}

void ConvApp::GetUserDir(LxString& path, const char* id) {
  Result r = path.Append("user/");
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return;
  }
  AppendIdDir(path, id, true);
}

void ConvApp::GetIdDir(LxString& path, const char* id) { AppendIdDir(path, id, true); }

int ConvApp::IsContinuable(int errorNumber, int abortCode) {
  return platform::IsFileLocalError(errorNumber) ? rc::kWarning : abortCode;
}

void ConvApp::SetupArgs() { resultCode = rc::kOk; }

void ConvApp::SetupLogs() {
  if (argVector == nullptr) return;
  const bool withMain = IsCreateMode();
  logs.Name(baseDir.Text(), progName, withMain ? "" : "_clean", withMain);
}

void ConvApp::TimeStamp(char* out) {
  char date[9] = {};
  char time[7] = {};
  if (GetZoneDateTime(date, time) == rc::kOk) {
    snprintf(out, 15, "%s%s", date, time);
  } else {
    out[0] = '\0';
  }
}

int32_t ConvApp::CompanyNumber() const {
  const CMSioObjApp* settings = CurrentSettings();
  return settings != nullptr ? settings->Cid() : 0;
}

const char* ConvApp::GetTargetPrefix() { return itemKeyPrefix; }

Result ConvApp::UpdateStatus(const char* progress, const NameValue* pairs, int count,
                             StatusWrite write) {
  ApplyDeferredProgress();
  const Result r = ChangeStatusList(progress, pairs, count);
  if (r != rc::kOk) {
    ReportUncounted(r, nullptr, __FILE__, __LINE__, nullptr);
    return r;
  }
  return WriteStatusFile(write);
}

Result ConvApp::ChangeStatusList(const char* progress, const NameValue* pairs, int count) {
  Result r = rc::kOk;
  if (progress != nullptr) {
    if (newItem) {
      newItem = false;
    } else {
      // Only the item's previous progress line is replaced; before the first item the list
      // ends with the opening entries, which stay.
      const char* lastName = nullptr;
      const char* lastValue = nullptr;
      if (statusFile.list.Last(&lastName, &lastValue) == rc::kOk && lastName != nullptr &&
          strcmp(lastName, "dispmsg") == 0) {
        r = statusFile.list.RemoveLast();
      }
    }
    if (r == rc::kOk) r = statusFile.list.Add("dispmsg", progress, nullptr);
  }

  // New keys go before the newest progress text, so that it stays the last line.
  const char* lastName = nullptr;
  const char* lastValue = nullptr;
  const bool progressLast = statusFile.list.Last(&lastName, &lastValue) == rc::kOk &&
                            lastName != nullptr && strcmp(lastName, "dispmsg") == 0;
  auto put = [&](const char* name, const char* value) {
    return progressLast ? statusFile.list.PutBeforeLast(name, value) : statusFile.list.Put(name, value);
  };
  const char* itemPrefix = GetTargetPrefix();
  if (r == rc::kOk && progress != nullptr && itemPrefix[0] != '\0') {
    LxString itemKey;
    itemKey.Format("%sdispmsg", itemPrefix);
    r = itemKey.IsEmpty() ? rc::kStringNoMemory : put(itemKey.Text(), progress);
  }
  for (int i = 0; r == rc::kOk && i < count; ++i) r = put(pairs[i].name, pairs[i].value);
  return r;
}

Result ConvApp::WriteStatusFile(StatusWrite write) {
  const Result r = statusFile.Write(write == StatusWrite::kRelease ? ConvStatusFile::Mode::kRelease
                                                                : ConvStatusFile::Mode::kKeepLock);
  if (r != rc::kOk) {
    statusErrno_ = errno;
    ReportStatusFailure(r, __LINE__);
  }
  return r;
}

void ConvApp::ReportStatusFailure(Result r, int line) {
  const int error = errno;
  char path[kLxPathSize] = {};
  (void)statusFile.list.GetFileName(path);
  ReportUncounted(r, path, __FILE__, line, "errno[%d]", error);
}

Result ConvApp::OpenStatus() {
  const char* base = baseDir.Text();
  const bool create = IsCreateMode();
  const std::string ownPath = Formatted("%sconv/%s%s.sts", base, progName, create ? "" : "_clean");
  char otherPath[kLxPathSize + 64];
  snprintf(otherPath, sizeof otherPath, "%sconv/%s%s.sts", base, progName, create ? "_clean" : "");

  Result r = statusFile.list.SetFileName(ownPath.c_str(), nullptr);
  if (r != rc::kOk) {
    logs.NoteFailure(Formatted(kConsoleStatusUnusable, platform::ShownPath(ownPath).c_str()), kConsolePathTooLong);
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  char stamp[15];
  TimeStamp(stamp);
  // Until this run holds the status lock, the status file and the logs may be another run's:
  // a run refused by the lock rotates nothing and writes no status.
  r = statusFile.Lock();
  if (r != rc::kOk) {
    logs.NoteFailure(Formatted(r == rc::kFileIoLockBusy ? kConsoleStatusLocked : kConsoleStatusUnusable,
                          platform::ShownPath(ownPath).c_str()),
                r == rc::kFileIoLockBusy ? "" : strerror(errno));
    ReportStatusFailure(r, __LINE__);
    return r;
  }
  logs.Rotate();
  const NameValue opening[] = {{"status", "1"}, {"sdate", stamp}, {"edate", ""}};
  r = UpdateStatus(nullptr, opening, 3, StatusWrite::kNow);
  if (r != rc::kOk) {
    logs.NoteFailure(Formatted(kConsoleStatusUnusable, platform::ShownPath(ownPath).c_str()), strerror(statusErrno_));
    return r;
  }
  // From here on a termination signal closes this status file as a failed run.
  ConvTermination::Arm(*this);

  // The other mode, and the other program on the same tool base, run when their status lock
  // is held: one look each, no wait, no lock taken. This run holds its own lock already, so
  // of two runs that start at once at least one sees the other.
  if (ConvStatusFile::LockHeldElsewhere(otherPath)) {
    ARC_REPORT(this, rc::kFileIoLockTestBusy, nullptr, true,
               create ? kTextCleanModeRunning : kTextCreateModeRunning);
    logs.NoteFailure(Formatted(kConsoleOtherModeRunning, create ? "clean" : "create"), nullptr);
    return rc::kFileIoLockTestBusy;
  }
  const char* otherProgram = OtherProgram();
  if (otherProgram != nullptr) {
    snprintf(otherPath, sizeof otherPath, "%sconv/%s%s.sts", base, otherProgram, create ? "" : "_clean");
    if (ConvStatusFile::LockHeldElsewhere(otherPath)) {
      ARC_REPORT(this, rc::kFileIoLockTestBusy, otherPath, true, kTextOtherProgramRunning, otherProgram);
      logs.NoteFailure(Formatted(kConsoleOtherProgramRunning, otherProgram), nullptr);
      return rc::kFileIoLockTestBusy;
    }
  }
  BeginItem(nullptr, true);
  return rc::kOk;
}

const char* ConvApp::OtherProgram() { return nullptr; }

void ConvApp::FinishStatus() {
  // Without the lock the status file belongs to the run that holds it (or to none).
  if (!statusFile.Locked()) return;
  if (IsCreateMode()) {
    bool ended = resultCode >= rc::kOk && resultCode <= 3;
    (void)ShowProgress("", ended ? kItemEnd : kAborted, 0, 0);
  }
  char stamp[15];
  TimeStamp(stamp);
  const char* status = "0";
  if (resultCode != rc::kOk && resultCode != rc::kWarning) {
    status = "3";
  } else if (EndsWithWarnings()) {
    status = "2";
  }
  const NameValue closing[] = {{"edate", stamp}, {"status", status}};
  (void)UpdateStatus(nullptr, closing, 2, StatusWrite::kRelease);
  ConvTermination::Disarm(*this);
}

Result ConvApp::SetupDataPaths() { return rc::kOk; }

Result ConvApp::CreateDatabases() {
  entDb.reset();
  productDb.reset();
  productDb.reset(new (std::nothrow) CqDBConnection_PQ);
  entDb.reset(new (std::nothrow) CqDBConnection_PQ);
  if (productDb == nullptr || entDb == nullptr) {
    int error = errno;
    ARC_REPORT(this, rc::kNoMemory, nullptr, false, "errno=[%d]", error);
    return rc::kNoMemory;
  }
  return rc::kOk;
}

Result ConvApp::OpenDatabases() {
  // The database clients - these connections and the tools that run later - take nothing
  // from the environment that started the program: every PG variable (a service file, a
  // password, a host, options, a client encoding ...) would steer them. They get their
  // connection values from the command line and always talk UTF-8.
  if (platform::RemoveEnvironmentWithPrefix("PG") != 0 ||
      platform::SetEnvironment("PGCLIENTENCODING", "UTF8") != 0) {
    ARC_REPORT(this, rc::kDbOpenFailed, nullptr, true, kTextDbEnvironmentFailed, errno);
    return rc::kDbOpenFailed;
  }
  Result r = CreateDatabases();
  if (r != rc::kOk) {
    ARC_REPORT(this, r, nullptr, false, nullptr);
    return r;
  }
  struct Target {
    CqDBConnection* db;
    const LxString *host, *port, *user, *password, *name;
  };
  const Target targets[] = {
      {entDb.get(), &entHost, &entPort, &entUser, &entPassword, &entName},
      {productDb.get(), &dbHost, &dbPort, &dbUser, &dbPassword, &dbName},
  };
  for (const Target& t : targets) {
    t.db->SetPort(t.port->Text());
    r = t.db->Open(t.user->Text(), t.password->Text(), t.host->Text(), t.name->Text(), -1);
    if (r != rc::kOk) {
      // It stops the run: the server's message goes to the main log too.
      ARC_REPORT(this, r, nullptr, true, kTextDbOpenFailed, t.db->GetLastErrorCode(),
                 t.db->GetLastErrorMessage());
      logs.NoteFailure(kConsoleDbOpenFailed, t.db->GetLastErrorMessage());
      return r;
    }
  }

  // SQL traces are on only on the day that the trace directory's name holds.
  const char* dir = sqlTraceDir.Text();
  if (HoldsTodaysDate(dir)) {
    const char* slash = SeparatorAfter(dir);
    const char* suffix = IsCreateMode() ? "" : "_clean";
    int pid = platform::CurrentProcessId();
    LxString path;
    path.Format("%s%s%s%s%s_%d.log", dir, slash, "entDB_", progName, suffix, pid);
    entDb->SetTraceFile(path.Text());
    path.Format("%s%s%s%s%s_%d.log", dir, slash, "trvDB_", progName, suffix, pid);
    productDb->SetTraceFile(path.Text());
  }
  return rc::kOk;
}

void ConvApp::CloseDatabases() {
  if (entDb != nullptr) (void)entDb->Close();
  if (productDb != nullptr) (void)productDb->Close();
  entDb.reset();
  productDb.reset();
}

const char* ConvApp::GetArg(int index) const {
  if (argVector == nullptr || index < 0 || index >= argCount) return nullptr;
  return argVector[index];
}

const char* ConvApp::GetSqlPath(const char* name) {
  sqlPath.Format("%ssql/%s/%s.sql", baseDir.Text(), progName, name == nullptr ? "" : name);
  return sqlPath.Text();
}

void ConvApp::FlushPendingTrace() {
  CMSioObjApp* settings = CurrentSettings();
  if (settings == nullptr || settings->PendingTrace()[0] == '\0') return;
  logs.AppendTrace(settings->PendingTrace());
  settings->ClearPendingTrace();
}

namespace {

// Longest message of a report.
constexpr size_t kMessageMax = 7999;

// The message of a report: format converted to UTF-8, filled with values, cut at kMessageMax.
std::string ReportMessage(const char* format, va_list values) {
  std::string msg;
  if (format == nullptr) return msg;
  char* utf8Format = SjisToUtf8(format);
  if (utf8Format != nullptr) msg = FormatCut(utf8Format, values, kMessageMax);
  free(utf8Format);
  return msg;
}

}  // namespace

void ConvApp::Report(Result code, const char* detail, const char* source, int line,
                     bool toMainLog, const char* format, ...) {
  if (code == 2 || code == 3) code = rc::kWarning;
  va_list values;
  va_start(values, format);
  const std::string msg = ReportMessage(format, values);
  va_end(values);
  auto write = [this, code, kept = std::string(detail != nullptr ? detail : ""), source, line, toMainLog, msg] {
    if (code != rc::kOk) resultCode = code;
    WriteReport(code, kept.c_str(), source, line, toMainLog, true, msg);
  };
  // On a thread that holds its output, written and counted when the holder gets to it.
  if (LxHeldOutput* held = LxOutputHeldIn()) {
    held->push_back(std::move(write));
    return;
  }
  write();
}

void ConvApp::ReportUncounted(Result code, const char* detail, const char* source, int line,
                              const char* format, ...) {
  va_list values;
  va_start(values, format);
  const std::string msg = ReportMessage(format, values);
  va_end(values);
  WriteReport(code, detail, source, line, false, false, msg);
}

void ConvApp::WriteReport(Result code, const char* detail, const char* source, int line,
                          bool toMainLog, bool counted, const std::string& msg) {
  if (code != rc::kOk) FlushPendingTrace();
  logs.WriteReport(code, detail, source, line, toMainLog, counted, msg);
}

bool ConvApp::EndsWithWarnings() const {
  return (resultCode == rc::kOk || resultCode == rc::kWarning) &&
         (firstWarning == rc::kWarning || resultCode == rc::kWarning);
}
