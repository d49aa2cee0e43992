// ConvMainUpdRestore: the main object of arcload.
#include "restore/ConvMainUpdRestore.h"

#include <cstring>
#include <new>

#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"
#include "restore/ConvBatUpdRestore.h"

ConvMainUpdRestore::ConvMainUpdRestore() {
  strcpy(progName, "restore");
  command = "arcload";
  usage = kTextUsageRestore;
  minArgs = 9;
}

Result ConvMainUpdRestore::CreateApp(int argc, const char* const* argv) {
  if (app != nullptr) return rc::kOk;
  return KeepApp(new (std::nothrow) ConvAppUpdRestore(progName, argc, argv), kProgressTextsRestore);
}

Result ConvMainUpdRestore::CreateBat() {
  if (bat != nullptr) return rc::kOk;
  return KeepBat(new (std::nothrow) ConvBatUpdRestore(static_cast<ConvAppUpdRestore*>(app.get())), __FILE__,
                 __LINE__);
}
