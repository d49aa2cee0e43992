// ConvDBEntryRestoreThumbChat: short-message attachment thumbnails.
#include "restore/ConvDBEntryRestoreThumbChat.h"

#include <string>

#include "foundation/LxPathPart.h"
#include "framework/ConvApp.h"

namespace {

// Where the day directory starts in the creation time, and its length.
constexpr size_t kDayOffset = 2;
constexpr size_t kDayLength = 6;

}  // namespace

ConvDBEntryRestoreThumbChat::ConvDBEntryRestoreThumbChat(ConvApp* context, CqDBConnection* connection)
    : ConvDBEntryRestoreThumb(context, connection) {
  for (const char* key : {"id", "cretime", "Name"}) keyMap[key] = "";
}

Result ConvDBEntryRestoreThumbChat::BuildThumbPath(const ConvDBRecord& record, LxString& path) {
  const char* id = ColumnText(record, "id");
  const std::string cretime = ColumnText(record, "cretime");
  const char* file = ColumnText(record, "filename");
  const std::string day = cretime.size() > kDayOffset ? cretime.substr(kDayOffset, kDayLength) : "";
  Result r = CheckPathValues(record, {{"id", id}, {"cretime", cretime.c_str()}, {"filename", file}});
  if (r != rc::kOk) return r;
  // The day part alone may still be "." or "..".
  if (!IsSafePathName(day.c_str())) return SkipUnsafeValue(record, "cretime", cretime.c_str());
  r = StartThumbPath(path);
  if (r != rc::kOk) return r;
  r = path.Append(day.empty() ? "chatter/" : ("chatter/" + day + "/").c_str());
  if (r != rc::kOk) return r;
  context_->AppendIdDir(path, id, false);
  return AppendThumbName(file, path);
}
