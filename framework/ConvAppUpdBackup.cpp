// ConvAppUpdBackup: the application context of arcsave.
#include "framework/ConvAppUpdBackup.h"

ConvAppUpdBackup::ConvAppUpdBackup(const char* progName, int argCount,
                                   const char* const* argVector)
    : ConvAppUpd(progName, argCount, argVector) {}

void ConvAppUpdBackup::Close() {
  // With resultPath empty, ConvAppUpd::Close skips WriteResults, so closing writes no result file.
  resultPath.Clear();
  resultList.Clear();
  ConvAppUpd::Close();
}

void ConvAppUpdBackup::BeginItem(const char* text, bool start) {
  if (text == nullptr) return;
  // An empty caption still starts the item but leaves the earlier prefix in place.
  if (text[0] != '\0') RememberPrefix(text);
  ConvAppUpd::BeginItem(text, start);
}

const char* ConvAppUpdBackup::GetTargetPrefix() {
  // The choice follows the current caption, so status keys change with the item.
  if (caption.Compare(kTextItemImages) == 0) return "img_";
  if (caption.Compare(kTextItemDatabase) == 0) return "db_";
  return "";
}

const char* ConvAppUpdBackup::OtherProgram() { return "restore"; }
