// ConvDBEntryRestoreThumb: deletes the thumbnail that a row names.
#include "restore/ConvDBEntryRestoreThumb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <utility>

#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

namespace {

// Size of the thumbnail name buffer and of the error text.
constexpr size_t kThumbNameSize = 2048;
constexpr size_t kErrorTextSize = 1024;

}  // namespace

ConvDBEntryRestoreThumb::ConvDBEntryRestoreThumb(ConvApp* context, CqDBConnection* connection)
    : ConvDBEntry(context, connection, context), context_(context) {
  keyMap["dispname"] = "";
}

Result ConvDBEntryRestoreThumb::WriteRecord(const char*, const ConvDBRecord& record) {
  LxString path;
  Result r = BuildThumbPath(record, path);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // The path is built on the company file directory; the deletion reaches it beneath that
  // directory's handle, opened once (a missing one means no thumbnail to delete).
  const char* company = CompanyPath();
  const size_t length = strlen(company);
  int error = 0;
  if (strncmp(path.Text(), company, length) != 0) {
    error = ELOOP;
  } else if (!companyDir_.IsOpen() && companyDir_.Open(company) != 0) {
    error = errno;
  } else if (RemoveBelow(companyDir_, path.Text() + length) != 0) {
    error = errno;
  }
  r = ReportRemoval(record, path.Text(), error);
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

namespace {

// A record packed into one block, so that handing a row to another thread costs one copy: for
// each column its kind, whether it has a value, then its name and value, each ended by a NUL.
std::string PackRecord(const ConvDBRecord& record) {
  std::string packed;
  for (const ConvDBColumn& column : record) {
    packed += static_cast<char>(column.kind);
    packed += column.value != nullptr ? '1' : '0';
    packed.append(column.name.c_str(), column.name.size() + 1);
    if (column.value != nullptr) packed.append(column.value.get(), strlen(column.value.get()) + 1);
  }
  return packed;
}

ConvDBRecord UnpackRecord(const std::string& packed) {
  ConvDBRecord record;
  for (const char* at = packed.data(); at < packed.data() + packed.size();) {
    const int kind = static_cast<unsigned char>(*at++);
    const bool hasValue = *at++ == '1';
    ConvDBColumn column{at, nullptr, kind};
    at += column.name.size() + 1;
    if (hasValue) {
      const size_t size = strlen(at) + 1;
      column.value.reset(new char[size]);
      memcpy(column.value.get(), at, size);
      at += size;
    }
    record.push_back(std::move(column));
  }
  return record;
}

}  // namespace

LxOrderedTasks::Task ConvDBEntryRestoreThumb::RemovalTask(const ConvDBRecord& record) {
  // Opened here, the directory's handle and path are only read on the tasks' threads.
  if (!companyDir_.IsOpen() && companyDir_.Open(CompanyPath()) != 0) return nullptr;
  return [this, packed = PackRecord(record)] { return WriteRecord(nullptr, UnpackRecord(packed)); };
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
  if (companyPath_.IsEmpty()) context_->GetCompanyFileDir(companyPath_);
  return companyPath_.Text();
}

Result ConvDBEntryRestoreThumb::StartThumbPath(LxString& path) { return path.Set(CompanyPath()); }

Result ConvDBEntryRestoreThumb::ReportRemoval(const ConvDBRecord& record, const char* path, int error) {
  const platform::FileError kind = platform::ClassifyFileError(error);
  if (error == 0 || kind == platform::FileError::Missing) return rc::kOk;
  if (kind == platform::FileError::Link) {
    ReportRecordMsg(record, rc::kWarning, __FILE__, __LINE__, true, kTextLinkOnPath, platform::ShownPath(path).c_str());
    return rc::kWarning;
  }
  char text[kErrorTextSize];
  snprintf(text, sizeof text, "%s", strerror(error));
  const int code = context_->IsContinuable(error, rc::kThumbDeleteStopped);
  if (code == rc::kWarning) {
    ReportRecordMsg(record, rc::kWarning, __FILE__, __LINE__, true, kTextThumbDeleteContinued, platform::ShownPath(path).c_str(), text);
    return rc::kWarning;
  }
  ReportRecordMsg(record, code, __FILE__, __LINE__, true, kTextThumbDeleteStopped, platform::ShownPath(path).c_str(), text);
  return code;
}

const char* ConvDBEntryRestoreThumb::ColumnText(const ConvDBRecord& record, const char* name) {
  const ConvDBColumn* column = FindColumn(record, name);
  return column != nullptr && column->value != nullptr ? column->value.get() : "";
}

Result ConvDBEntryRestoreThumb::CheckPathValues(const ConvDBRecord& record, std::initializer_list<PathValue> values) {
  for (const PathValue& value : values) {
    if (!IsSafePathName(value.value)) return SkipUnsafeValue(record, value.column, value.value);
  }
  return rc::kOk;
}

Result ConvDBEntryRestoreThumb::SkipUnsafeValue(const ConvDBRecord& record, const char* column, const char* value) {
  ReportRecordMsg(record, rc::kWarning, __FILE__, __LINE__, true, kTextUnsafePathSkipped, column, value);
  return rc::kWarning;
}
