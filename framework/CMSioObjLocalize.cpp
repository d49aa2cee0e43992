// CMSioObjLocalize: the localized message catalog and the catalog load.
#include "framework/CMSioObjLocalize.h"

#include <cerrno>
#include <new>

#include "foundation/LxFileIO.h"
#include "framework/CMSioObjApp.h"

namespace {
// Loads named catalogs into one shared object, reading each name at most once. LoadCatalog gets
// the object from the settings, lets MarkLoaded record the name and make it the file name, then
// reads that file.
constexpr const char* kSource = "CMSioObjLocalize";
}  // namespace

std::unique_ptr<CMSioObjLocalize> CMSioObjLocalize::Create() {
  std::unique_ptr<CMSioObjLocalize> catalog(new (std::nothrow) CMSioObjLocalize);
  // A capacity of 0 is taken as a failed allocation of the names list, which its constructor
  // cannot return.
  if (catalog == nullptr || catalog->loadedNames_.Capacity() == 0 ||
      catalog->SetCatalogDir() != rc::kOk) {
    return nullptr;
  }
  return catalog;
}

CMSioObjLocalize::~CMSioObjLocalize() = default;

int CMSioObjLocalize::MarkLoaded(const char* name) {
  if (name == nullptr || name[0] == '\0') return rc::kSettingsNone;
  const char* value = nullptr;
  // Tested before SetName, so a repeated name does not change the object's file name.
  if (loadedNames_.Find(name, &value) == 1) return 1;
  Result r = SetName(name);
  if (r == rc::kOk) r = loadedNames_.AddText(name, "");
  if (r != rc::kOk) {
    SettingsTrace("[%s:%d]ret[%d]errno[%d]fname[%s]", kSource, __LINE__, r, errno, name);
    return rc::kSettingsEntryFailed;
  }
  return rc::kOk;
}

Result LoadCatalog(const char* name) {
  CMSioObjApp* settings = CurrentSettings();
  if (settings == nullptr) return rc::kSettingsNone;
  CMSioObjLocalize* catalog = settings->Localize(true);
  if (catalog == nullptr) return rc::kSettingsEntryFailed;
  int marked = catalog->MarkLoaded(name);
  if (marked == 1) return rc::kOk;
  if (marked != rc::kOk) {
    SettingsTrace("[%s:%d]ret[%d]", kSource, __LINE__, marked);
    return marked;
  }
  LxFileIO io;
  io.noLock = true;
  Result r = io.Read(catalog, false);
  // The mark stays in both outcomes, so a missing or unreadable catalog is not tried again by
  // later calls.
  if (r == rc::kOk || r == rc::kFileIoNotFound) return rc::kOk;
  SettingsTrace("[%s:%d] ret[%d] errno[%d] fname[%s]", kSource, __LINE__, r, errno, name);
  return rc::kCatalogUnreadable;
}
