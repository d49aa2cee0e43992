// ConvReporter: the run's one reporting channel as the classes below the framework see it (the context implements it), and ARC_REPORT.
#pragma once

#include "foundation/ResultCodes.h"

// Reports through the reporter app (nothing when it is null) with this source file and line.
#define ARC_REPORT(app, code, detail, toMainLog, ...)                                          \
  do {                                                                                         \
    if (ConvReporter* arcReporter = (app))                                                     \
      arcReporter->Report((code), (detail), __FILE__, __LINE__, (toMainLog), __VA_ARGS__);     \
  } while (0)

class ConvReporter {
 public:
  // Reports code with detail, as coming from source and line, to the trace log and, with
  // toMainLog, the main log; format (a code page 932 text, or null) and the values make the
  // message. Codes 2 and 3 count as 1.
  virtual void Report(Result code, const char* detail, const char* source, int line, bool toMainLog,
                      const char* format, ...) __attribute__((format(printf, 7, 8))) = 0;
  // True once the run's main work has begun: from then on a statement that names a missing
  // column is the run's fault, not the installation's.
  virtual bool MainRunStarted() const = 0;

 protected:
  ~ConvReporter() = default;
};
