// ConvMainUpdRestore: the main object of arcload.
#pragma once

#include "framework/ConvAppUpdRestore.h"
#include "framework/ConvMainUpdProgram.h"
#include "restore/ConvBatUpdRestore.h"

class ConvMainUpdRestore : public ConvMainUpdProgram<ConvAppUpdRestore, ConvBatUpdRestore> {
 public:
  // The main object "restore" that needs 9 arguments, with the restore progress texts.
  ConvMainUpdRestore();
};
