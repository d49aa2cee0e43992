// CMSioObjLocalize: the localized message catalog into which named catalogs are loaded, each read once; and the catalog load of the process-wide settings.
#pragma once

#include <memory>

#include "foundation/LxNVList.h"
#include "framework/CMSioObjMsg.h"

class CMSioObjLocalize : public CMSioObjMsg {
 public:
  // An empty localized catalog without a name in the catalog directory of the current
  // settings; null when out of memory.
  static std::unique_ptr<CMSioObjLocalize> Create();

  // Frees the loaded-names list with the entries.
  ~CMSioObjLocalize() override;

  // Marks name as loaded and makes it the file name of the object: 0 when marked now,
  // 1 when it was marked before (nothing changes), kSettingsNone for a null or empty name,
  // kSettingsEntryFailed when the mark cannot be stored (a settings trace line is written).
  [[nodiscard]] int MarkLoaded(const char* name);

 private:
  CMSioObjLocalize() = default;

  LxNVList loadedNames_;  // names of the catalogs loaded, each with an empty value
};

// Loads the catalog name (settings root + "local/" + locale + "/" + name) into the localized
// catalog of the current settings, creating that catalog on the first load. A catalog is read
// only once, without a lock file; its entries are appended after those of the catalogs loaded
// before. Returns 0 (also when it was loaded before or its file does not exist);
// kSettingsNone without settings or for a null or empty name; kSettingsEntryFailed when the
// catalog or its mark cannot be stored; kCatalogUnreadable when the file exists but cannot be
// read (the entries read before stay and the name stays marked). A failure other than a
// missing settings object or catalog writes a settings trace line.
[[nodiscard]] Result LoadCatalog(const char* name);
