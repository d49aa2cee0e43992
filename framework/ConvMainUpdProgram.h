// ConvMainUpdProgram: the main object of one update tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

#include "foundation/LxTexts.h"
#include "framework/ConvMainBaseUpd.h"

// What one update tool's main object is made of. Every pointer names static data.
struct ConvUpdProgram {
  const char* progName;         // names the SQL directory and log files ("backup")
  const char* command;          // the program's file name ("arcsave"), for --version
  const char* usage;            // its usage lines (a catalog text), for --help
  int32_t minArgs;              // arguments needed after the program name
  const ProgressTexts* texts;   // the context's progress texts
  const char* source;           // where a batch that cannot be allocated is reported from:
  int line;                     // the program class's source and line
};

// App is the tool's update context class (made from the program name and the command line),
// Bat its batch class (made on the context).
template <class App, class Bat>
// The main object of one update tool, made of what tells the tools apart (names, argument count,
// progress texts) and the classes of its context and batch.
class ConvMainUpdProgram : public ConvMainBaseUpd {
 public:
  // The main object that program describes.
  explicit ConvMainUpdProgram(const ConvUpdProgram& program) : program_(program) {
    snprintf(progName, sizeof progName, "%s", program.progName);
    command = program.command;
    usage = program.usage;
    minArgs = program.minArgs;
  }

  // Creates the tool's update context with its progress texts unless one exists: 0, or
  // kStepFailed when it cannot be allocated.
  [[nodiscard]] Result CreateApp(int argc, const char* const* argv) override {
    if (app != nullptr) return rc::kOk;
    return KeepApp(new (std::nothrow) App(progName, argc, argv), *program_.texts);
  }
  // Creates the tool's batch unless one exists: 0, or kStepFailed when it cannot be allocated
  // (kNoMemory reported from the program class's source and line).
  [[nodiscard]] Result CreateBat() override {
    if (bat != nullptr) return rc::kOk;
    return KeepBat(new (std::nothrow) Bat(static_cast<App*>(app.get())), program_.source, program_.line);
  }

 private:
  const ConvUpdProgram program_;
};
