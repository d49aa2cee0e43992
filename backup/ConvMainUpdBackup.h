// ConvMainUpdBackup: the main object of arcsave.
#pragma once

#include "backup/ConvBatUpdBackup.h"
#include "framework/ConvAppUpdBackup.h"
#include "framework/ConvMainUpdProgram.h"

class ConvMainUpdBackup : public ConvMainUpdProgram<ConvAppUpdBackup, ConvBatUpdBackup> {
 public:
  // The main object "backup" that needs 13 arguments, with the backup progress texts.
  ConvMainUpdBackup();
};
