// ConvKeptCopies: the copies a tree copy may keep, read from the last sealed manifest.
#include "framework/ConvKeptCopies.h"

#include <utility>

ConvKeptCopies::ConvKeptCopies(const SealedManifest* sealed, std::string base, bool fromStore, BackupDigests* digests,
                               const std::string& tree)
    : sealed_(sealed), base_(std::move(base)), fromStore_(fromStore), digests_(digests) {
  if (sealed_ != nullptr && !tree.empty()) LoadBelow(tree + "/");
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
  if (!ProvablySaved(found->second, store, saved)) return false;
  if (digests_ != nullptr) digests_->Kept(saved.identity, found->second.digest, found->second.saved);
  ++kept;
  return true;
}
