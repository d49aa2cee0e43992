// ConvMainUpdBackup: the main object of arcsave.
#include "backup/ConvMainUpdBackup.h"

#include <cstring>
#include <new>

#include "backup/ConvBatUpdBackup.h"
#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdBackup.h"

ConvMainUpdBackup::ConvMainUpdBackup() {
  strcpy(progName, "backup");
  command = "arcsave";
  usage = kTextUsageBackup;
  minArgs = 13;
}

Result ConvMainUpdBackup::CreateApp(int argc, const char* const* argv) {
  if (app != nullptr) return rc::kOk;
  return KeepApp(new (std::nothrow) ConvAppUpdBackup(progName, argc, argv), kProgressTextsBackup);
}

Result ConvMainUpdBackup::CreateBat() {
  if (bat != nullptr) return rc::kOk;
  return KeepBat(new (std::nothrow) ConvBatUpdBackup(static_cast<ConvAppUpd*>(app.get())), __FILE__, __LINE__);
}
