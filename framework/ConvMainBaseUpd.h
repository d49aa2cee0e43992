// ConvMainBaseUpd: the main object of the update tools; the same run as ConvMainBase.
#pragma once

#include "framework/ConvMainBase.h"

class ConvMainBaseUpd : public ConvMainBase {
 public:
  // A main object without a program name that needs 7 arguments.
  ConvMainBaseUpd();
};
