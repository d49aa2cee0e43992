// ConvRunLogs: the logs of a run and the console lines about them.
#include "framework/ConvRunLogs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/LxDir.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// What one LogPrintf writes at most.
constexpr size_t kLogTextMax = 8191;
// What a trace line holds at most before it is hex-encoded: every byte becomes two digits,
// and the encoded line with its line end must fit one append.
constexpr size_t kTraceLineMax = (kLogTextMax - 2) / 2;

// The file name of source without directory and extension.
void SourceName(char* out, size_t size, const char* source) {
  const char* name = source == nullptr ? "" : source;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* dot = strrchr(name, '.');
  size_t length = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
  if (length >= size) length = size - 1;
  memcpy(out, name, length);
  out[length] = '\0';
}

}  // namespace

void ConvRunLogs::Name(const char* base, const char* name, const char* suffix, bool withMain) {
  auto nameLog = [&](char* out, const char* format, bool mainLog) {
    LxString path;
    path.Format(format, base, name, suffix);
    if (strlen(path.Text()) < kLogPathSize) {
      snprintf(out, kLogPathSize, "%s", path.Text());
    } else {
      out[0] = '\0';
      WarnUnusable(mainLog, path.Text(), kConsolePathTooLong);
    }
  };
  mainLogPath[0] = '\0';
  if (withMain) nameLog(mainLogPath, "%sconv/log/%s%s.log", true);
  nameLog(traceLogPath, "%sconv/log/%s%s_trace.log", false);
}

void ConvRunLogs::Rotate() {
  char mainBack[kLogPathSize] = {};
  char traceBack[kLogPathSize] = {};
  // "<name>.log" is kept as "<name>_back.log"; a log whose back name does not fit is not rotated.
  auto backName = [](char* out, const char* log) {
    const size_t length = strlen(log);
    if (length < 4 || strcmp(log + length - 4, ".log") != 0 ||
        snprintf(out, kLogPathSize, "%.*s_back.log", static_cast<int>(length - 4), log) >= kLogPathSize) {
      out[0] = '\0';
    }
  };
  backName(mainBack, mainLogPath);
  backName(traceBack, traceLogPath);

  if (mainBack[0] != '\0') (void)DeleteTree(nullptr, mainBack, nullptr, false);
  if (traceBack[0] != '\0') (void)DeleteTree(nullptr, traceBack, nullptr, false);
  if (mainBack[0] != '\0') (void)RenameReplacing(mainLogPath, mainBack);
  if (traceBack[0] != '\0') (void)RenameReplacing(traceLogPath, traceBack);
}

bool ConvRunLogs::AppendTo(const char* path, const char* text, bool hexPairs) {
  // A text longer than one append holds is cut - with hexPairs never inside a pair of hex
  // digits - and still ends with a line end, so that the next time stamp starts a line of its
  // own.
  char out[kLogTextMax + 1];
  size_t used = 0;
  size_t digitsInLine = 0;
  bool cut = false;
  for (const char* p = text; *p != '\0'; ++p) {
    size_t need = (*p == '\n' && (p == text || p[-1] != '\r')) ? 2 : 1;
    if (used + need > kLogTextMax - 2) {
      cut = true;
      break;
    }
    if (need == 2) out[used++] = '\r';
    out[used++] = *p;
    digitsInLine = *p == '\n' ? 0 : digitsInLine + 1;
  }
  if (cut && hexPairs && digitsInLine % 2 == 1) --used;
  if (used < 2 || out[used - 2] != '\r' || out[used - 1] != '\n') {
    out[used++] = '\r';
    out[used++] = '\n';
  }
  out[used] = '\0';
  char previous[kLogTargetSize] = {};
  LogSetTarget(path, previous);
  const bool written = LogPrintf("%s", out);
  const int error = errno;
  LogSetTarget(previous, nullptr);
  errno = error;
  return written;
}

void ConvRunLogs::AppendTrace(const char* text) { (void)AppendTo(traceLogPath, text, true); }

void ConvRunLogs::WriteReport(Result code, const char* detail, const char* source, int line,
                              bool toMainLog, bool counted, const std::string& msg) {
  char name[256];
  SourceName(name, sizeof name, source);
  std::string traceLine;
  if (code == rc::kOk) {
    traceLine = msg;
  } else {
    LxString head;
    head.Format("[%s:%d] [ret=%d] ", name, line, code);
    traceLine = head.Text();
    if (!msg.empty()) traceLine += " [msg=" + msg + "]";
    if (detail != nullptr && detail[0] != '\0') traceLine += std::string(" [detail=") + detail + "]";
  }
  traceLine.resize(Utf8CutLength(traceLine.c_str(), traceLine.size(), kTraceLineMax));
  traceLine += '\n';
  LxString encoded;
  if (AppendTraceEncoded(encoded, traceLine.c_str()) != rc::kOk) return;

  // The main log shows the message as one line: values cannot start lines of their own.
  std::string mainLine;
  if (!msg.empty() && toMainLog) {
    const char* level = "ERR";
    if (code == rc::kOk) {
      level = "INFO";
    } else if (code > 0) {
      level = "WARN";
    }
    mainLine = std::string("[") + level + "] ";
    AppendEscapedLogText(mainLine, msg.c_str(), kLogTextMax - 2);
  }
  if (counted && code < 0 && !msg.empty() && firstError_.empty()) {
    AppendEscapedLogText(firstError_, msg.c_str(), kLogTextMax);
  }
  if (counted && code > 0 && !mainLine.empty()) {
    if (warningCount_++ == 0) AppendEscapedLogText(firstWarning_, msg.c_str(), kLogTextMax);
  }

  if (!AppendTo(traceLogPath, encoded.Text(), true)) WarnUnusable(false, traceLogPath, strerror(errno));
  if (!mainLine.empty()) {
    mainLine += '\n';
    if (!AppendTo(mainLogPath, mainLine.c_str(), false)) WarnUnusable(true, mainLogPath, strerror(errno));
  }
}

void ConvRunLogs::SetConsoleName(const char* program, const char* fallback) {
  if (program == nullptr || program[0] == '\0') program = fallback;
  // The program's own name: its path and the executable suffix left out.
  for (const char* p = program; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') program = p + 1;
  }
  std::string name = program;
  const size_t suffix = strlen(platform::kExecutableSuffix);
  const auto sameLetter = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  if (suffix > 0 && name.size() > suffix &&
      std::equal(name.end() - static_cast<std::ptrdiff_t>(suffix), name.end(), platform::kExecutableSuffix, sameLetter)) {
    name.resize(name.size() - suffix);
  }
  consoleName_.clear();
  AppendEscapedLogText(consoleName_, name.c_str(), kLogTextMax);
}

void ConvRunLogs::PrintConsole(const std::string& text) const {
  std::string line = consoleName_;
  line += ": ";
  AppendEscapedLogText(line, text.c_str(), kLogTextMax);
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

void ConvRunLogs::WarnUnusable(bool mainLog, const std::string& path, const char* reason) {
  bool& warned = mainLog ? mainLogWarned_ : traceLogWarned_;
  if (warned) return;
  warned = true;
  PrintConsole(Formatted(kConsoleLogUnusable, platform::ShownPath(path).c_str(), reason));
}

void ConvRunLogs::NoteFailure(const std::string& what, const char* cause) {
  if (!failureWhat_.empty()) return;
  failureWhat_ = what;
  if (cause == nullptr) {
    failureCause_ = firstError_;
  } else {
    AppendEscapedLogText(failureCause_, cause, kLogTextMax);
  }
}

void ConvRunLogs::PrintFailure(int resultCode) const {
  std::string what = failureWhat_;
  if (what.empty()) {
    what = firstError_.empty() ? Formatted(kConsoleRunFailedWithCode, resultCode)
                               : std::string(kConsoleRunFailed) + ": " + firstError_;
  } else if (!failureCause_.empty()) {
    what += ": " + failureCause_;
  }
  PrintWithLogs(what);
}

void ConvRunLogs::PrintWarnings() const {
  if (warningCount_ == 0) {
    PrintWithLogs(kConsoleWarningsUnnamed);
  } else if (warningCount_ == 1) {
    PrintWithLogs(Formatted(kConsoleOneWarning, firstWarning_.c_str()));
  } else {
    PrintWithLogs(Formatted(kConsoleWarnings, warningCount_, firstWarning_.c_str()));
  }
}

void ConvRunLogs::PrintWithLogs(const std::string& what) const {
  const bool mainUsable = mainLogPath[0] != '\0' && !mainLogWarned_;
  const bool traceUsable = traceLogPath[0] != '\0' && !traceLogWarned_;
  const char* traceName = strrchr(traceLogPath, '/');
  traceName = traceName != nullptr ? traceName + 1 : traceLogPath;
  if (mainUsable && traceUsable) {
    PrintConsole(Formatted(kConsoleSeeLogs, what.c_str(), platform::ShownPath(mainLogPath).c_str(), traceName));
  } else if (mainUsable || traceUsable) {
    PrintConsole(Formatted(kConsoleSeeTraceLog, what.c_str(),
                           platform::ShownPath(mainUsable ? mainLogPath : traceLogPath).c_str()));
  } else {
    PrintConsole(Formatted(kConsoleNoLogs, what.c_str()));
  }
}
