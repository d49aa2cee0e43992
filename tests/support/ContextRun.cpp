// ContextRun: temporary run directories and log readers for the application context tests.
#include "support/ContextRun.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "support/TraceText.h"

namespace {

// Builds the directories and argument list of a test run, and turns what the run logged into lines
// that a test can compare. args_ owns the argument text while argv_ only points into it, so argv_
// has to be rebuilt whenever args_ changes. TraceLines works on the output of LogLines, and both
// report a malformed line as text with a leading "!" instead of throwing, so the problem shows up
// in the comparison itself.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

bool IsStamp(const std::string& line) {
  // A 'd' matches a digit and every other character matches itself. sizeof also counts the
  // terminating NUL, hence the - 1: 24 characters are compared, the same 24 that LogLines cuts
  // off.
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddd ";
  if (line.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    bool digit = isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

ContextRun::ContextRun(const std::string& program) {
  std::filesystem::create_directories(dir.Path("tool/conv/log"));
  std::filesystem::create_directories(dir.Path("product"));
  std::filesystem::create_directories(dir.Path("backup"));
  args_ = {program,
           dir.Path("tool"),
           dir.Path("product"),
           Env("ARC_TEST_PGHOST"),
           Env("ARC_TEST_PGPORT"),
           Env("ARC_TEST_PGUSER"),
           TestPassword(),
           Env("ARC_TEST_PGDATABASE"),
           "",
           dir.Path("backup/")};
  for (const std::string& arg : args_) argv_.push_back(arg.c_str());
}

void ContextRun::SetArg(size_t index, const std::string& value) {
  if (index >= args_.size()) args_.resize(index + 1);
  args_[index] = value;
  // Resizing may move the strings and an assignment may reallocate their text, so every pointer is
  // taken anew; one obtained from argv() earlier must not be used afterwards.
  argv_.clear();
  for (const std::string& arg : args_) argv_.push_back(arg.c_str());
}

std::string ContextRun::Tool(const std::string& relPath) const { return dir.Path("tool/" + relPath); }

std::string ContextRun::ReadTool(const std::string& relPath) const {
  return dir.Exists("tool/" + relPath) ? dir.Read("tool/" + relPath) : "";
}

void ContextRun::WriteSettings(const std::string& contents) const {
  dir.Write("product/data/app", contents);
}

std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("!no line end: " + text.substr(at));
      break;
    }
    std::string line = text.substr(at, end - at);
    // The marker goes in front before the stamp test, so IsStamp fails and the faulty line keeps
    // its time stamp.
    if (line.find_first_of("\r\n") != std::string::npos) line = "!bare CR or LF: " + line;
    if (IsStamp(line)) line = line.substr(24);
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> TraceLines(const std::string& text) {
  std::vector<std::string> lines = LogLines(text);
  for (std::string& line : lines) {
    // Lines that LogLines marked are not hex text; decoding them would bury the first problem
    // under a second one.
    if (line.empty() || line[0] == '!') continue;
    try {
      line = DecodeTraceText(line);
    } catch (const std::exception& e) {
      line = std::string("!") + e.what() + ": " + line;
    }
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

std::string MaskStamps(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
    // The digit run is measured to its end first, so 15 digits stay as they are instead of
    // becoming "<T>" and a digit.
    if (j - i == 14) {
      out += "<T>";
      i = j;
    } else if (j > i) {
      out.append(text, i, j - i);
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string TestPassword() { return Env("ARC_TEST_PGPASSWORD"); }
