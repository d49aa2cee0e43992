// ConvExEntDBOperate: password file, tool script run and the reports of a failed run.
#include "framework/ConvExEntDBOperate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// Longest encoded argument taken from the command line.
constexpr size_t kEncodedMax = 767;
// The password file of the tools, below the tool base directory.
constexpr char kPassFileName[] = "conv/pgpass.conf";

// The lines of a tool script's standard output that name what its notes are about.
constexpr char kRemovedPrefix[] = "removed ";
constexpr char kKeptPrefix[] = "kept database ";
constexpr char kSkippedPrefix[] = "skipped ";

// A field of a password-file line: ':' and '\' are escaped with '\', as libpq reads them.
std::string PassFileField(const std::string& text) {
  std::string field;
  for (char c : text) {
    if (c == ':' || c == '\\') field += '\\';
    field += c;
  }
  return field;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The parts of a comma-separated list, as libpq splits a host or port list.
std::vector<std::string> ListParts(const std::string& list) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    parts.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// True for a host that names a Unix socket directory (an absolute path, also in the Windows
// forms, or an abstract socket "@name"), as libpq tells it from a host name.
bool IsSocketHost(const std::string& host) {
  if (host.empty()) return false;
  if (host[0] == '/' || host[0] == '\\' || host[0] == '@') return true;
  return host.size() > 2 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':' &&
         (host[2] == '/' || host[2] == '\\');
}

// The lines of the text file at path without their line ends; none when it cannot be read.
std::vector<std::string> FileLines(const std::string& path) {
  std::string text;
  std::vector<std::string> lines;
  if (ReadTextFile(path.c_str(), text) != 0) return lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A line of a Windows batch file ends in a carriage return and a line feed.
    const size_t length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

// True for a line that begins a tool's message: a program name and a colon ("pg_dump: error:
// ...", "psql:file:3: ERROR: ...", "arcpgdump: ..."). The lines that go on with a message do
// not: the tools' own further lines ("pg_dump: detail: ...", "pg_dump: hint: ..."), libpq's
// and the server's (indented, "password retrieved from file ...", "DETAIL:", "HINT:", all
// capitals) and the command that failed ("Command was: ...").
bool BeginsToolMessage(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  for (const char* further : {": detail: ", ": hint: "}) {
    if (line.compare(colon, strlen(further), further) == 0) return false;
  }
  bool lower = false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    lower = lower || std::islower(c);
  }
  return lower;
}

// The last message of a tool's error output at path, on one line: the last line that begins
// a message, or else the last line that does not begin with a blank; without its line end,
// "" when there is none or the file cannot be read.
std::string LastErrorLine(const std::string& path) {
  std::string message;
  std::string last;
  for (const std::string& line : FileLines(path)) {
    if (BeginsToolMessage(line)) message = line;
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') last = line;
  }
  return message.empty() ? last : message;
}

// The password file's lines for the tools' host and port arguments, so that libpq finds the
// password under whatever host and port it looks up: each host of a host list with the port
// of the same place (or the one port given), no port as any port ("*"), and, for no host or a
// socket directory, also "localhost" (libpq looks up that name for its default socket
// directory). credentials is the end of each line, "*:user:password" escaped.
std::string PassFileLines(const std::string& hosts, const std::string& ports, const std::string& credentials) {
  const std::vector<std::string> hostList = ListParts(hosts);
  const std::vector<std::string> portList = ListParts(ports);
  std::vector<std::string> lines;
  const auto add = [&](const std::string& host, const std::string& port) {
    const std::string line =
        PassFileField(host) + ":" + (port.empty() ? "*" : PassFileField(port)) + ":" + credentials;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  };
  for (size_t i = 0; i < hostList.size(); ++i) {
    const std::string& host = hostList[i];
    const std::string& port = portList.size() == 1 ? portList[0] : i < portList.size() ? portList[i] : "";
    if (!host.empty()) add(host, port);
    if (host.empty() || IsSocketHost(host)) add("localhost", port);
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

ConvExEntDBOperate::ConvExEntDBOperate(ConvApp* context) : ConvExEnt(context, nullptr) {}

void ConvExEntDBOperate::SetTool(const ToolFiles& files, const char* dump) {
  batchFile = files.batchFile;
  toolExe = files.toolExe;
  dumpPath = dump;
  outLog = files.outLog;
  errLog = files.errLog;
}

std::string ConvExEntDBOperate::DecodeCredential(const char* encoded) {
  return Text(encoded).substr(0, kEncodedMax);
}

const char* ConvExEntDBOperate::Arg(int index) const {
  const char* value = app->GetArg(index);
  return value != nullptr ? value : "";
}

std::string ConvExEntDBOperate::ToolBaseDir(const ConvApp& context) {
  std::string dir = Text(context.GetArg(1));
  dir += SeparatorAfter(dir.c_str());
  return dir;
}

void ConvExEntDBOperate::RemoveStaleCredentials(ConvApp* context) {
  const std::string path = ToolBaseDir(*context) + kPassFileName;
  if (PathExists(path.c_str()) != 1) return;
  if (platform::RemovePrivateFile(path.c_str()) != 0) {
    const int error = errno;
    const std::string shown = platform::ShownPath(path);
    ARC_REPORT(context, rc::kWarning, shown.c_str(), true, kTextStalePassFileKept, shown.c_str(), error);
    return;
  }
  ARC_REPORT(context, rc::kOk, nullptr, true, kTextStalePassFileRemoved, platform::ShownPath(path).c_str());
}

Result ConvExEntDBOperate::Run() {
  Result r = PrepareCredentials();
  if (r != rc::kOk) {
    RemoveCredentials();
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  r = RunTool();
  RemoveCredentials();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

Result ConvExEntDBOperate::PrepareCredentials() {
  dbUser = DecodeCredential(Arg(11));
  const std::string lines =
      PassFileLines(Arg(3), Arg(4), "*:" + PassFileField(dbUser) + ":" + PassFileField(DecodeCredential(Arg(12))));
  baseDir = ToolBaseDir(*app);
  passFilePath = baseDir + kPassFileName;

  const Result written = platform::WritePrivateFile(passFilePath.c_str(), lines.data(), lines.size());
  if (written != rc::kOk) {
    const int error = errno;
    const Result code = written == rc::kPrivateFileCreateFailed ? rc::kDbToolPassFileFailed : written;
    ARC_REPORT(app, code, platform::ShownPath(passFilePath).c_str(), true, kTextPassFileWriteFailed,
               platform::ShownPath(passFilePath).c_str(), error);
    return rc::kDbToolPassFileFailed;
  }
  // The tools read PGPASSFILE in a form of the path that may differ from the file's own name.
  std::string readable;
  if (platform::ChildReadablePath(passFilePath.c_str(), readable) != 0) {
    const int error = errno;
    const std::string shown = platform::ShownPath(passFilePath);
    ARC_REPORT(app, rc::kDbToolPassFileFailed, shown.c_str(), true, kTextPassFilePathUnreadable, shown.c_str(), error);
    return rc::kDbToolPassFileFailed;
  }
  if (platform::SetEnvironment("PGPASSFILE", readable.c_str()) != 0) {
    const int error = errno;
    const std::string shown = platform::ShownPath(passFilePath);
    ARC_REPORT(app, rc::kDbToolPassFileFailed, shown.c_str(), true, kTextPassFileWriteFailed, shown.c_str(), error);
    return rc::kDbToolPassFileFailed;
  }
  return rc::kOk;
}

std::string ConvExEntDBOperate::ToolPath(const std::string& name) const {
  const std::string path = std::string(Arg(13)) + "/bin/" + name + platform::kExecutableSuffix;
  // A tool that cannot read its own path still runs; a missing one is named by the script.
  std::string readable;
  return platform::ChildReadablePath(path.c_str(), readable) == 0 ? readable : path;
}

Result ConvExEntDBOperate::RunTool() {
  // The tool path and the dump path are the elements that the logged lines show quoted; each
  // element reaches the script as one argument, so no quoting is needed for blanks.
  std::vector<ToolArg> args = {
      {baseDir + Text(batchFile), false},
      {ToolPath(Text(toolExe)), true},
      {Arg(3), false},
      {Arg(4), false},
      {dbUser, false},
      {Text(dumpPath), true},
      {Arg(7), false},
  };
  AddToolArgs(args);
  std::vector<const char*> argv;
  for (const ToolArg& arg : args) argv.push_back(arg.value.c_str());
  argv.push_back(nullptr);
  const std::string out = baseDir + Text(outLog);
  const std::string err = baseDir + Text(errLog);

  int exitCode = 0;
  int systemError = 0;
  const char* failedPath = nullptr;
  const Result r = platform::RunProcess(out.c_str(), err.c_str(), argv.data(), exitCode, systemError, &failedPath);
  if (r == rc::kOk) return rc::kOk;
  const int notes = exitCode - kToolNotedExit;
  if (r == rc::kProcessFailed && notes >= 1 && notes <= (kNoteLeftoversRemoved | kNoteReplacedKept | kNoteStatementsSkipped)) {
    ReportToolNotes(notes, out);
    return rc::kOk;
  }
  const std::string detail = "[" + args[0].value + "] dret=[" + std::to_string(exitCode) +
                             "] derr=[" + std::to_string(systemError) + "]";
  // The tool's own words, where the operator looks: its last message, or why it never ran.
  std::string cause;
  if (r == rc::kProcessRedirectFailed && failedPath != nullptr) {
    cause = std::string("[path=") + failedPath + "] errno=[" + std::to_string(systemError) + "]";
  } else {
    cause = LastErrorLine(err);
  }
  if (cause.empty()) {
    ARC_REPORT(app, r, detail.c_str(), true, kTextDbToolFailed);
  } else {
    ARC_REPORT(app, r, detail.c_str(), true, kTextDbToolFailedSaying, cause.c_str());
  }
  for (size_t i = 1; i < args.size(); ++i) {
    ARC_REPORT(app, r, nullptr, false, "arg[%d]:val[%s]", static_cast<int>(i), args[i].Shown().c_str());
  }
  return r;
}

void ConvExEntDBOperate::ReportToolNotes(int notes, const std::string& outPath) {
  // The names are only told; an output file that cannot be read leaves them out.
  std::string removed;
  std::string kept;
  std::string skipped;
  for (const std::string& line : FileLines(outPath)) {
    if (line.rfind(kRemovedPrefix, 0) == 0) {
      removed += (removed.empty() ? "" : ", ") + line.substr(sizeof kRemovedPrefix - 1);
    } else if (line.rfind(kKeptPrefix, 0) == 0) {
      kept = line.substr(sizeof kKeptPrefix - 1);
    } else if (line.rfind(kSkippedPrefix, 0) == 0) {
      skipped += (skipped.empty() ? "" : "; ") + line.substr(sizeof kSkippedPrefix - 1);
    }
  }
  if ((notes & kNoteLeftoversRemoved) != 0) {
    ARC_REPORT(app, rc::kOk, nullptr, true, kTextDbToolLeftoversRemoved, removed.c_str());
  }
  if ((notes & kNoteReplacedKept) != 0) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextDbToolReplacedKept, kept.c_str());
  }
  if ((notes & kNoteStatementsSkipped) != 0) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextDbToolStatementsSkipped, skipped.c_str());
  }
}

Result ConvExEntDBOperate::AddToolArgs(std::vector<ToolArg>& /*args*/) { return rc::kOk; }

void ConvExEntDBOperate::RemoveCredentials() {
  if (passFilePath.empty()) return;
  // The file was created here a moment ago; nothing more can be done if it will not go.
  (void)platform::RemovePrivateFile(passFilePath.c_str());
}
