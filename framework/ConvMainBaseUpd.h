// ConvMainBaseUpd: the main object of the update tools; the same run as ConvMainBase.
#pragma once

#include "framework/ConvMainBase.h"

class ConvMainBaseUpd : public ConvMainBase {
 public:
  // A main object without a program name that needs 7 arguments.
  ConvMainBaseUpd();
};

// The program entry of the update tools: runs program's Main on a copy of the command line
// that lives until it returns, and returns Main's result as the exit status. The passwords
// (positions 6 and 12) are overwritten in the process's own argument memory first, so that
// other users never see them in ps or /proc/<pid>/cmdline. (On Windows the arguments come in
// UTF-8 from the wide command line, which only the same user and administrators can read.)
int RunUpdateProgram(ConvMainBase& program, int argc, char** argv);
