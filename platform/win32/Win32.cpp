// Text conversion and the error table of the Windows platform layer.
#include "platform/win32/Win32.h"

#include <cerrno>
#include <cstring>

#include "platform/Errno.h"

namespace platform::win32 {

namespace {

// Converts in two calls: the first, with no buffer, returns the number of UTF-16 units, the second
// fills a string of that size. With flags 0, malformed UTF-8 is replaced by U+FFFD instead of
// failing, unlike in WidePathInto.
std::wstring ToWide(const char* text, bool path) {
  const int length = static_cast<int>(strlen(text));
  std::wstring wide;
  // MultiByteToWideChar treats a length of 0 as an error, so empty text has to return before it.
  if (length == 0) return wide;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  wide.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), size);
  if (path) {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
  }
  return wide;
}

}  // namespace

std::wstring Wide(const char* text) { return ToWide(text, false); }

std::wstring WidePath(const char* path) { return ToWide(path, true); }

bool InAnsiCodePage(const std::wstring& text) {
  if (text.empty()) return true;
  // UTF-8 as the ANSI code page (an option of Windows) takes neither the flag nor the check of
  // the default character; the way back finds what it could not convert.
  const bool utf8 = GetACP() == CP_UTF8;
  // Without this flag a letter may turn into a lookalike, such as "ā" into "a" on code page 1252,
  // and usedDefault would stay FALSE.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const check = utf8 ? nullptr : &usedDefault;
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, flags, text.c_str(), length, nullptr, 0, nullptr, check);
  if (size <= 0 || usedDefault) return false;
  std::string ansi(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.c_str(), length, ansi.data(), size, nullptr, check);
  // One unit per byte is room enough: "é" in UTF-8 is 2 bytes and comes back as 1 unit. The resize
  // then cuts the string to what was written, since spare zeros would make the comparison fail.
  std::wstring back(static_cast<size_t>(size), L'\0');
  back.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, back.data(), size)));
  // On a UTF-8 code page this comparison is what finds an unpaired surrogate, which comes back as
  // U+FFFD.
  return back == text;
}

std::string Utf8(const wchar_t* text, size_t length) {
  std::string utf8;
  if (length == 0) return utf8;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

bool WidePathInto(const char* path, wchar_t* buffer, size_t size) {
  const int length = static_cast<int>(strlen(path));
  // The count passed is one less than the buffer, which keeps a unit for the terminator: of 260
  // units, at most 259 are text.
  const int n = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, buffer,
                                                  static_cast<int>(size) - 1);
  // This returns before a terminator is written, so after false the buffer must not be read as a
  // string.
  if (length != 0 && n <= 0) return false;
  buffer[n] = L'\0';
  for (int i = 0; i < n; ++i) {
    if (buffer[i] == L'/') buffer[i] = L'\\';
  }
  return true;
}

int ErrnoOfError(DWORD code) {
  // The outcomes that the rest of the system tells apart, as the POSIX layer reports them.
  static const struct {
    DWORD code;
    int errnoValue;
  } kTable[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_INVALID_ACCESS, EACCES},
      {ERROR_PRIVILEGE_NOT_HELD, EPERM},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_SHARING_VIOLATION, EWOULDBLOCK},
      {ERROR_LOCK_VIOLATION, EWOULDBLOCK},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
      {ERROR_BAD_EXE_FORMAT, ENOEXEC},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_ENVVAR_NOT_FOUND, EINVAL},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
      {ERROR_OPERATION_ABORTED, ECANCELED},
      {ERROR_CANCELLED, ECANCELED},
      {ERROR_SEM_TIMEOUT, ETIMEDOUT},
      {WAIT_TIMEOUT, ETIMEDOUT},
  };
  for (const auto& entry : kTable) {
    if (entry.code == code) return entry.errnoValue;
  }
  // ERROR_SUCCESS is not in the table either and gives EIO, so call this only after a failure.
  return EIO;
}

int SetError(DWORD code) { return SetMappedErrno(ErrnoOfError(code)); }

// Call this right after the failed call: a cleanup call in between, such as CloseHandle, can
// replace the last error.
int SetErrorFromLast() { return SetError(GetLastError()); }

// The tag means something only when the attribute is set, hence the order of the tests. Reparse
// points that stand for no other name, such as deduplicated files (tag 0x80000013, without the
// surrogate bit 0x20000000), are not links; symbolic links (0xA000000C) are.
bool IsLinkTag(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

}  // namespace platform::win32
