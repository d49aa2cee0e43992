// CMSioObj: a product name-value file named by its file name and directory.
#include "framework/CMSioObj.h"

#include "framework/CMSioObjApp.h"

CMSioObj::CMSioObj() {
  if (const CMSioObjApp* settings = CurrentSettings()) {
    // Out of memory leaves the directory empty, as when there are no settings.
    static_cast<void>(dir_.Set(settings->DbDirData()));
  }
}

CMSioObj::~CMSioObj() = default;

Result CMSioObj::GetFileName(char* buffer) const {
  if (buffer == nullptr) return rc::kObjListBadArgument;
  buffer[0] = '\0';
  if (name_.IsEmpty()) return rc::kSettingsNone;
  // The joining rules of the list's own file name, applied without changing this object.
  LxioObjList path;
  Result r = path.SetFileName(name_.Text(), GetDir());
  if (r != rc::kOk) return r;
  return path.GetFileName(buffer);
}

Result CMSioObj::SetName(const char* name) { return name_.Set(name); }

Result CMSioObj::GetName(const char** name) const {
  if (name == nullptr) return rc::kObjListBadArgument;
  *name = name_.Text();
  return name_.IsEmpty() ? rc::kSettingsNone : rc::kOk;
}

const char* CMSioObj::GetDir() const { return dir_.Text(); }
