// ConvExEntBackupImg: copying file store directories into the image backup directory.
#include "backup/ConvExEntBackupImg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "framework/ConvKeptCopies.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

namespace {

// Size of a record's caption "[ID=<id>]" with its terminator.
constexpr size_t kCaptionSize = 127;

}  // namespace

ConvExEntBackupImg::ConvExEntBackupImg(ConvApp* context, const char* entryName, const UserDirCopy* row)
    : ConvExEnt(context, entryName), userDir_(row) {
  recordHelpers = KernelBoundHelpers();
}

Result ConvExEntBackupImg::ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) {
  const LxOrderedTasks::Task task = RecordTask(record);
  return task ? task() : ConvExEnt::ProcessRecord(writer, record);
}

void CopiedTrees::Add(const std::string& path, bool unchanged) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [found, added] = trees_.emplace(path, unchanged);
  if (!added) found->second = found->second && unchanged;
}

bool CopiedTrees::Holds(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The tree that would hold path sorts last among those not after it.
  auto found = trees_.upper_bound(path);
  if (found == trees_.begin()) return false;
  --found;
  const std::string& tree = found->first;
  return tree == path || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 && path[tree.size()] == '/');
}

bool CopiedTrees::Above(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string below = path + "/";
  const auto found = trees_.lower_bound(below);
  return found != trees_.end() && found->first.compare(0, below.size(), below) == 0;
}

bool CopiedTrees::Unchanged(const std::string& path) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = trees_.find(path);
    if (found == trees_.end() || !found->second) return false;
  }
  const size_t slash = path.rfind('/');
  return !Above(path) && (slash == std::string::npos || !Holds(path.substr(0, slash)));
}

Result ConvExEntBackupImg::Run() {
  SetBackupDir();
  const Result r = ConvExEnt::Run();
  ReportCounts();
  return r;
}

void ConvExEntBackupImg::ReportCounts() {
  char detail[64];
  snprintf(detail, sizeof detail, "files copied[%zu] kept[%zu]", written_.load(), kept_.load());
  ARC_REPORT(app, rc::kOk, nullptr, false, "%s", detail);
}

void ConvExEntBackupImg::SetBackupDir() {
  backupDir = ImageBackupDir(*app);
  // A directory that cannot be opened fails each copy into it, which says why.
  backupError = OpenImageBackup(*app, true, backupHandle) == rc::kOk ? 0 : errno;
}

namespace {

// The backup copy skips what it never copies with a warning, keeps a file that kept changing
// while it was copied with a warning, and stops at the first failure: a backup that lacks a
// file must not pass for a complete one.
bool OnUncopied(void* context, const char* src, const char*, CopyIssue issue, int) {
  if (issue == CopyIssue::kSkipped) {
    ARC_REPORT(static_cast<ConvApp*>(context), rc::kWarning, nullptr, true, kTextSpecialFileSkipped,
               platform::ShownPath(src).c_str());
  } else if (issue == CopyIssue::kChanged) {
    ARC_REPORT(static_cast<ConvApp*>(context), rc::kWarning, nullptr, true, kTextChangedWhileCopied,
               platform::ShownPath(src).c_str());
  }
  return issue != CopyIssue::kFailed;
}

}  // namespace

Result ConvExEntBackupImg::CopyDir(const char* relative, const char* caption) {
  const char* shown = caption != nullptr ? caption : "";
  LxString company;
  app->GetCompanyFileDir(company);
  const std::string src = std::string(company.Text()) + relative;
  const std::string dst = backupDir + relative;
  char detail[32];
  // The copy makes the destination's directories as copies of their sources where it puts a
  // file (a source that is itself a link is copied as a link into its parent); the directory
  // is made afterwards when the copy left it out, being empty or failing before it.
  const LxBase base(backupDir.c_str(), backupHandle);
  Result r = rc::kDirNotCreated;
  int error = backupError;
  if (backupHandle.IsOpen()) {
    const std::string below = ImageBackupBelow();
    std::string tree = below + relative;
    while (tree.size() > below.size() && tree.back() == '/') tree.pop_back();
    // Without digests to take the kept copies' from, nothing is kept.
    ConvKeptCopies reuse(digests != nullptr ? sealed : nullptr, below, true, digests, tree);
    r = CopyTree(company.Text(), base, relative, nullptr, false, OnUncopied, app, digests != nullptr ? &reuse : nullptr, app,
                 &reuse);
    error = errno;
    // Only a tree that the copy brought up to date stays: what an earlier backup holds of one
    // it could not copy (a link on the way) is none of the store's.
    if (r == rc::kOk && trees != nullptr) trees->Add(tree, reuse.Unchanged());
    written_ += reuse.written;
    kept_ += reuse.kept;
  }
  if (backupHandle.IsOpen() && (r == rc::kOk || platform::ClassifyFileError(error) != platform::FileError::Link) && !ExistsBeneath(backupHandle, relative)) {
    const Result made = EnsureDir(company.Text(), base, relative);
    if (made != rc::kOk) {
      r = made;
      error = errno;
    }
  }
  if (r == rc::kOk) return rc::kOk;
  if (platform::ClassifyFileError(error) == platform::FileError::Link) {
    // A link on the way would bring what lies outside the file store into the backup.
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(src).c_str());
    return rc::kOk;
  }
  snprintf(detail, sizeof detail, "errno[%d]", error);
  if (r == rc::kDirNotCreated) {
    ARC_REPORT(app, r, detail, true, kTextBackupDirCreateFailed, shown, platform::ShownPath(dst).c_str());
    return rc::kBackupDirNotCreated;
  }
  ARC_REPORT(app, r, detail, true, kTextBackupCopyFailed, shown, platform::ShownPath(src).c_str(),
               platform::ShownPath(dst).c_str());
  return rc::kBackupCopyFailed;
}

LxOrderedTasks::Task ConvExEntBackupImg::RecordTask(const ConvDBRecord& record) {
  if (userDir_ == nullptr) return ConvExEnt::RecordTask(record);
  const ConvDBColumn* found = FindColumn(record, userDir_->column);
  std::string id = found != nullptr && found->value != nullptr ? found->value.get() : "";
  return [this, id = std::move(id)] { return CopyUserDir(id); };
}

bool ConvExEntBackupImg::RecordNeedsNoWork(const ConvDBRecord& record) {
  if (userDir_ == nullptr) return false;
  const ConvDBColumn* found = FindColumn(record, userDir_->column);
  const char* id = found != nullptr && found->value != nullptr ? found->value.get() : "";
  if (!IsSafePathName(id)) return false;
  LxString company;
  app->GetCompanyFileDir(company);
  if (!userListed_) {
    userListed_ = true;
    platform::Directory users;
    platform::DirListing listing;
    if (users.Open((std::string(company.Text()) + "user").c_str()) == 0 && listing.Open(users) == 0) {
      platform::DirEntry entry;
      while (listing.Next(entry)) userTop_.insert(entry.name);
      userListUsable_ = errno == 0;
    }
  }
  LxString relative;
  app->GetUserDir(relative, id);
  if (relative.Append(userDir_->sub) != rc::kOk) return false;
  // relative is "user/" + the first directory below it + "/" + ...
  const char* top = relative.Text() + strlen("user/");
  const char* end = strchr(top, '/');
  if (userListUsable_ && end != nullptr && userTop_.count(std::string(top, end)) == 0) return true;
  return PathExists((std::string(company.Text()) + relative.Text()).c_str()) == 0;
}

Result ConvExEntBackupImg::CopyUserDir(const std::string& idText) {
  const char* id = idText.c_str();
  // The id becomes a directory name below the company file directory: a value that could
  // name a place outside it is never used.
  if (!IsSafePathName(id)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextUnsafePathSkipped, userDir_->column, id);
    return rc::kWarning;
  }
  LxString relative;
  app->GetUserDir(relative, id);
  Result r = relative.Append(userDir_->sub);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  LxString company;
  app->GetCompanyFileDir(company);
  if (PathExists((std::string(company.Text()) + relative.Text()).c_str()) != 1) return rc::kOk;
  char caption[kCaptionSize];
  snprintf(caption, sizeof caption, "[ID=%s]", id);
  r = CopyDir(relative.Text(), caption);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, "%s", caption);
    return r;
  }
  return rc::kOk;
}
