// ConvTermination: the closing of a run that a termination signal ends.
#include "framework/ConvTermination.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/LxSjis.h"
#include "foundation/LxUtil.h"
#include "foundation/LxioObj.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvApp.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace {

// The signals that end a run (platform::kTerminationSignals), in the order of the prepared log
// lines.
constexpr size_t kSignalCount = std::size(platform::kTerminationSignals);
// Room for a path with ".bk" after it, and for one prepared text.
constexpr size_t kPathSize = kLxPathSize + 8;
constexpr size_t kTextSize = 1024;
// A status file longer than this is left as it is (status files hold a few hundred bytes).
constexpr size_t kStatusSize = 64 * 1024;
// Room for what the closing adds: the aborted texts and end times of the items.
constexpr size_t kClosingRoom = 16 * 1024;
// "YYYY/MM/DD hh:mm:ss.mmm ", the time stamp of a log line.
constexpr size_t kLogStampSize = 24;

// What Arm prepares for the handler; read there only while gArmed is 1.
volatile sig_atomic_t gArmed = 0;
const ConvApp* gOwner = nullptr;
char gStatusPath[kPathSize];
char gStatusTemp[kPathSize];
char gMainLog[kPathSize];
char gTraceLog[kPathSize];
char gAborted[kTextSize];
char gMainLines[kSignalCount][kTextSize + 16];  // "[ERR] <message>\r\n"
char gTraceLines[kSignalCount][3 * kTextSize];  // the hex-encoded trace line with "\r\n"
int gZoneOffset = 0;
int gLocalOffset = 0;
// Work buffers of the handler.
char gStatusText[kStatusSize];
char gClosedText[kStatusSize + kClosingRoom];

void Copy(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text != nullptr ? text : ""); }

// text converted from code page 932 to UTF-8 into out ("" when it cannot be converted).
void CopyUtf8(char* out, size_t size, const char* text) {
  char* utf8 = SjisToUtf8(text != nullptr ? text : "");
  Copy(out, size, utf8);
  free(utf8);
}

// Output of CloseStatusText: fills out while it fits, remembers when it did not.
struct Writer {
  char* out;
  size_t size;
  size_t used = 0;
  bool fits = true;

  void Put(const char* data, size_t length) {
    if (!fits || length > size - used) {
      fits = false;
      return;
    }
    memcpy(out + used, data, length);
    used += length;
  }
  void Put(const char* text) { Put(text, strlen(text)); }
  // The entry name=value with its line end.
  void Entry(const char* name, size_t nameLength, const char* suffix, const char* value) {
    Put(name, nameLength);
    Put(suffix);
    Put("=");
    Put(value);
    Put("\r\n");
  }
};

// One entry of a name-value text: its first line and the tab-led lines that continue it.
struct Entry {
  const char* start = nullptr;
  size_t length = 0;  // the whole entry with its line ends
  const char* name = nullptr;
  size_t nameLength = 0;
  const char* value = nullptr;  // the first line's value, without its line end
  size_t valueLength = 0;

  bool NameIs(const char* prefix, size_t prefixLength, const char* suffix) const {
    const size_t suffixLength = strlen(suffix);
    return nameLength == prefixLength + suffixLength && memcmp(name, prefix, prefixLength) == 0 &&
           memcmp(name + prefixLength, suffix, suffixLength) == 0;
  }
};

// Reads the entry that starts at text[at]: the position after it.
size_t ReadEntry(const char* text, size_t length, size_t at, Entry& entry) {
  size_t lineEnd = at;
  while (lineEnd < length && text[lineEnd] != '\n') ++lineEnd;
  size_t contentEnd = lineEnd;
  if (contentEnd > at && text[contentEnd - 1] == '\r') --contentEnd;
  const char* line = text + at;
  const void* equals = memchr(line, '=', contentEnd - at);
  entry.start = line;
  entry.name = line;
  if (equals != nullptr) {
    entry.nameLength = static_cast<const char*>(equals) - line;
    entry.value = static_cast<const char*>(equals) + 1;
    entry.valueLength = text + contentEnd - entry.value;
  } else {
    entry.nameLength = contentEnd - at;
    entry.value = text + contentEnd;
    entry.valueLength = 0;
  }
  size_t next = lineEnd < length ? lineEnd + 1 : length;
  while (next < length && text[next] == '\t') {
    while (next < length && text[next] != '\n') ++next;
    if (next < length) ++next;
  }
  entry.length = next - at;
  return next;
}

// The items whose status says they were running: their key prefixes.
struct RunningItems {
  static constexpr int kMax = 8;
  const char* prefix[kMax] = {};
  size_t length[kMax] = {};
  bool hasEnd[kMax] = {};
  int count = 0;

  // The index of the item whose key is entry's name, prefix + suffix, or -1.
  int Find(const Entry& entry, const char* suffix) const {
    for (int i = 0; i < count; ++i) {
      if (entry.NameIs(prefix[i], length[i], suffix)) return i;
    }
    return -1;
  }
};

// Writes the log time stamp of the clock reading millis into out (kLogStampSize + 1 bytes).
bool LogStamp(int64_t millis, char* out) {
  char digits[15];
  if (!CivilDigits(millis / 1000 + gLocalOffset, digits)) return false;
  const char* d = digits;
  const int ms = static_cast<int>(millis % 1000);
  const char stamp[] = {d[0], d[1], d[2], d[3], '/', d[4], d[5], '/', d[6], d[7], ' ', d[8], d[9], ':', d[10], d[11],
                        ':', d[12], d[13], '.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                        static_cast<char>('0' + ms % 10), ' ', '\0'};
  memcpy(out, stamp, sizeof stamp);
  return true;
}

// Appends the log time stamp and line to the log at path.
void AppendLogLine(const char* path, int64_t millis, const char* line) {
  if (path[0] == '\0' || line[0] == '\0') return;
  char text[kLogStampSize + 3 * kTextSize + 1];
  if (!LogStamp(millis, text)) return;
  const size_t stampLength = strlen(text);
  const size_t lineLength = strlen(line);
  if (stampLength + lineLength >= sizeof text) return;
  memcpy(text + stampLength, line, lineLength);
  (void)platform::AppendFileSignalSafe(path, text, stampLength + lineLength);
}

}  // namespace

void ConvTermination::Install() { platform::InstallTerminationHandler(&ConvTermination::Close); }

void ConvTermination::Arm(ConvApp& app) {
  gArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  char path[kLxPathSize] = {};
  (void)app.statusFile.list.GetFileName(path);
  Copy(gStatusPath, sizeof gStatusPath, path);
  snprintf(gStatusTemp, sizeof gStatusTemp, "%s.bk", path);
  Copy(gMainLog, sizeof gMainLog, app.logs.mainLogPath);
  Copy(gTraceLog, sizeof gTraceLog, app.logs.traceLogPath);
  CopyUtf8(gAborted, sizeof gAborted, app.progressText.KindText(ConvApp::kAborted));
  char format[kTextSize];
  CopyUtf8(format, sizeof format, kTextTerminatedBySignal);
  for (size_t i = 0; i < kSignalCount; ++i) {
    char message[kTextSize];
    snprintf(message, sizeof message, format, platform::kTerminationSignals[i]);
    snprintf(gMainLines[i], sizeof gMainLines[i], "[ERR] %s\r\n", message);
    // The trace line as Report writes it for this code and message, hex-encoded.
    char line[2 * kTextSize];
    snprintf(line, sizeof line, "[ConvTermination:%d] [ret=%d]  [msg=%s]\n", __LINE__, rc::kTerminated, message);
    LxString encoded;
    if (AppendTraceEncoded(encoded, line) != rc::kOk || encoded.IsEmpty()) {
      gTraceLines[i][0] = '\0';
      continue;
    }
    snprintf(gTraceLines[i], sizeof gTraceLines[i], "%.*s\r\n", static_cast<int>(strlen(encoded.Text()) - 1),
             encoded.Text());
  }
  gZoneOffset = ZoneOffsetSeconds();
  gLocalOffset = platform::LocalOffsetSeconds();
  gOwner = &app;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed = 1;
}

void ConvTermination::Disarm(const ConvApp& app) {
  if (gOwner != &app) return;
  gArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gOwner = nullptr;
}

void ConvTermination::Close(int signal) {
  if (gArmed == 0) return;
  const int64_t millis = NowMillis();
  char stamp[15];
  (void)CivilDigits(millis / 1000 + gZoneOffset, stamp);
  const long length = platform::ReadFileSignalSafe(gStatusPath, gStatusText, sizeof gStatusText);
  if (length > 0 && static_cast<size_t>(length) < sizeof gStatusText) {
    const size_t closed = CloseStatusText(gStatusText, static_cast<size_t>(length), stamp, gAborted, gClosedText,
                                          sizeof gClosedText);
    if (closed > 0) (void)platform::ReplaceFileSignalSafe(gStatusPath, gStatusTemp, gClosedText, closed);
  }
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (platform::kTerminationSignals[i] != signal) continue;
    AppendLogLine(gTraceLog, millis, gTraceLines[i]);
    AppendLogLine(gMainLog, millis, gMainLines[i]);
  }
}

size_t ConvTermination::CloseStatusText(const char* text, size_t length, const char* stamp, const char* aborted,
                                        char* out, size_t size) {
  // The running items and whether they have an end time entry.
  RunningItems running;
  Entry entry;
  for (size_t at = 0; at < length;) {
    at = ReadEntry(text, length, at, entry);
    const size_t suffix = strlen("status");
    if (entry.nameLength > suffix && entry.valueLength == 1 && entry.value[0] == '1' &&
        memcmp(entry.name + entry.nameLength - suffix, "status", suffix) == 0 && running.count < RunningItems::kMax) {
      running.prefix[running.count] = entry.name;
      running.length[running.count] = entry.nameLength - suffix;
      ++running.count;
    }
  }
  for (size_t at = 0; at < length;) {
    at = ReadEntry(text, length, at, entry);
    const int item = running.Find(entry, "edate");
    if (item >= 0) running.hasEnd[item] = true;
  }

  Writer writer{out, size};
  // The end times that the running items lack, and the closing progress text.
  auto close = [&] {
    for (int i = 0; i < running.count; ++i) {
      if (!running.hasEnd[i]) writer.Entry(running.prefix[i], running.length[i], "edate", stamp);
    }
    writer.Entry("dispmsg", 7, "", aborted);
  };
  bool closed = false;
  for (size_t at = 0; at < length;) {
    at = ReadEntry(text, length, at, entry);
    int item;
    if (at >= length && entry.NameIs("", 0, "dispmsg")) {
      close();
      closed = true;
    } else if (entry.NameIs("", 0, "status")) {
      writer.Entry("status", 6, "", "3");
    } else if (entry.NameIs("", 0, "edate")) {
      writer.Entry("edate", 5, "", stamp);
    } else if ((item = running.Find(entry, "status")) >= 0) {
      writer.Entry(running.prefix[item], running.length[item], "status", "3");
    } else if ((item = running.Find(entry, "edate")) >= 0) {
      writer.Entry(running.prefix[item], running.length[item], "edate", stamp);
    } else if ((item = running.Find(entry, "dispmsg")) >= 0) {
      writer.Entry(running.prefix[item], running.length[item], "dispmsg", aborted);
    } else {
      writer.Put(entry.start, entry.length);
      if (entry.start[entry.length - 1] != '\n') writer.Put("\r\n");
    }
  }
  if (!closed) close();
  return writer.fits ? writer.used : 0;
}
