// seal-tool: seals a backup directory or checks one of its parts, for bench/compare-restore-img.sh.
//
//   seal-tool seal BACKUP_DIR PART      writes the manifest of PART (and removes a marker)
//   seal-tool check BACKUP_DIR PART     checks PART against the manifest: exit 0 when verified
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/ConvBackupSeal.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s seal|check BACKUP_DIR PART\n", argv[0]);
    return 2;
  }
  BackupDir backup;
  if (backup.Open(std::string(argv[2]) + "/", false) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  if (std::strcmp(argv[1], "seal") == 0) return SealBackup(backup, {argv[3]}, {}, {}) == 0 ? 0 : 1;
  std::string difference;
  const BackupCheck check = CheckBackup(backup, argv[3], difference);
  if (check == BackupCheck::kVerified) return 0;
  std::fprintf(stderr, "not verified: %d %s\n", static_cast<int>(check), difference.c_str());
  return 1;
}
