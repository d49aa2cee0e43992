// ConvDBEntryRestoreThumb: deletes the thumbnail that a row names.
#include "restore/ConvDBEntryRestoreThumb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
  keyMap["dispname"] = "";
}

Result ConvDBEntryRestoreThumb::WriteRecord(const char*, const ConvDBRecord& record) {
  Result r = AddColumns("dmy", record);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  LxString path;
  r = BuildThumbPath(record, path);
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
  const std::string name = fileName != nullptr ? fileName : "";
  const size_t dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  const std::string stem = split ? name.substr(0, dot) : name;
  const std::string extension = split ? name.substr(dot) : "";
  char thumb[kThumbNameSize];
  snprintf(thumb, sizeof thumb, "%s%s%s", stem.c_str(), "_thum", extension.c_str());
  return path.Append(thumb);
}

Result ConvDBEntryRestoreThumb::RemoveThumb(const char* path) {
  LxString company;
  app->GetCompanyFileDir(company);
  // The company file directory is opened once; every thumbnail is then reached beneath it
  // (a missing directory leaves ENOENT: no thumbnail to delete).
  const size_t length = strlen(company.Text());
  int removed = -1;
  if (companyDir_.IsOpen() || companyDir_.Open(company.Text()) == 0) {
    removed = strncmp(path, company.Text(), length) == 0 ? RemoveBelow(companyDir_, path + length)
                                                         : (errno = ELOOP, -1);
  }
  if (removed != 0 && errno == ELOOP) {
    ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextLinkOnPath, path);
    return rc::kWarning;
  }
  if (removed == 0) return rc::kOk;
  const int error = errno;
  if (error == ENOENT) return rc::kOk;
  char text[kErrorTextSize];
  snprintf(text, sizeof text, "%s", strerror(error));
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
    if (!IsSafePathName(value.value)) return SkipUnsafeValue(value.column, value.value);
  }
  return rc::kOk;
}

Result ConvDBEntryRestoreThumb::SkipUnsafeValue(const char* column, const char* value) {
  ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextUnsafePathSkipped, column, value);
  return rc::kWarning;
}
