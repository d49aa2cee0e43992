// ConvTermination: closing the status file of a run that a termination signal ends.
#pragma once

#include <cstddef>

class ConvApp;

// How a run that a termination signal (SIGTERM, SIGINT, SIGHUP) ends still closes its status file
// as a failed run, with an error line in its logs.
//
// The platform layer's handler (platform/Process.h) kills the running database tool's process group
// and removes the password file, then calls Close here, still inside the signal handler, and
// finally ends the process by the signal. Close may do only async-signal-safe work, so it never
// touches the context's status list, which the interrupted code may have been changing: it reads
// the status file as it is on disk (always a whole file: every write replaces it in one rename),
// closes it as the context's own closing of a failed run would - "status" and the running item's
// status "3", their end times, the aborted progress text as the last "dispmsg" and the item's - and
// replaces it through its ".bk" file. Everything it needs besides (paths, texts in UTF-8, the time
// offsets) is prepared by Arm while the run goes on, into fixed buffers that the handler only reads
// once Arm has published them.
class ConvTermination {
 public:
  // Installs the termination handler with Close as its hook. The program entry calls it once.
  static void Install();
  // From now on a termination signal closes app's status file and writes the line to app's
  // logs. app has written its opening status and holds the status lock; its progress texts
  // and log paths stay as they are for the run.
  static void Arm(ConvApp& app);
  // Ends what Arm began, when app armed it: the run's own closing takes over.
  static void Disarm(const ConvApp& app);

  // The status file text (length bytes) closed as a failed run at the time stamp stamp (14
  // digits, or "") with the aborted progress text aborted: "status" becomes "3" and "edate"
  // stamp; an item whose "<prefix>status" is "1" gets "3", its "<prefix>edate" stamp (added
  // before the last entry when missing) and its "<prefix>dispmsg" aborted; the last entry, when
  // it is a "dispmsg", becomes aborted, otherwise a "dispmsg" entry with aborted is added. Lines
  // end in carriage return and line feed. Writes the new text to out (size bytes) and returns
  // its length, or 0 when it does not fit. Uses no allocation: safe inside a signal handler.
  static size_t CloseStatusText(const char* text, size_t length, const char* stamp, const char* aborted,
                                char* out, size_t size);

 private:
  // The hook of the termination handler.
  static void Close(int signal);
};
