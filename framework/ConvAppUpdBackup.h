// ConvAppUpdBackup: the application context of arcsave, and the base of arcload's.
#pragma once

#include "framework/ConvAppUpd.h"

class ConvAppUpdBackup : public ConvAppUpd {
 public:
  ConvAppUpdBackup(const char* progName, int argCount, const char* const* argVector);

  // Discards the result file and the entries FindResult read, then closes as ConvAppUpd.
  void Close() override;
  using ConvApp::BeginItem;
  // Does nothing without a caption; otherwise remembers a non-empty caption as the display
  // prefix (cut to 255 bytes) and starts the item as ConvApp does.
  void BeginItem(const ConvItem& item, bool start) override;
  // "restore": arcsave and arcload on one tool base exclude each other.
  const char* OtherProgram() override;
};
