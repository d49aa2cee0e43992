// ConvDBEntryRestoreThumb: deletes the thumbnail that a row names.
#include "restore/ConvDBEntryRestoreThumb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"

namespace {

// Size of the thumbnail name buffer and of the error text.
constexpr size_t kThumbNameSize = 2048;
constexpr size_t kErrorTextSize = 1024;

}  // namespace

ConvDBEntryRestoreThumb::ConvDBEntryRestoreThumb(ConvApp* context, CqDBConnection* connection)
    : ConvDBEntry(context, connection) {
  // Subclass constructors run after this one and add their own keys to the same map.
  keyMap["dispname"] = "";
}

Result ConvDBEntryRestoreThumb::WriteRecord(const char*, const ConvDBRecord& record) {
  // The keys are taken before the path is built, so that a warning about an unusable value already
  // shows the keys of this row.
  TakeKeyValues(record);
  LxString path;
  Result r = BuildThumbPath(record, path);
  // A skipped row arrives here too, as kWarning, so RemoveThumb never sees an unfinished path.
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  r = RemoveThumb(path.Text());
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

Result ConvDBEntryRestoreThumb::AppendThumbName(const char* fileName, LxString& path) {
  const char* name = fileName != nullptr ? fileName : "";
  const size_t length = strlen(name);
  const char* dot = strrchr(name, '.');
  // The stem ends at the last dot: "photo.tar.gz" has a stem of 9 bytes and becomes
  // "photo.tar_thum.gz". Without a usable dot the stem is the whole name and the extension is
  // empty.
  const size_t stem = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : length;
  // stem, "_thum", extension, cut to the buffer as one formatted name would be.
  char thumb[kThumbNameSize];
  size_t used = 0;
  auto put = [&](const char* text, size_t size) {
    // One byte stays reserved for the terminator. After a stem of 2,045 bytes there is room for 2
    // more: "_t" is kept and the extension is dropped.
    const size_t room = sizeof thumb - 1 - used;
    const size_t taken = size < room ? size : room;
    memcpy(thumb + used, text, taken);
    used += taken;
  };
  put(name, stem);
  put("_thum", 5);
  put(name + stem, length - stem);
  thumb[used] = '\0';
  return path.Append(thumb);
}

const char* ConvDBEntryRestoreThumb::CompanyPath() {
  // An empty string marks the directory as not yet worked out. StartThumbPath and RemoveThumb both
  // use this text, which is what makes the prefix comparison in RemoveThumb match.
  if (companyPath_.IsEmpty()) app->GetCompanyFileDir(companyPath_);
  return companyPath_.Text();
}

Result ConvDBEntryRestoreThumb::StartThumbPath(LxString& path) { return path.Set(CompanyPath()); }

Result ConvDBEntryRestoreThumb::RemoveThumb(const char* path) {
  const char* company = CompanyPath();
  // The company file directory is opened once; every thumbnail is then reached beneath it
  // (a missing directory leaves ENOENT: no thumbnail to delete).
  const size_t length = strlen(company);
  int removed = -1;
  if (companyDir_.IsOpen() || companyDir_.Open(company) == 0) {
    // Only the part after the company directory is handed on, relative to the open directory. A
    // path that does not begin with that directory is given ELOOP, so it takes the same warning
    // branch as a link and nothing is deleted.
    removed = strncmp(path, company, length) == 0 ? RemoveBelow(companyDir_, path + length)
                                                  : (errno = ELOOP, -1);
  }
  if (removed != 0 && errno == ELOOP) {
    ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextLinkOnPath, path);
    return rc::kWarning;
  }
  if (removed == 0) return rc::kOk;
  // errno is saved at once because the calls below may change it.
  const int error = errno;
  if (error == ENOENT) return rc::kOk;
  char text[kErrorTextSize];
  snprintf(text, sizeof text, "%s", strerror(error));
  // IsContinuable decides between the two outcomes: kWarning lets the restore go on, and any other
  // code is reported and returned as it is.
  const int code = app->IsContinuable(error, rc::kThumbDeleteStopped);
  if (code == rc::kWarning) {
    ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextThumbDeleteContinued, path, text);
    return rc::kWarning;
  }
  ReportMsg(code, __FILE__, __LINE__, true, kTextThumbDeleteStopped, path, text);
  return code;
}

const char* ConvDBEntryRestoreThumb::ColumnText(const ConvDBRecord& record, const char* name) {
  const ConvDBColumn* column = FindColumn(record, name);
  return column != nullptr && column->value != nullptr ? column->value.get() : "";
}

Result ConvDBEntryRestoreThumb::CheckPathValues(std::initializer_list<PathValue> values) {
  for (const PathValue& value : values) {
    // The check stops at the first unusable value, so a row gives at most one such warning.
    if (!IsSafePathName(value.value)) return SkipUnsafeValue(value.column, value.value);
  }
  return rc::kOk;
}

Result ConvDBEntryRestoreThumb::SkipUnsafeValue(const char* column, const char* value) {
  ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextUnsafePathSkipped, column, value);
  return rc::kWarning;
}
