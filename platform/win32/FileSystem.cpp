// Windows implementation of the file-system services of the platform layer.
//
// Below an open directory every name is opened relative to the directory's handle with
// NtCreateFile (a RootDirectory handle: the Windows form of openat) and FILE_OPEN_REPARSE_POINT,
// so that a symbolic link or junction is opened as itself, never followed; each handle's
// attributes (GetFileInformationByHandleEx) then tell a link from what it would lead to, and
// OpenBeneath refuses a link in any component. Creates, copies and removals below a directory
// act through the handles resolved that way.
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/Errno.h"
#include "platform/win32/Win32.h"

// windows.h makes CopyFile a macro for CopyFileW; the layer's own CopyFile is meant here.
#undef CopyFile

namespace platform {

using win32::SetError;
using win32::SetErrorFromLast;
using win32::OwnedHandle;
using win32::WidePath;

namespace {

constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022L);  // STATUS_ACCESS_DENIED
constexpr NTSTATUS kStatusNameTooLong = static_cast<NTSTATUS>(0xC0000106L);   // STATUS_NAME_TOO_LONG
// The longest name of one path component on the file systems of Windows (NTFS, ReFS, FAT32).
constexpr size_t kLongestComponent = 255;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes that a copy carries over, as the Windows copy does.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// What a Directory handle may do: list, reach below, read and set its attributes and times.
constexpr ACCESS_MASK kDirectoryAccess[] = {
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
    // A directory that may be entered but not read still gets a handle (listing it fails).
    FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
};

HANDLE HandleOf(int fd) { return LongToHandle(fd); }
HANDLE HandleOf(const Directory& dir) { return HandleOf(dir.Handle()); }

// Win32 handles have 32 significant bits, so a Directory keeps one in its int.
int FdOf(HANDLE handle) { return HandleToLong(handle); }

int SetStatus(NTSTATUS status) { return SetError(RtlNtStatusToDosError(status)); }

// Opens name relative to the directory root without following a link at name (a link is
// opened as itself), sharing share with other handles; "" opens root itself again. The NT
// status.
NTSTATUS OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                      ULONG options, OwnedHandle& out, ULONG share = kShareAll) {
  // The system calls a longer component an invalid name, which would read as "not found":
  // it is too long, as on POSIX.
  for (size_t at = 0; at <= name.size();) {
    const size_t end = std::min(name.find_first_of(L"\\/", at), name.size());
    if (end - at > kLongestComponent) return kStatusNameTooLong;
    at = end + 1;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io;
  return NtCreateFile(out.out(), access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// Opens path itself (a link at path is not followed) for the attributes.
bool OpenPathNoFollow(const char* path, ACCESS_MASK access, OwnedHandle& out) {
  *out.out() = CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return out.valid();
}

// What a handle stands for.
struct Info {
  DWORD attributes;
  DWORD reparseTag;
  int64_t size;
  DWORD links;
  bool disk;  // a file or directory of a disk (not a device or pipe)

  bool IsLink() const { return win32::IsLinkTag(attributes, reparseTag); }
  bool IsDirectory() const { return !IsLink() && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool IsFile() const { return !IsLink() && !IsDirectory() && disk; }
  EntryType Type() const {
    return IsLink() ? EntryType::Symlink : IsDirectory() ? EntryType::Directory : IsFile() ? EntryType::File
                                                                                        : EntryType::Other;
  }
};

bool Query(HANDLE h, Info& info) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  info = {tag.FileAttributes, tag.ReparseTag, standard.EndOfFile.QuadPart, standard.NumberOfLinks,
          GetFileType(h) == FILE_TYPE_DISK};
  return true;
}

void FillStatus(const Info& info, FileStatus& status) {
  status.type = info.Type();
  status.size = info.IsFile() ? info.size : 0;
  // The permission bits that the attributes stand for: a read-only file is r--.
  const mode_t permissions = (info.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.mode = static_cast<mode_t>((info.IsDirectory() ? S_IFDIR | 0777 : S_IFREG | permissions));
  status.identity = FileIdentity();
  status.links = info.links;
}

// FileDispositionInfoEx and its flags, which the headers offer only to builds for Windows 10
// version 1607 and later: an older system refuses the class and the plain form is used.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

// Marks the open h for deletion when its last handle closes (at once where the file system
// offers POSIX semantics): true, or false with GetLastError.
bool Dispose(HANDLE h) {
  DispositionEx posix = {kDispositionDelete | kDispositionPosixSemantics};
  if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &posix, sizeof posix)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
      error != ERROR_CALL_NOT_IMPLEMENTED) {
    return false;
  }
  FILE_DISPOSITION_INFO plain = {TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain);
}

// The reparse data of a link (the layout that FSCTL_GET_REPARSE_POINT returns).
struct ReparseData {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  // Symbolic links have a flags word here (1 for a relative target); junctions do not.
};
constexpr DWORD kSymlinkRelative = 1;

bool ReadReparse(HANDLE h, std::vector<char>& data) {
  data.resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()), &got,
                       nullptr)) {
    return false;
  }
  data.resize(got);
  return true;
}

// The target of a link from its reparse data, as it was given when it was made.
std::string LinkTarget(const std::vector<char>& data) {
  ReparseData header;
  memcpy(&header, data.data(), sizeof header);
  const size_t pathsAt = sizeof header + (header.tag == IO_REPARSE_TAG_SYMLINK ? sizeof(DWORD) : 0);
  const bool print = header.printLength > 0;
  const size_t offset = pathsAt + (print ? header.printOffset : header.substituteOffset);
  const size_t length = (print ? header.printLength : header.substituteLength) / sizeof(wchar_t);
  std::wstring target(length, L'\0');
  if (offset + length * sizeof(wchar_t) <= data.size()) memcpy(target.data(), data.data() + offset, length * 2);
  if (!print && target.rfind(L"\\??\\", 0) == 0) target.erase(0, 4);
  return win32::Utf8(target.data(), target.size());
}

// Removes what is at name in dir (a link as a link) before a file of that name is made
// there; a directory stays (EISDIR). 0 (also when nothing is there), or -1 with errno.
int RemoveBeforeCreate(HANDLE dir, const std::wstring& name) {
  OwnedHandle old;
  const NTSTATUS status = OpenRelative(dir, name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, old);
  if (!NT_SUCCESS(status)) return 0;
  Info there;
  if (!Query(old.get(), there)) return SetErrorFromLast();
  if (there.IsDirectory()) return SetMappedErrno(EISDIR);
  return Dispose(old.get()) ? 0 : SetErrorFromLast();
}

// Makes name in dir anew as a copy of the link src (data: its reparse data): a directory or a
// file link as src is one, with src's times.
int CopyLink(HANDLE src, const Info& info, HANDLE dir, const std::wstring& name) {
  std::vector<char> data;
  FILE_BASIC_INFO times;
  if (!ReadReparse(src, data) || !GetFileInformationByHandleEx(src, FileBasicInfo, &times, sizeof times)) {
    return SetErrorFromLast();
  }
  if (RemoveBeforeCreate(dir, name) != 0) return -1;
  const bool directory = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  OwnedHandle link;
  const NTSTATUS status = OpenRelative(dir, name, GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, FILE_CREATE,
                        directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE, link);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  DWORD unused = 0;
  FILE_BASIC_INFO set = {};
  set.LastAccessTime = times.LastAccessTime;
  set.LastWriteTime = times.LastWriteTime;
  if (!DeviceIoControl(link.get(), FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr,
                       0, &unused, nullptr) ||
      !SetFileInformationByHandle(link.get(), FileBasicInfo, &set, sizeof set)) {
    const DWORD error = GetLastError();
    Dispose(link.get());
    return SetError(error);
  }
  return 0;
}

// The directory and the last part of path: "." for a bare name; a root such as "C:\" or "\"
// keeps its separator.
std::pair<std::string, std::string> SplitParent(const char* path) {
  const std::string text = path;
  const size_t cut = text.find_last_of("/\\");
  if (cut == std::string::npos) {
    // "C:name" is name in the current directory of drive C.
    if (text.size() > 2 && text[1] == ':') return {text.substr(0, 2), text.substr(2)};
    return {".", text};
  }
  const bool root = cut == 0 || (cut == 2 && text[1] == ':');
  return {text.substr(0, root ? cut + 1 : cut), text.substr(cut + 1)};
}

bool CopyData(HANDLE in, HANDLE out, IoBuffer& buffer, int64_t& copied) {
  char* const data = buffer.Data();
  copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, data, IoBuffer::kSize, &got, nullptr)) return false;
    if (got == 0) return true;
    for (DWORD written = 0; written < got;) {
      DWORD n = 0;
      if (!WriteFile(out, data + written, got - written, &n, nullptr)) return false;
      written += n;
    }
    copied += got;
  }
}

// Makes the parents of a path into an open directory, following links (the caller's paths).
int OpenParent(const char* path, Directory& dir, std::string& name) {
  auto [parent, last] = SplitParent(path);
  name = last;
  return dir.Open(parent.c_str());
}

}  // namespace

int Directory::Open(const char* path) {
  Close();
  const std::wstring wide = WidePath(path);
  OwnedHandle h;
  for (ACCESS_MASK access : kDirectoryAccess) {
    *h.out() = CreateFileW(wide.c_str(), access | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h.valid() || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (!h.valid()) return SetErrorFromLast();
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return SetMappedErrno(ENOTDIR);
  fd_ = FdOf(h.release());
  return 0;
}

// A handle of either use is the same here: the access it asks for lets it list as well.
int Directory::OpenBeneath(const Directory& base, const char* relative, Use) {
  Close();
  if (base.fd_ < 0) return SetMappedErrno(EBADF);
  // The components: "" and "." stay where they are, ".." would leave base.
  std::vector<std::wstring> parts;
  for (const char* p = relative; *p != '\0';) {
    const size_t length = strcspn(p, "/\\");
    const std::string part(p, length);
    p += length + (p[length] != '\0' ? 1 : 0);
    if (part.empty() || part == ".") continue;
    if (part == "..") return SetMappedErrno(EXDEV);
    parts.push_back(win32::Wide(part.c_str()));
  }
  if (parts.empty()) parts.emplace_back();  // base itself, through a handle of its own
  OwnedHandle current;
  HANDLE at = HandleOf(base);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    OwnedHandle next;
    NTSTATUS status = kStatusAccessDenied;
    for (ACCESS_MASK access : kDirectoryAccess) {
      status = OpenRelative(at, parts[i], last ? access : FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, next);
      if (status != kStatusAccessDenied || !last) break;
    }
    if (!NT_SUCCESS(status)) return SetStatus(status);
    Info info;
    if (!Query(next.get(), info)) return SetErrorFromLast();
    if (info.IsLink()) return SetMappedErrno(ELOOP);
    if (!info.IsDirectory()) return SetMappedErrno(ENOTDIR);
    *current.out() = next.release();
    at = current.get();
  }
  fd_ = FdOf(current.release());
  return 0;
}

namespace {

// Replaces the open handle fd by one of the same object opened with the first access of
// accesses that it may have, sharing no delete access: 0, or -1 with errno (the held-lock
// value when a handle of another may rename or remove it).
int HoldHandle(int& fd, std::initializer_list<ACCESS_MASK> accesses) {
  if (fd < 0) return SetMappedErrno(EBADF);
  OwnedHandle held;
  NTSTATUS status = kStatusAccessDenied;
  for (ACCESS_MASK access : accesses) {
    status = OpenRelative(HandleOf(fd), L"", access, FILE_OPEN, 0, held, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (status != kStatusAccessDenied) break;
  }
  if (!NT_SUCCESS(status)) return SetStatus(status);
  CloseHandle(HandleOf(fd));
  fd = FdOf(held.release());
  return 0;
}

}  // namespace

int Directory::HoldInPlace() { return HoldHandle(fd_, {kDirectoryAccess[0], kDirectoryAccess[1], kDirectoryAccess[2]}); }

int File::HoldInPlace() { return HoldHandle(fd_, {GENERIC_READ}); }

void Directory::Close() {
  if (fd_ >= 0) {
    CloseHandle(HandleOf(fd_));
    fd_ = -1;
  }
}

namespace {

// An open listing: a handle of its own and the entries of the last query.
struct Listing {
  OwnedHandle handle;
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  size_t at = 0;      // offset of the next entry in buffer
  bool more = false;  // buffer holds an entry at `at`
  bool first = true;  // no query made yet
  std::string name;   // the name handed out last
};

}  // namespace

DirListing::~DirListing() { Close(); }

int DirListing::Open(const Directory& dir) {
  Close();
  if (!dir.IsOpen()) return SetMappedErrno(EBADF);
  auto listing = std::make_unique<Listing>();
  const NTSTATUS status =
      OpenRelative(HandleOf(dir), std::wstring(), FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, listing->handle);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  dir_ = listing.release();
  return 0;
}

bool DirListing::Next(DirEntry& entry) {
  Listing* listing = static_cast<Listing*>(dir_);
  if (listing == nullptr) {
    errno = 0;
    return false;
  }
  for (;;) {
    if (!listing->more) {
      const FILE_INFO_BY_HANDLE_CLASS kind = listing->first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
      listing->first = false;
      if (!GetFileInformationByHandleEx(listing->handle.get(), kind, listing->buffer.data(),
                                        static_cast<DWORD>(listing->buffer.size()))) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) {
          errno = 0;
        } else {
          SetError(error);
        }
        return false;
      }
      listing->at = 0;
      listing->more = true;
    }
    const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing->buffer.data() + listing->at);
    if (info->NextEntryOffset == 0) {
      listing->more = false;
    } else {
      listing->at += info->NextEntryOffset;
    }
    const size_t length = info->FileNameLength / sizeof(wchar_t);
    const wchar_t* name = info->FileName;
    if (name[0] == L'.' && (length == 1 || (length == 2 && name[1] == L'.'))) continue;
    listing->name = win32::Utf8(name, length);
    entry.name = listing->name.c_str();
    // For a reparse point the extended-attribute size holds its tag.
    const Info kind = {info->FileAttributes, info->EaSize, 0, 1, true};
    entry.type = kind.Type();
    return true;
  }
}

void DirListing::Close() {
  delete static_cast<Listing*>(dir_);
  dir_ = nullptr;
}

int GetStatus(const char* path, FileStatus& status) {
  OwnedHandle h;
  Info info;
  if (!OpenPathNoFollow(path, FILE_READ_ATTRIBUTES, h) || !Query(h.get(), info)) return SetErrorFromLast();
  FillStatus(info, status);
  return 0;
}

bool Exists(const char* path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

int RemoveFile(const char* path) {
  OwnedHandle h;
  Info info;
  if (!OpenPathNoFollow(path, DELETE | FILE_READ_ATTRIBUTES, h) || !Query(h.get(), info)) return SetErrorFromLast();
  if (info.IsDirectory()) return SetMappedErrno(EISDIR);
  return Dispose(h.get()) ? 0 : SetErrorFromLast();
}

int MakeDirectory(const char* path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0 : SetErrorFromLast();
}

// FileRenameInfoEx and its flags, which the headers offer only to builds for Windows 10
// version 1809 and later: an older system (and Wine) refuses the class.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames the file oldPath over the file newPath that another handle holds open, as POSIX
// renames over an open file: that handle keeps the old file. True, or false with
// GetLastError.
bool RenameOverOpenFile(const std::wstring& oldPath, const std::wstring& newPath) {
  OwnedHandle h;
  *h.out() = CreateFileW(oldPath.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!h.valid()) return false;
  // The target as a full path; the structure ends in it, terminator included.
  const DWORD length = GetFullPathNameW(newPath.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::vector<char> buffer(offsetof(FILE_RENAME_INFO, FileName) + length * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) >= sizeof flags, "the flags lead the structure");
  std::memcpy(rename, &flags, sizeof flags);
  rename->RootDirectory = nullptr;
  const DWORD written = GetFullPathNameW(newPath.c_str(), length, rename->FileName, nullptr);
  if (written == 0 || written >= length) return false;
  rename->FileNameLength = written * sizeof(wchar_t);
  return SetFileInformationByHandle(h.get(), kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size()));
}

int RenamePath(const char* oldPath, const char* newPath) {
  const std::wstring from = WidePath(oldPath);
  const std::wstring to = WidePath(newPath);
  // Written through: the new name is on disk when the call returns.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = GetLastError();
  const DWORD target = GetFileAttributesW(to.c_str());
  if (error != ERROR_ACCESS_DENIED || target == INVALID_FILE_ATTRIBUTES) return SetError(error);
  // A directory at newPath is never replaced: the errors that rename gives for it.
  if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const DWORD source = GetFileAttributesW(from.c_str());
    if (source == INVALID_FILE_ATTRIBUTES) return SetErrorFromLast();
    return SetMappedErrno((source & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOTEMPTY : EISDIR);
  }
  // A file that a reader holds open, where the system can replace it all the same.
  return RenameOverOpenFile(from, to) ? 0 : SetError(error);
}

int GetStatusAt(const Directory& dir, const char* name, FileStatus& status) {
  OwnedHandle h;
  // "." is dir itself, as on POSIX: reached through a handle of its own.
  const std::wstring wide = std::strcmp(name, ".") == 0 ? std::wstring() : win32::Wide(name);
  const NTSTATUS result = OpenRelative(HandleOf(dir), wide, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(result)) return SetStatus(result);
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  FillStatus(info, status);
  return 0;
}

int MakeDirectoryAt(const Directory& dir, const char* name) {
  // The new directory takes the permissions that its parent hands down, as on every Windows
  // directory; CopyDirectoryAttributes then gives it its attributes.
  OwnedHandle h;
  const NTSTATUS status =
      OpenRelative(HandleOf(dir), win32::Wide(name), FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, h);
  return NT_SUCCESS(status) ? 0 : SetStatus(status);
}

int RemoveAt(const Directory& dir, const char* name, bool directory) {
  OwnedHandle h;
  const NTSTATUS status =
      OpenRelative(HandleOf(dir), win32::Wide(name), DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if (directory && !info.IsDirectory()) return SetMappedErrno(ENOTDIR);
  if (!directory && info.IsDirectory()) return SetMappedErrno(EISDIR);
  return Dispose(h.get()) ? 0 : SetErrorFromLast();
}

// copied is never told: the identity of a file is not taken here. Nor is links: names of one
// file are copied as files of their own, and no extended attribute or ACL is copied (the
// stores on Windows hold neither), nor is a file that changed meanwhile copied again.
int CopyFileAt(const Directory& srcDir, const char* srcName, const Directory& dstDir, const char* dstName,
               IoBuffer& buffer, CopiedFileSink* /*copied*/, HardLinkCopies* /*links*/) {
  OwnedHandle in;
  NTSTATUS status = OpenRelative(HandleOf(srcDir), win32::Wide(srcName), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_OPEN, FILE_SEQUENTIAL_ONLY, in);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  if (!Query(in.get(), info)) return SetErrorFromLast();
  const std::wstring name = win32::Wide(dstName);
  if (info.IsLink()) return CopyLink(in.get(), info, HandleOf(dstDir), name);
  if (info.IsDirectory()) return SetMappedErrno(EISDIR);
  if (!info.IsFile()) return SetMappedErrno(EINVAL);
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandleEx(in.get(), FileBasicInfo, &times, sizeof times)) return SetErrorFromLast();

  // A file there with no other name is overwritten in place; anything else goes first.
  constexpr ACCESS_MASK kWrite = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  OwnedHandle out;
  status = OpenRelative(HandleOf(dstDir), name, kWrite, FILE_OPEN, 0, out);
  if (NT_SUCCESS(status)) {
    Info there;
    if (!Query(out.get(), there)) return SetErrorFromLast();
    if (there.IsDirectory()) return SetMappedErrno(EISDIR);
    if (!there.IsFile() || there.links > 1) {
      if (!Dispose(out.get())) return SetErrorFromLast();
      out.Reset();
    }
  } else if (status == kStatusAccessDenied) {
    // A directory, or a file that may not be written, is left as it is.
    OwnedHandle probe;
    Info there;
    if (NT_SUCCESS(OpenRelative(HandleOf(dstDir), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, probe)) &&
        Query(probe.get(), there) && there.IsDirectory()) {
      return SetMappedErrno(EISDIR);
    }
    return SetStatus(status);
  }
  if (!out.valid()) {
    status = OpenRelative(HandleOf(dstDir), name, kWrite, FILE_CREATE, FILE_NON_DIRECTORY_FILE, out);
    if (!NT_SUCCESS(status)) return SetStatus(status);
  }
  int64_t copied = 0;
  FILE_END_OF_FILE_INFO end;
  FILE_BASIC_INFO set = {};
  set.LastAccessTime = times.LastAccessTime;
  set.LastWriteTime = times.LastWriteTime;
  set.FileAttributes = (times.FileAttributes & kCopiedAttributes) != 0 ? times.FileAttributes & kCopiedAttributes
                                                                       : FILE_ATTRIBUTE_NORMAL;
  bool ok = CopyData(in.get(), out.get(), buffer, copied);
  end.EndOfFile.QuadPart = copied;
  ok = ok && SetFileInformationByHandle(out.get(), FileEndOfFileInfo, &end, sizeof end) &&
       SetFileInformationByHandle(out.get(), FileBasicInfo, &set, sizeof set);
  if (!ok) {
    const DWORD error = GetLastError();
    Dispose(out.get());
    return SetError(error);
  }
  return 0;
}

int LinkAt(const Directory&, const char*, const Directory&, const char*) { return SetMappedErrno(ENOTSUP); }

int CopyFile(const char* src, const char* dst) {
  Directory srcDir;
  Directory dstDir;
  std::string srcName;
  std::string dstName;
  if (OpenParent(src, srcDir, srcName) != 0 || OpenParent(dst, dstDir, dstName) != 0) return -1;
  IoBuffer buffer;
  return CopyFileAt(srcDir, srcName.c_str(), dstDir, dstName.c_str(), buffer);
}

int CopyDirectoryAttributes(const Directory& src, const Directory& dst, bool ownerAndMode) {
  FILE_BASIC_INFO from;
  FILE_BASIC_INFO to;
  if (!GetFileInformationByHandleEx(HandleOf(src), FileBasicInfo, &from, sizeof from) ||
      !GetFileInformationByHandleEx(HandleOf(dst), FileBasicInfo, &to, sizeof to)) {
    return SetErrorFromLast();
  }
  FILE_BASIC_INFO set = {};  // zero: left as it is
  bool change = false;
  if (ownerAndMode && (from.FileAttributes & kCopiedAttributes) != (to.FileAttributes & kCopiedAttributes)) {
    set.FileAttributes = (to.FileAttributes & ~kCopiedAttributes) | (from.FileAttributes & kCopiedAttributes);
    change = true;
  }
  if (from.LastWriteTime.QuadPart != to.LastWriteTime.QuadPart) {
    set.LastAccessTime = from.LastAccessTime;
    set.LastWriteTime = from.LastWriteTime;
    change = true;
  }
  if (change && !SetFileInformationByHandle(HandleOf(dst), FileBasicInfo, &set, sizeof set)) {
    return SetErrorFromLast();
  }
  return 0;
}

void File::Close() {
  if (fd_ != -1) {
    CloseHandle(HandleOf(fd_));
    fd_ = -1;
  }
}

int File::ReadAll(IoBuffer& buffer, const std::function<bool(const char* data, size_t size)>& sink) const {
  char* const data = buffer.Data();
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(HandleOf(fd_), start, nullptr, FILE_BEGIN)) return SetErrorFromLast();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(HandleOf(fd_), data, IoBuffer::kSize, &got, nullptr)) return SetErrorFromLast();
    if (got == 0) return 0;
    if (!sink(data, got)) return SetMappedErrno(ECANCELED);
  }
}

int ReadFileAt(const Directory& dir, const char* name, IoBuffer& buffer,
               const std::function<bool(const char* data, size_t size)>& sink) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(dir), win32::Wide(name), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                       FILE_OPEN, FILE_SEQUENTIAL_ONLY, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if (info.IsLink()) return SetMappedErrno(ELOOP);
  if (!info.IsFile()) return SetMappedErrno(EINVAL);
  return File(FdOf(h.release())).ReadAll(buffer, sink);
}

int ReadLinkAt(const Directory& dir, const char* name, std::string& target) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(dir), win32::Wide(name), FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  std::vector<char> data;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if (!info.IsLink()) return SetMappedErrno(EINVAL);
  if (!ReadReparse(h.get(), data)) return SetErrorFromLast();
  target = LinkTarget(data);
  return 0;
}

int SyncFileSystem(const char* path) {
  // The volume's own handle flushes all of it; opening it needs an administrator, and a volume
  // may refuse the flush (Wine's drives do). Then the file (or directory) itself is flushed,
  // which a process that may write it can do; only that failing is a failure.
  const std::wstring wide = WidePath(path);
  OwnedHandle h;
  *h.out() = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!h.valid()) return SetErrorFromLast();
  wchar_t volume[MAX_PATH + 1];
  if (GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) {
    std::wstring device = volume;
    if (!device.empty() && device.back() == L'\\') device.pop_back();
    if (device.size() == 2 && device[1] == L':') {
      OwnedHandle v;
      *v.out() = CreateFileW((L"\\\\.\\" + device).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
      if (v.valid() && FlushFileBuffers(v.get())) return 0;
    }
  }
  OwnedHandle writable;
  *writable.out() = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!writable.valid() || !FlushFileBuffers(writable.get())) return SetErrorFromLast();
  return 0;
}

namespace {

// The present full path of the open handle h (Windows keeps no link to a handle).
int FinalPath(HANDLE h, std::string& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return SetErrorFromLast();
    if (n < buffer.size()) {
      path = win32::Utf8(buffer.data(), n);
      return 0;
    }
    buffer.resize(n + 1);
  }
}

}  // namespace

int SyncFileSystemAt(const Directory& dir, const char* name) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(dir), win32::Wide(name), FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if (info.IsLink()) return SetMappedErrno(ELOOP);
  std::string path;
  return FinalPath(h.get(), path) == 0 ? SyncFileSystem(path.c_str()) : -1;
}

int NewFile::Create(const char* path) { return CreateIn(-1, path); }

int NewFile::CreateAt(const Directory& dir, const char* name) {
  if (!dir.IsOpen()) return SetMappedErrno(EBADF);
  return CreateIn(dir.Handle(), name);
}

int NewFile::CreateIn(int dirHandle, const char* path) {
  Discard();
  if (dirHandle >= 0) {
    // Below a directory: whatever is at name goes first (a link as a link), except a directory.
    const std::wstring name = win32::Wide(path);
    if (RemoveBeforeCreate(HandleOf(dirHandle), name) != 0) return -1;
    OwnedHandle made;
    const NTSTATUS status = OpenRelative(HandleOf(dirHandle), name, GENERIC_WRITE | DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                          made);
    if (!NT_SUCCESS(status)) return SetStatus(status);
    fd_ = FdOf(made.release());
    path_ = path;
    return 0;
  }
  // Whatever is at path goes first (a link as a link), except a directory.
  OwnedHandle old;
  if (OpenPathNoFollow(path, DELETE | FILE_READ_ATTRIBUTES, old)) {
    Info info;
    if (!Query(old.get(), info)) return SetErrorFromLast();
    if (info.IsDirectory()) return SetMappedErrno(EISDIR);
    if (!Dispose(old.get())) return SetErrorFromLast();
    old.Reset();
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return SetErrorFromLast();
  }
  // CREATE_NEW: anything that appears at path meanwhile makes the create fail.
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SetErrorFromLast();
  fd_ = FdOf(h);
  path_ = path;
  return 0;
}

int NewFile::Write(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(HandleOf(fd_), data + done, want, &n, nullptr)) {
      const DWORD error = GetLastError();
      Discard();
      return SetError(error);
    }
    done += n;
  }
  return 0;
}

int NewFile::Finish(bool flush) {
  if (flush && !FlushFileBuffers(HandleOf(fd_))) {
    const DWORD error = GetLastError();
    Discard();
    return SetError(error);
  }
  CloseHandle(HandleOf(fd_));
  fd_ = -1;
  path_.clear();
  return 0;
}

void NewFile::Discard() {
  // Marked for deletion through its own handle, the file goes when the handle is closed.
  if (fd_ != -1) {
    Dispose(HandleOf(fd_));
    CloseHandle(HandleOf(fd_));
  }
  fd_ = -1;
  path_.clear();
}

int RenameAt(const Directory& from, const char* oldName, const Directory& to, const char* newName) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(from), win32::Wide(oldName), DELETE, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  // The new name relative to the directory handle to; the structure ends in it. The system
  // call itself takes the name as it is (Wine's SetFileInformationByHandle would make a DOS
  // path of it, relative to the current directory, and refuse it beside the handle).
  const std::wstring name = win32::Wide(newName);
  std::vector<char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + (name.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = HandleOf(to);
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  const NTSTATUS renamed =
      NtSetInformationFile(h.get(), &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  return NT_SUCCESS(renamed) ? 0 : SetStatus(renamed);
}

namespace {

// The final path of h as a child program takes it: without the "\\?\" prefix, which cmd and
// the client programs do not take ("\\?\UNC\server\share\..." as "\\server\share\...").
int ChildPath(HANDLE h, std::string& path) {
  if (FinalPath(h, path) != 0) return -1;
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) {
    path = "\\" + path.substr(7);
  } else if (path.rfind("\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return 0;
}

}  // namespace

int ChildPathOf(const Directory& dir, std::string& path) { return ChildPath(HandleOf(dir), path); }

int ChildPathOf(const File& file, std::string& path) { return ChildPath(HandleOf(file.Handle()), path); }

namespace {

// Whether the running user, or the owner that its token gives what it makes, owns the open
// object h. The owner is read through a handle of the object's own that may read it.
bool OwnedByRunningUser(HANDLE h) {
  OwnedHandle readable;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !NT_SUCCESS(OpenRelative(h, L"", READ_CONTROL, FILE_OPEN, 0, readable)) ||
      GetSecurityInfo(readable.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The running user, or the owner that the token gives what it makes (the Administrators
  // group for an elevated administrator).
  bool own = false;
  OwnedHandle token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD size = 0;
      GetTokenInformation(token.get(), kind, nullptr, 0, &size);
      std::vector<char> data(size);
      if (size == 0 || !GetTokenInformation(token.get(), kind, data.data(), size, &size)) continue;
      const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
      own = own || EqualSid(sid, owner);
    }
  }
  LocalFree(descriptor);
  return own;
}

}  // namespace

bool IsOwnedByRunningUser(const Directory& dir) { return dir.IsOpen() && OwnedByRunningUser(HandleOf(dir)); }

bool IsPrivateDirectory(const Directory& dir) { return IsOwnedByRunningUser(dir); }

bool IsOwnedByRunningUser(const File& file) { return file.IsOpen() && OwnedByRunningUser(HandleOf(file.Handle())); }

bool IsOwnedByRunningUser(FILE* stream) {
  return stream != nullptr && OwnedByRunningUser(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

int GetStatus(const File& file, FileStatus& status) {
  if (!file.IsOpen()) return SetMappedErrno(EBADF);
  Info info;
  if (!Query(HandleOf(file.Handle()), info)) return SetErrorFromLast();
  FillStatus(info, status);
  return 0;
}

int OpenFileAt(const Directory& dir, const char* name, File& file) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(dir), win32::Wide(name), GENERIC_READ, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return SetStatus(status);
  Info info;
  if (!Query(h.get(), info)) return SetErrorFromLast();
  if (!info.IsFile()) return SetMappedErrno(info.IsLink() ? ELOOP : info.IsDirectory() ? EISDIR : EINVAL);
  file = File(FdOf(h.release()));
  return 0;
}

int SyncDirectory(const Directory& dir) {
  // NTFS journals its directories: nothing is left to flush once the handle is valid.
  return dir.IsOpen() ? 0 : SetMappedErrno(EBADF);
}

int SyncParentDirectory(const char* path) {
  // Renames are written through (RenamePath) and NTFS journals its directories, so nothing is
  // left to flush; the directory must exist all the same.
  const std::string parent = SplitParent(path).first;
  const DWORD attributes = GetFileAttributesW(WidePath(parent.c_str()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SetErrorFromLast();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : SetMappedErrno(ENOTDIR);
}

namespace {

// The stream over the open h (taken over) of a regular file: null with errno for anything else.
FILE* ReadingStreamOf(OwnedHandle& h) {
  Info info;
  if (!Query(h.get(), info)) {
    SetErrorFromLast();
    return nullptr;
  }
  if (info.IsLink()) {
    SetMappedErrno(ELOOP);
    return nullptr;
  }
  if (info.IsDirectory() || !info.IsFile()) {
    SetMappedErrno(info.IsDirectory() ? EISDIR : EINVAL);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    SetMappedErrno(errno);
    return nullptr;
  }
  h.release();
  FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    const int raw = errno;
    _close(fd);
    SetMappedErrno(raw);
  }
  return file;
}

}  // namespace

FILE* OpenFileForReading(const char* path) {
  OwnedHandle h;
  *h.out() = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!h.valid()) {
    SetErrorFromLast();
    return nullptr;
  }
  return ReadingStreamOf(h);
}

FILE* OpenFileForReadingAt(const Directory& dir, const char* name) {
  OwnedHandle h;
  const NTSTATUS status = OpenRelative(HandleOf(dir), win32::Wide(name), GENERIC_READ, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) {
    SetStatus(status);
    return nullptr;
  }
  return ReadingStreamOf(h);
}

FILE* OpenFileForAppending(const char* path) {
  // N: not inherited by child programs.
  FILE* file = _wfopen(WidePath(path).c_str(), L"abN");
  if (file == nullptr) SetMappedErrno(errno);
  return file;
}

const char kPathSeparators[] = "/\\";

std::string ShownPath(const std::string& path) {
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

namespace win32 {

bool OpenBelow(HANDLE dir, const char* name, ACCESS_MASK access, bool create, OwnedHandle& out) {
  const NTSTATUS status = OpenRelative(dir, Wide(name), access, create ? FILE_OPEN_IF : FILE_OPEN, 0, out);
  if (NT_SUCCESS(status)) return true;
  SetLastError(RtlNtStatusToDosError(status));
  return false;
}

}  // namespace win32

}  // namespace platform
