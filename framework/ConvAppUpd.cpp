// ConvAppUpd: the update-tool layer of the application context.
#include "framework/ConvAppUpd.h"

#include <cerrno>
#include <cstring>

#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "platform/FileSystem.h"

namespace {

// dir = value followed by "/" unless value is empty or already ends in "/" or "\".
Result SetDir(LxString& dir, const char* value) {
  Result r = dir.Set(value);
  // The separator is appended only after a successful Set, so a failed copy keeps its own code.
  return r == rc::kOk ? dir.Append(SeparatorAfter(value)) : r;
}

}  // namespace

ConvAppUpd::ConvAppUpd(const char* progName, int argCount, const char* const* argVector)
    : ConvApp(progName, argCount, argVector) {
  SetTextSet(kProgressTextsUpdate);
}

void ConvAppUpd::Close() {
  // Results go out before the base class closes: a failed write is reported while the logs are
  // still in use and before the final status is written.
  if (!resultPath.IsEmpty()) (void)WriteResults();
  ConvApp::Close();
}

bool ConvAppUpd::IsCreateMode() { return true; }

void ConvAppUpd::SetupArgs() {
  auto arg = [this](int index) {
    const char* value = GetArg(index);
    return value != nullptr ? value : "";
  };
  // Reset first, so that a failure reported at the end of this method stays the run's result.
  resultCode = rc::kOk;
  commitInterval = 1;
  Result r = rc::kOk;
  // Keeps the first failure only. The argument is evaluated before the call, so later fields are
  // still set after one has failed.
  auto keep = [&r](Result next) {
    if (r == rc::kOk) r = next;
  };
  keep(SetDir(baseDir, arg(1)));
  keep(SetDir(settingsDir, arg(2)));
  keep(SetDir(productDir, arg(2)));
  keep(dbHost.Set(arg(3)));
  keep(entHost.Set(arg(3)));
  keep(dbPort.Set(arg(4)));
  keep(entPort.Set(arg(4)));
  keep(dbUser.Set(arg(5)));
  keep(entUser.Set(arg(5)));
  keep(dbPassword.Set(arg(6)));
  keep(entPassword.Set(arg(6)));
  keep(dbName.Set(arg(7)));
  keep(entName.Set(arg(7)));
  keep(sqlTraceDir.Set(arg(8)));
  keep(resultPath.Set(arg(9)));
  if (r != rc::kOk) ARC_REPORT(this, r, nullptr, false, nullptr);
}

Result ConvAppUpd::SetupDataPaths() {
  CMSioObjApp* settings = CurrentSettings();
  Result r = fileDir.Set(settings != nullptr ? settings->DbDirFile() : "");
  if (r == rc::kOk) r = dataDir.Set(settings != nullptr ? settings->DbDirData() : "");
  return r;
}

Result ConvAppUpd::SetStatusValues(const NameValue* pairs, int count) {
  // A null progress leaves the dispmsg entries alone; kNow keeps the status lock held.
  return UpdateStatus(nullptr, pairs, count, StatusWrite::kNow);
}

void ConvAppUpd::SetTargetStatus(const char* status, bool setStart, bool setEnd) {
  const char* itemPrefix = GetTargetPrefix();
  char stamp[15];
  // One stamp serves both keys, so a start and end set together are equal.
  TimeStamp(stamp);
  LxString statusKey;
  LxString startKey;
  LxString endKey;
  // With the prefix "img_" the key is "img_status"; with "" it is plain "status". The three
  // strings must live until SetStatusValues returns, because pairs holds only pointers to their
  // text.
  statusKey.Format("%sstatus", itemPrefix);
  startKey.Format("%ssdate", itemPrefix);
  endKey.Format("%sedate", itemPrefix);
  NameValue pairs[3];
  int count = 0;
  if (status != nullptr) pairs[count++] = {statusKey.Text(), status};
  if (setStart) pairs[count++] = {startKey.Text(), stamp};
  if (setEnd) pairs[count++] = {endKey.Text(), stamp};
  if (count > 0) (void)SetStatusValues(pairs, count);
}

Result ConvAppUpd::RecordResult(const char* value, const char* name) {
  if (value == nullptr || value[0] == '\0' || resultPath.IsEmpty()) return rc::kOk;
  Result r = resultList.Add(name != nullptr ? name : "", value, nullptr);
  if (r != rc::kOk) ARC_REPORT(this, r, nullptr, false, nullptr);
  return r;
}

Result ConvAppUpd::FindResult(const char* path, const char** value, const char* name) {
  if (path == nullptr || path[0] == '\0' || value == nullptr) {
    ARC_REPORT(this, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  *value = nullptr;
  char readFrom[kLxPathSize] = {};
  (void)resultList.GetFileName(readFrom);
  // The list's file name tells which file was read last. The same path continues from resultIndex
  // without reading the file again.
  if (strcmp(readFrom, path) != 0) {
    // resultList also holds what RecordResult added, so reading another path drops those entries.
    resultList.Clear();
    resultIndex = 0;
    Result r = resultList.SetFileName(path, nullptr);
    LxFileIO io;
    if (r == rc::kOk) r = io.Read(&resultList, false);
    if (r != rc::kOk) {
      // Saved before the list calls below, which may change errno.
      int error = errno;
      // Nothing counts as read, so that the next call reads the file again.
      resultList.Clear();
      (void)resultList.SetFileName("", nullptr);
      if (r == rc::kFileIoNotFound) return rc::kWarning;
      ARC_REPORT(this, r, path, true, kTextResultReadFailed, platform::ShownPath(path).c_str(), error);
      return r;
    }
  }
  const char* wanted = name != nullptr ? name : "";
  const char* entryName = nullptr;
  const char* entryValue = nullptr;
  while (resultList.GetAt(resultIndex, &entryName, &entryValue, nullptr) == rc::kOk) {
    // Advanced before the comparison, so entries of other names are passed for good. With entries
    // a, b, a, asking for b leaves the index at 2, and asking for a then gives the third entry,
    // not the first.
    ++resultIndex;
    if (entryName != nullptr && strcmp(entryName, wanted) == 0) {
      *value = entryValue;
      return rc::kOk;
    }
  }
  return rc::kWarning;
}

Result ConvAppUpd::WriteResults() {
  // With nothing recorded, a file already at resultPath stays untouched.
  if (resultList.Count() == 0) return rc::kOk;
  Result r = resultList.SetFileName(resultPath.Text(), nullptr);
  LxFileIO io;
  if (r == rc::kOk) r = io.Write(&resultList, false);
  if (r != rc::kOk) {
    int error = errno;
    ARC_REPORT(this, r, resultPath.Text(), true, kTextResultWriteFailed, platform::ShownPath(resultPath.Text()).c_str(), error);
  }
  return r;
}
