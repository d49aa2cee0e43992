// ConvMainBase: the main object of a program, from the command line to the closed context.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/LxString.h"
#include "foundation/ResultCodes.h"

class ConvApp;
class ConvBat;
struct ProgressTexts;

// The main object of a program - checks the command line, creates and opens the application
// context, creates and runs the batch, and closes everything again.
class ConvMainBase {
 public:
  // Size of the program name buffer.
  static constexpr int kProgNameSize = 128;

  // A main object without a program name that needs 7 arguments.
  ConvMainBase();
  ConvMainBase(const ConvMainBase&) = delete;
  ConvMainBase& operator=(const ConvMainBase&) = delete;
  // Frees a batch and a context that End has not deleted (batch first).
  virtual ~ConvMainBase();

  // The whole run: Init, then Run when Init succeeded, then End in every case. Returns the
  // code of the failing step (kStepFailed for every failure but a catalog load's) or 0. A
  // command line of only --help or --version is answered (0) and nothing else is done.
  [[nodiscard]] virtual Result Main(int argc, const char* const* argv);
  // Checks the arguments and creates the context; prints the console line of a failure.
  // Returns 0 or the failing step's code (kStepFailed).
  [[nodiscard]] virtual Result Init(int argc, const char* const* argv);
  // Takes the arguments: only CheckArgs. Returns its code.
  [[nodiscard]] virtual Result GetArgs(int argc, const char* const* argv);
  // 0 when at least minArgs arguments follow the program name; otherwise prints the
  // too-few-arguments line and returns kStepFailed.
  [[nodiscard]] virtual Result CheckArgs(int argc, const char* const* argv);
  // Deletes the batch and closes the context (its final status written); then, after a failed
  // run (result not 0), prints on standard error what stopped it and where the logs are, and
  // deletes the context.
  virtual void End(Result result);
  // Opens the context, creates the batch, loads the catalogs and runs the batch, reporting a
  // failure. Returns 0, kStepFailed, or a catalog load's code.
  [[nodiscard]] virtual Result Run();
  // Opens the context with startText and creates the batch: 0 or the failing code (reported).
  [[nodiscard]] virtual Result Start();
  // Loads the catalogs and runs the batch (in create mode; its Clean otherwise). A batch
  // result of 0 or 1 is success: 0. Otherwise the catalog load's code or kStepFailed
  // (reported).
  [[nodiscard]] virtual Result Execute();
  // Loads the message catalogs "com" and "com_locale": 0 or the first failure's code
  // (reported).
  [[nodiscard]] virtual Result LoadMessages();
  // Ends the run's own work: always 0.
  [[nodiscard]] virtual Result Finish();
  // Creates the context (a plain ConvApp here) unless one exists: 0, or kStepFailed when it
  // cannot be allocated.
  [[nodiscard]] virtual Result CreateApp(int argc, const char* const* argv);
  // Deletes the context, if any (End has closed it).
  virtual void DeleteApp();
  // Creates the program's batch on the context unless one exists: 0, or kStepFailed when it
  // cannot be allocated (reported).
  [[nodiscard]] virtual Result CreateBat() = 0;
  // Deletes the batch, if any.
  virtual void DeleteBat();

  // Declared in this order so that the batch, which uses the context, is freed first.
  std::unique_ptr<ConvApp> app;     // the context; null until CreateApp
  std::unique_ptr<ConvBat> bat;     // the batch; null until CreateBat
  int32_t minArgs = 7;              // arguments needed after the program name
  char progName[kProgNameSize];     // names the program's SQL directory and log files
  const char* command = "";         // the program's file name ("arcsave"), for --version
  const char* usage = "";           // its usage lines (a catalog text), for --help
  LxString startText;               // handed to the context's Open

 protected:
  // Makes made the context and installs texts in it: 0, or kStepFailed when made is null (no
  // memory; reported without a context, so nothing is written).
  [[nodiscard]] Result KeepApp(ConvApp* made, const ProgressTexts& texts);
  // Makes made the batch: 0, or kStepFailed when made is null (no memory; kNoMemory reported
  // as coming from source and line: the program class's CreateBat, which calls this).
  [[nodiscard]] Result KeepBat(ConvBat* made, const char* source, int line);
  // Answers option (the one argument): --help prints the usage lines and the positions,
  // --version the program and its version, on standard output. false for anything else.
  bool AnswerOption(const char* option);
  // Prints a code page 932 text as one UTF-8 line on standard output.
  static void PrintLine(const char* text);
};
