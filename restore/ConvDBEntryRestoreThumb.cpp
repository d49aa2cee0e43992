// ConvDBEntryRestoreThumb: deletes the thumbnail that a row names.
#include "restore/ConvDBEntryRestoreThumb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"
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
  TakeKeyValues(record);
  LxString path;
  Result r = BuildThumbPath(record, path);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // The path is built on the company file directory; the deletion reaches it beneath that
  // directory's handle.
  const char* company = CompanyPath();
  const size_t length = strlen(company);
  if (strncmp(path.Text(), company, length) != 0) {
    r = ReportRemoval(path.Text(), ELOOP);
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  try {
    queued_.push_back(Queued{path.Text(), keyMap});
    batch_.Add(path.Text() + length);
  } catch (const std::bad_alloc&) {
    if (queued_.size() > batch_.Size()) queued_.pop_back();
    ARC_REPORT(app, rc::kNoMemory, nullptr, true, kTextNoMemory);
    return rc::kNoMemory;
  }
  return rc::kOk;
}

Result ConvDBEntryRestoreThumb::RemoveQueued(int32_t& failedRows, bool all) {
  failedRows = 0;
  Result r = FinishBatch(failedRows);
  if (r == rc::kOk && !queued_.empty()) {
    // The company file directory is opened once; every thumbnail is then reached beneath it.
    // A directory that cannot be opened is the outcome of every queued deletion (a missing one
    // means no thumbnail to delete).
    if (companyDir_.IsOpen() || companyDir_.Open(CompanyPath()) == 0) {
      flying_.swap(queued_);
      batch_.Start(companyDir_);
      if (all) r = FinishBatch(failedRows);
    } else {
      const int error = errno;
      r = ReportBatch(queued_, [error](size_t) { return error; }, failedRows);
    }
  }
  // What is still gathered is dropped: it has been reported, or the restore stops.
  queued_.clear();
  batch_.Drop();
  return r;
}

Result ConvDBEntryRestoreThumb::FinishBatch(int32_t& failedRows) {
  if (batch_.Finish() == 0) return rc::kOk;
  const Result r = ReportBatch(flying_, [this](size_t i) { return batch_.Error(i); }, failedRows);
  flying_.clear();
  return r;
}

template <typename ErrorOf>
Result ConvDBEntryRestoreThumb::ReportBatch(const std::vector<Queued>& items, ErrorOf error,
                                            int32_t& failedRows) {
  const std::map<std::string, std::string> rowKeys = keyMap;
  Result outcome = rc::kOk;
  for (size_t i = 0; i < items.size() && outcome == rc::kOk; ++i) {
    const int itemError = error(i);
    if (itemError == 0) continue;
    keyMap = items[i].keys;
    const Result r = ReportRemoval(items[i].path.c_str(), itemError);
    if (r == rc::kOk) continue;
    ARC_REPORT(app, r, nullptr, false, nullptr);
    if (r == rc::kWarning)
      ++failedRows;
    else
      outcome = r;
  }
  keyMap = rowKeys;
  return outcome;
}

Result ConvDBEntryRestoreThumb::AppendThumbName(const char* fileName, LxString& path) {
  const char* name = fileName != nullptr ? fileName : "";
  const size_t length = strlen(name);
  const char* dot = strrchr(name, '.');
  const size_t stem = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : length;
  // stem, "_thum", extension, cut to the buffer as one formatted name would be.
  char thumb[kThumbNameSize];
  size_t used = 0;
  auto put = [&](const char* text, size_t size) {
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

Result ConvDBEntryRestoreThumb::ReportRemoval(const char* path, int error) {
  if (error == 0 || error == ENOENT) return rc::kOk;
  if (error == ELOOP) {
    ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextLinkOnPath, platform::ShownPath(path).c_str());
    return rc::kWarning;
  }
  char text[kErrorTextSize];
  snprintf(text, sizeof text, "%s", strerror(error));
  const int code = context_->IsContinuable(error, rc::kThumbDeleteStopped);
  if (code == rc::kWarning) {
    ReportMsg(rc::kWarning, __FILE__, __LINE__, true, kTextThumbDeleteContinued, platform::ShownPath(path).c_str(), text);
    return rc::kWarning;
  }
  ReportMsg(code, __FILE__, __LINE__, true, kTextThumbDeleteStopped, platform::ShownPath(path).c_str(), text);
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
