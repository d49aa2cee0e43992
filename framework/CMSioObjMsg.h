// CMSioObjMsg: a message catalog of the product, read from settings root + "local/" + locale + "/" + its name.
#pragma once

#include <memory>

#include "framework/CMSioObj.h"

class CMSioObjMsg : public CMSioObj {
 public:
  // A catalog named "message" in the catalog directory of the current settings (the locale
  // "ja_JP" when the settings have none or there are no settings); null when out of memory.
  static std::unique_ptr<CMSioObjMsg> Create();

  ~CMSioObjMsg() override;

 protected:
  CMSioObjMsg() = default;
  // Makes the directory settings root + "local/" + locale: 0 or kStringNoMemory.
  [[nodiscard]] Result SetCatalogDir();
};
