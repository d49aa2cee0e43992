// ToolScript: a stand-in for the installation's database tool scripts. While it runs it
// records its arguments, the password file that PGPASSFILE names (path, mode, line) and its
// environment beside itself, writes one line to each output stream and exits with a chosen
// code.
#pragma once

#include <string>
#include <vector>

class ToolScript {
 public:
  // Writes the script at path (a shell script with its run bit set on POSIX, a batch file on
  // Windows; the directory must exist) that exits with exitCode.
  explicit ToolScript(const std::string& path, int exitCode = 0);

  // True when the script has run since it was written.
  bool Ran() const;
  // Its arguments (element 0 not included), one per element.
  std::vector<std::string> Args() const;
  // PGPASSFILE as the script saw it.
  std::string PassFilePath() const;
  // The password file's mode in octal ("600"), "" when there was no file or files have no
  // mode bits.
  std::string PassFileMode() const;
  // The password file's contents (the only record that holds the password).
  std::string PassFileLine() const;
  // The script's environment, as env printed it.
  std::string Environment() const;
  // The record files that never hold the password (the password line's copy excluded).
  std::vector<std::string> RecordFiles() const;

 private:
  // The script's text, in this system's script language.
  static std::string Text(int exitCode);
  std::string Record(const char* suffix) const;
  std::string path_;
};
