// CMSioObj: a name-value file of the product (the settings file, a message catalog), named by a file name and the directory it lies in; base of the settings and catalog objects.
#pragma once

#include "foundation/LxString.h"
#include "foundation/LxioObjList.h"
#include "foundation/ResultCodes.h"

class CMSioObj : public LxioObjList {
 public:
  // An object without entries or name. Its directory is the data directory (dbdirdata) of
  // the current settings when a settings object exists, otherwise empty (also empty when
  // that text cannot be stored).
  CMSioObj();

  ~CMSioObj() override;
  // The path GetDir() + "/" + name (no second "/" when the directory ends with one; the name
  // alone when the directory is empty) into buffer (kLxPathSize bytes): 0, kSettingsNone when
  // the name is empty, kObjListBadArgument when the path does not fit, kObjListNoFileName when
  // it comes out empty.
  [[nodiscard]] Result GetFileName(char* buffer) const override;
  // Sets the file name: 0, or kStringNoMemory leaving the name empty.
  [[nodiscard]] virtual Result SetName(const char* name);
  // The file name in *name (the object keeps it; never null): 0, or kSettingsNone when it is
  // empty.
  [[nodiscard]] virtual Result GetName(const char** name) const;
  // The directory of the file (never null). The settings object answers its dbdirdata.
  virtual const char* GetDir() const;

 protected:
  LxString name_;
  LxString dir_;
};
