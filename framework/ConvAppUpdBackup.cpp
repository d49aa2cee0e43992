// ConvAppUpdBackup: the application context of arcsave.
#include "framework/ConvAppUpdBackup.h"

ConvAppUpdBackup::ConvAppUpdBackup(const char* progName, int argCount,
                                   const char* const* argVector)
    : ConvAppUpd(progName, argCount, argVector) {}

void ConvAppUpdBackup::Close() {
  resultPath.Clear();
  resultList.Clear();
  ConvAppUpd::Close();
}

void ConvAppUpdBackup::BeginItem(const ConvItem& item, bool start) {
  if (item.caption == nullptr) return;
  // An empty caption skips only the prefix: the item still starts, whereas a null one has returned
  // before the base call.
  if (item.caption[0] != '\0') RememberPrefix(item.caption);
  ConvAppUpd::BeginItem(item, start);
}

// ConvAppUpdRestore overrides this with "backup", so each context names the other.
const char* ConvAppUpdBackup::OtherProgram() { return "restore"; }
