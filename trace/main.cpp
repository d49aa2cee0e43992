// arctrace: prints the trace logs of arcsave and arcload (conv/log/backup_trace.log,
// restore_trace.log and their _back files) as text. Each line of such a log is a time stamp
// followed by the line's bytes as hexadecimal digits; a line feed inside a message starts a
// line of digits without a time stamp. Control characters come out as \xHH, so that every
// printed line stays one line. A line that is not hexadecimal is printed as it is.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Program.h"

namespace {

const char kUsage[] = "usage: arctrace [TRACE_LOG...]    (standard input when no file is named, or for \"-\")\n";

// The time stamp that starts a line of the log: "YYYY/MM/DD hh:mm:ss.mmm ".
bool StartsWithStamp(const std::string& line) {
  static const char kShape[] = "0000/00/00 00:00:00.000 ";
  if (line.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i < sizeof kShape - 1; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

// The value of a lower-case hexadecimal digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The printed form of one line of a log (without its line feed; a carriage return before it
// is dropped): the stamp as it is and the bytes that the digits after it stand for, or the
// whole line as it is when those are not pairs of lower-case hexadecimal digits.
std::string Printed(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t head = StartsWithStamp(line) ? 24 : 0;
  if ((line.size() - head) % 2 != 0) return line;
  for (size_t i = head; i < line.size(); ++i) {
    if (HexValue(line[i]) < 0) return line;
  }
  std::string printed = line.substr(0, head);
  for (size_t i = head; i < line.size(); i += 2) {
    const int byte = HexValue(line[i]) * 16 + HexValue(line[i + 1]);
    if (byte < 32 || byte == 127) {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      printed += escaped;
    } else {
      printed += static_cast<char>(byte);
    }
  }
  return printed;
}

void PrintLine(const std::string& line) {
  const std::string printed = Printed(line);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  std::putchar('\n');
}

// Prints every line of in to standard output: false when in could not be read to its end.
bool PrintLog(FILE* in) {
  std::string line;
  for (int c; (c = platform::ReadByteUnlocked(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    PrintLine(line);
    line.clear();
  }
  if (!line.empty()) PrintLine(line);
  return ferror(in) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  std::vector<std::string> logs;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "arctrace: unknown option %s\n%s", args[i].c_str(), kUsage);
      return 2;
    }
    logs.push_back(args[i]);
  }
  if (logs.empty()) logs.push_back("-");
  int status = 0;
  for (const std::string& log : logs) {
    if (log == "-") {
      if (!PrintLog(stdin)) {
        std::fprintf(stderr, "arctrace: cannot read the standard input: %s\n", std::strerror(errno));
        status = 1;
      }
      continue;
    }
    FILE* in = platform::OpenFileForReading(log.c_str());
    if (in == nullptr) {
      std::fprintf(stderr, "arctrace: cannot open %s: %s\n", log.c_str(), std::strerror(errno));
      status = 1;
      continue;
    }
    const bool read = PrintLog(in);
    const int error = errno;
    std::fclose(in);
    if (!read) {
      std::fprintf(stderr, "arctrace: cannot read %s: %s\n", log.c_str(), std::strerror(error));
      status = 1;
    }
  }
  if (std::fflush(stdout) != 0 || ferror(stdout)) {
    std::fprintf(stderr, "arctrace: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
