// ConvAppUpdRestore: the application context of arcload.
#include "framework/ConvAppUpdRestore.h"

ConvAppUpdRestore::ConvAppUpdRestore(const char* progName, int argCount,
                                     const char* const* argVector)
    : ConvAppUpdBackup(progName, argCount, argVector) {}

Result ConvAppUpdRestore::ReleaseDatabases() {
  CloseDatabases();
  // The result is fixed: the outcome of closing is not reported here.
  return rc::kOk;
}

// Without this override arcload would inherit "restore" and name itself.
const char* ConvAppUpdRestore::OtherProgram() { return "backup"; }
