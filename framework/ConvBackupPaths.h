// ConvBackupPaths: the backup layout that arcsave writes and arcload reads.

// The backup layout that arcsave writes and arcload reads below the backup directory
// (command-line argument 9): the image backup directory and the database dump file.
#pragma once

#include <string>

class BackupDir;
class ConvApp;
namespace platform {
class Directory;
}

// The two parts of a backup, below the backup directory.
extern const char kImageBackupName[];  // "trvnv1image_backup"
extern const char kDumpFileName[];     // "trvnv1db_backup.dump"

// Argument 9 of app's command line ("" when it is missing), with "/" appended unless it is
// empty or already ends in "/" or "\".
std::string BackupRoot(const ConvApp& app);

// The image backup directory: BackupRoot + "trvnv1image_backup/file/" + the settings' company
// number (0 without settings) + "/". Every saved directory keeps below it its path relative to
// the company file directory.
std::string ImageBackupDir(const ConvApp& app);

// The image backup directory below the backup directory, as the manifest names it:
// "trvnv1image_backup/file/<company number>/".
std::string ImageBackupBelow();

// The database dump file: BackupRoot + "trvnv1db_backup.dump".
std::string DumpFilePath(const ConvApp& app);

// The backup directory of app's run (argument 9, see BackupRoot), opened on the first call
// that finds it (made first with create when it is missing) and kept with app: every part of
// the run reaches the backup through that one handle. Not open while it cannot be opened.
BackupDir& BackupOf(ConvApp& app, bool create = false);

// The installation whose part (kImageBackupName or kDumpFileName) a backup of app holds, as
// the manifest records it: the company file directory for the image backup; the database's
// host, port and name for the dump.
std::string InstallationOf(ConvApp& app, const std::string& part);

// Opens the image backup directory (ImageBackupDir) into out beneath the backup directory
// without following a link, with create making what is missing of it (the part's own
// directory anew when another user's stands at its name); without create, beneath
// the image part that the backup directory holds (BackupDir::HoldPart, the one its check
// read). 0, or kDirNotCreated with errno (ENOENT when it is missing, ELOOP for a link on the
// way, EACCES for a part of another user's).
[[nodiscard]] int OpenImageBackup(ConvApp& app, bool create, platform::Directory& out);
