// ConvDBEntryRestoreThumbCab: cabinet attachment thumbnails.
#include "restore/ConvDBEntryRestoreThumbCab.h"

#include "framework/ConvApp.h"

ConvDBEntryRestoreThumbCab::ConvDBEntryRestoreThumbCab(ConvApp* context, CqDBConnection* connection)
    : ConvDBEntryRestoreThumb(context, connection) {
  // The base constructor has already added "dispname". "filename" goes into the path but is no key
  // of this class.
  for (const char* key : {"id", "savefolder", "sid_user", "name", "UserName"}) keyMap[key] = "";
}

Result ConvDBEntryRestoreThumbCab::BuildThumbPath(const ConvDBRecord& record, LxString& path) {
  const char* user = ColumnText(record, "sid_user");
  const char* folder = ColumnText(record, "savefolder");
  const char* id = ColumnText(record, "id");
  const char* file = ColumnText(record, "filename");
  Result r = CheckPathValues(record, {{"sid_user", user}, {"savefolder", folder}, {"id", id}, {"filename", file}});
  if (r != rc::kOk) return r;
  r = StartThumbPath(path);
  if (r != rc::kOk) return r;
  context_->GetUserDir(path, user);
  r = path.Append("cabinet/");
  if (r != rc::kOk) return r;
  context_->GetIdDir(path, folder);
  context_->AppendIdDir(path, id, false);
  return AppendThumbName(file, path);
}
