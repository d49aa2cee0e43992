// What the platform layer's Windows sources share: UTF-8 and UTF-16 texts, and Win32 error codes as errno values.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace platform::win32 {

// Appends arg to the command line of a child program as the C run-time of the child splits it
// again (see Process.cpp).
void AppendArgument(std::wstring& line, const std::wstring& arg);
// The application and the command line that start argv[0] (a path, or a bare name looked up
// as Windows does) with the arguments after it (ended by a null pointer): a program directly,
// a batch file (".bat", ".cmd") through cmd.exe with cmd's quoting. 0, or the errno why it
// cannot be started (ENOENT, EACCES for a directory, EINVAL for an argument that cmd cannot
// pass).
int CommandLine(const char* const* argv, std::wstring& application, std::wstring& line);

// text (UTF-8) in UTF-16.
std::wstring Wide(const char* text);
// path (UTF-8) in UTF-16 with every "/" turned into "\", so that both separators work in
// every call (UNC paths and drive letters stay as they are).
std::wstring WidePath(const char* path);
// True when the system's ANSI code page holds every letter of text: it converts there, without
// a best fit or the default character, and back unchanged.
bool InAnsiCodePage(const std::wstring& text);
// The UTF-16 text of length code units in UTF-8.
std::string Utf8(const wchar_t* text, size_t length);
// WidePath into a buffer of size code units, without allocating (for the termination
// handler): false when it does not fit or is no valid UTF-8.
bool WidePathInto(const char* path, wchar_t* buffer, size_t size);

// The errno value that stands for the Win32 error code (the raw value that the POSIX layer
// records for the same outcome: ERROR_PATH_NOT_FOUND is ENOENT, ERROR_DIRECTORY ENOTDIR,
// ERROR_SHARING_VIOLATION EWOULDBLOCK...); EIO for a code of no known outcome.
int ErrnoOfError(DWORD code);
// SetMappedErrno(ErrnoOfError(code)): -1.
int SetError(DWORD code);
// SetError(GetLastError()): -1.
int SetErrorFromLast();

// A handle closed on destruction.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() {
    Reset();
    return &h_;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Name-surrogate reparse points (symbolic links, junctions) are what the layer calls links.
bool IsLinkTag(DWORD attributes, DWORD reparseTag);

// Opens the file name below the directory handle dir without following a link there (a link
// is opened as itself), creating a missing file with create: true, or false with the error
// set as GetLastError gives it.
bool OpenBelow(HANDLE dir, const char* name, ACCESS_MASK access, bool create, OwnedHandle& out);

}  // namespace platform::win32
