// The backup layout that arcsave writes and arcload reads below the backup directory
// (command-line argument 9): the image backup directory and the database dump file.
#pragma once

#include <string>

class ConvApp;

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

// The database dump file: BackupRoot + "trvnv1db_backup.dump".
std::string DumpFilePath(const ConvApp& app);
