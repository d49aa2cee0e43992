// ConvExEntDBOperate: password file, tool script run and the reports of a failed run.
#include "framework/ConvExEntDBOperate.h"

#include <cerrno>
#include <string>

#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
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

}  // namespace

ConvExEntDBOperate::ConvExEntDBOperate(ConvApp* context) : ConvExEnt(context, nullptr) {}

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
    ARC_REPORT(context, rc::kWarning, path.c_str(), true, kTextStalePassFileKept, path.c_str(), error);
    return;
  }
  ARC_REPORT(context, rc::kOk, nullptr, true, kTextStalePassFileRemoved, path.c_str());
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
  const std::string line = PassFileField(Arg(3)) + ":" + PassFileField(Arg(4)) + ":*:" +
                           PassFileField(dbUser) + ":" + PassFileField(DecodeCredential(Arg(12)));
  baseDir = ToolBaseDir(*app);
  passFilePath = baseDir + kPassFileName;

  const Result written = platform::WritePrivateFile(passFilePath.c_str(), line.data(), line.size());
  if (written != rc::kOk) {
    const int error = errno;
    const Result code = written == rc::kPrivateFileCreateFailed ? rc::kDbToolPassFileFailed : written;
    ARC_REPORT(app, code, passFilePath.c_str(), true, kTextPassFileWriteFailed, error);
    return rc::kDbToolPassFileFailed;
  }
  // The tools read PGPASSFILE in a form of the path that may differ from the file's own name.
  std::string readable;
  if (platform::ChildReadablePath(passFilePath.c_str(), readable) != 0) {
    const int error = errno;
    ARC_REPORT(app, rc::kDbToolPassFileFailed, passFilePath.c_str(), true, kTextPassFilePathUnreadable,
               passFilePath.c_str(), error);
    return rc::kDbToolPassFileFailed;
  }
  if (platform::SetEnvironment("PGPASSFILE", readable.c_str()) != 0) {
    const int error = errno;
    ARC_REPORT(app, rc::kDbToolPassFileFailed, passFilePath.c_str(), true, kTextPassFileWriteFailed, error);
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
  const Result r = platform::RunProcess(out.c_str(), err.c_str(), argv.data(), exitCode, systemError);
  if (r == rc::kOk) return rc::kOk;
  const int notes = exitCode - kToolNotedExit;
  if (r == rc::kProcessFailed && notes >= 1 && notes <= (kNoteLeftoversRemoved | kNoteReplacedKept | kNoteStatementsSkipped)) {
    ReportToolNotes(notes, out);
    return rc::kOk;
  }
  const std::string detail = "[" + args[0].value + "] dret=[" + std::to_string(exitCode) +
                             "] derr=[" + std::to_string(systemError) + "]";
  ARC_REPORT(app, r, detail.c_str(), true, kTextDbToolFailed);
  for (size_t i = 1; i < args.size(); ++i) {
    ARC_REPORT(app, r, nullptr, false, "arg[%d]:val[%s]", static_cast<int>(i), args[i].Shown().c_str());
  }
  return r;
}

void ConvExEntDBOperate::ReportToolNotes(int notes, const std::string& outPath) {
  // The names are only told; an output file that cannot be read leaves them out.
  std::string output;
  (void)ReadTextFile(outPath.c_str(), output);
  std::string removed;
  std::string kept;
  std::string skipped;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    // A line of a Windows batch file ends in a carriage return and a line feed.
    const size_t length = end > start && output[end - 1] == '\r' ? end - 1 - start : end - start;
    const std::string line = output.substr(start, length);
    start = end + 1;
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
