// ConvBat: the batch that runs a program's fixed sequence of entries.
#pragma once

#include "foundation/ResultCodes.h"

class ConvApp;
class ConvExEnt;

// The batch - runs a program's fixed sequence of entries against the application context and shows
// each entry's start, end or failure.
class ConvBat {
 public:
  // A batch on the context app (not owned; it must outlive the batch).
  explicit ConvBat(ConvApp* app);
  ConvBat(const ConvBat&) = delete;
  ConvBat& operator=(const ConvBat&) = delete;
  // Frees nothing but the object.
  virtual ~ConvBat();

  // The main run: 0 on success, otherwise the failing step's code.
  [[nodiscard]] virtual Result Run() = 0;
  // The clean-mode run: 0 on success, otherwise the failing step's code.
  [[nodiscard]] virtual Result Clean() = 0;
  // The program's entries in order: 0, or the code of the entry that failed.
  [[nodiscard]] virtual Result Sequence() = 0;
  // Runs entry under caption: progress kind 3, the entry's Run, then kind 5 (or kind 8 when
  // the entry failed; the caption is then what stopped the run on the console). Returns 0; the entry's code; or the status write's negative code
  // (reported with the status-write message in the main log).
  [[nodiscard]] virtual Result RunEntry(ConvExEnt& entry, const char* caption);

 protected:
  ConvApp* const app;  // the context
};
