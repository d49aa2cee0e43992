// ConvKeptCopies: the copies a tree copy may keep, read from the last sealed manifest.
#include "framework/ConvKeptCopies.h"

#include <utility>

ConvKeptCopies::ConvKeptCopies(const SealedManifest* sealed, std::string base, bool fromStore, BackupDigests* digests,
                               const std::string& tree)
    : sealed_(sealed), base_(std::move(base)), fromStore_(fromStore), digests_(digests) {
  if (sealed_ != nullptr && !tree.empty()) {
    tree_ = tree + "/";
    LoadBelow(tree_);
  }
}

void ConvKeptCopies::Directory(const char* relative, const platform::FileStatus& status) {
  if (tree_.empty()) return;
  const std::string path = base_ + relative;
  const auto found = path.compare(0, tree_.size(), tree_) == 0 || path + "/" == tree_ ? copies_.find(path) : copies_.end();
  if (found != copies_.end() && MatchesRecord(found->second, status)) {
    ++recordedDirs_;
  } else {
    unrecorded_ = true;
  }
}

bool ConvKeptCopies::Unchanged() const {
  if (tree_.empty() || loaded_ != tree_ || written != 0 || removed_ || unrecorded_ || recordedDirs_ == 0) return false;
  size_t files = 0;
  size_t dirs = 0;
  for (const auto& [path, record] : copies_) {
    if (record.link) return false;
    ++(record.directory ? dirs : files);
  }
  return files == kept && dirs == recordedDirs_;
}

void ConvKeptCopies::LoadBelow(const std::string& dir) {
  std::string listed = dir;
  while (!listed.empty() && listed.back() == '/') listed.pop_back();
  if (sealed_->Load(listed, copies_) != 0) copies_.clear();
  loaded_ = dir;
  haveLoaded_ = true;
}

bool ConvKeptCopies::Keep(const char* relative, const platform::FileStatus& source, const platform::FileStatus& copy) {
  if (sealed_ == nullptr) return false;
  const std::string path = base_ + relative;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // The records of a directory load those of everything below it with them.
  if (!haveLoaded_ || dir.compare(0, loaded_.size(), loaded_) != 0) LoadBelow(dir);
  const auto found = copies_.find(path);
  if (found == copies_.end()) return false;
  const platform::FileStatus& store = fromStore_ ? source : copy;
  const platform::FileStatus& saved = fromStore_ ? copy : source;
  if (found->second.directory || found->second.link || !ProvablySaved(found->second, store, saved)) return false;
  if (digests_ != nullptr) digests_->Kept(path, saved.identity, found->second.digest, found->second.saved);
  ++kept;
  return true;
}

void ConvKeptCopies::Copied(const char* relative, platform::File file, const platform::FileIdentity& identity,
                            platform::IoBuffer& buffer) {
  if (digests_ != nullptr) digests_->Copied((base_ + relative).c_str(), std::move(file), identity, buffer);
}
