// ConvDBEntryRestoreThumbUser: user profile image thumbnails.
#include "restore/ConvDBEntryRestoreThumbUser.h"

#include "framework/ConvApp.h"

ConvDBEntryRestoreThumbUser::ConvDBEntryRestoreThumbUser(ConvApp* context, CqDBConnection* connection)
    : ConvDBEntryRestoreThumb(context, connection) {
  for (const char* key : {"id", "Name"}) keyMap[key] = "";
}

Result ConvDBEntryRestoreThumbUser::BuildThumbPath(const ConvDBRecord& record, LxString& path) {
  const char* id = ColumnText(record, "id");
  const char* file = ColumnText(record, "filename");
  Result r = CheckPathValues(record, {{"id", id}, {"filename", file}});
  if (r != rc::kOk) return r;
  r = StartThumbPath(path);
  if (r != rc::kOk) return r;
  context_->GetUserDir(path, id);
  r = path.Append("uset/");
  if (r != rc::kOk) return r;
  return AppendThumbName(file, path);
}
