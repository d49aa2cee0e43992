// ToolScript on POSIX: a shell script.
#include "support/ToolScript.h"

// Builds a script that records each run in files named after its own path plus a suffix; .mode and
// .line are written only when PGPASSFILE names a regular file, so older ones otherwise stay.
std::string ToolScript::Text(int exitCode) {
  return "#!/bin/sh\n"
         "rec=\"$0\"\n"
         ": >\"$rec.args\"\n"
         "for a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$rec.args\"; done\n"
         "printf '%s' \"${PGPASSFILE-}\" >\"$rec.passfile\"\n"
         "if [ -n \"${PGPASSFILE-}\" ] && [ -f \"$PGPASSFILE\" ]; then\n"
         "  stat -c %a \"$PGPASSFILE\" | tr -d '\\n' >\"$rec.mode\"\n"
         "  cat \"$PGPASSFILE\" >\"$rec.line\"\n"
         "fi\n"
         "env >\"$rec.env\"\n"
         "echo \"tool output\"\n"
         "echo \"tool error\" >&2\n"
         "exit " +
         std::to_string(exitCode) + "\n";
}
