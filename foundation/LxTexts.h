// LxTexts: the system's Japanese texts (messages, captions, progress texts), in code page 932.

// LxTexts.cpp is the one source of these texts. It is written in UTF-8 and compiled with
// -fexec-charset=CP932, so every text below is code page 932 in the program; pass it through
// SjisToUtf8 before it reaches a file or the console. Texts with printf conversions are formats:
// convert them before formatting. Only g++ can build LxTexts.cpp: clang accepts nothing but
// UTF-8 for -fexec-charset, so targets built with clang (the fuzz targets) must neither compile
// LxTexts.cpp nor include this header.
#pragma once

// Program entry and main object.
extern const char kTextArgsFailed[];         // the arguments could not be taken
extern const char kTextBatchNoMemory[];      // the context could not be allocated
extern const char kTextTooFewArgs[];         // fewer arguments than the program needs
extern const char kTextStartFailed[];        // the run could not be started
extern const char kTextFinishFailed[];       // the run could not be ended properly
extern const char kTextProgressRecords[];       // format: prefix, records, records done
extern const char kTextProgressFiles[];         // format: prefix, files copied (long long)
extern const char kTextProgressRecordsFiles[];  // format: prefix, records, done, files copied
extern const char kTextUsageBackup[];        // arcsave's usage lines
extern const char kTextUsageRestore[];       // arcload's usage lines
extern const char kTextUsagePositions[];     // the positions of both programs
extern const char kTextVersion[];            // format: program, version

// Batch runner.
extern const char kTextStatusWriteFailed[];  // format: path (the status file could not be written)

// Entry base: SQL file, record reading and writing.
extern const char kTextSqlFileReadFailed[];  // format: path, errno
extern const char kTextCountFailed[];        // the count query failed
extern const char kTextNoMemory[];           // a reader or writer could not be allocated
extern const char kTextDataReadFailed[];     // the query failed
extern const char kTextRowReadFailed[];      // format: native error code, error message
extern const char kTextCommitFailed[];       // the commit failed

// Database tool runner.
extern const char kTextPassFileWriteFailed[];  // format: path, errno
extern const char kTextPassFilePathUnreadable[];  // format: path, errno (no form of it the tools can read)
extern const char kTextDbToolFailed[];         // the tool's batch file failed
extern const char kTextDbToolFailedSaying[];   // format: the tool's last error line
extern const char kTextDbToolLeftoversRemoved[];  // format: what was removed
extern const char kTextDbToolReplacedKept[];      // format: the database that was kept
extern const char kTextDbToolStatementsSkipped[];  // format: the statements left out, with why
extern const char kTextStalePassFileRemoved[]; // format: path (left by a killed run)
extern const char kTextStalePassFileKept[];    // format: path, errno (it cannot be removed)

// Application context.
extern const char kTextDbOpenFailed[];  // format: native error code, error message
extern const char kTextDbEnvironmentFailed[];  // format: errno (the database clients' environment)

// Status file: another run holds the other mode's lock.
extern const char kTextCleanModeRunning[];   // seen in create mode
extern const char kTextCreateModeRunning[];  // seen in clean mode
// Status file: the other program runs on the same tool base.
extern const char kTextOtherProgramRunning[];  // format: the other program's name

// End of a run by a termination signal.
extern const char kTextTerminatedBySignal[];  // format: signal number

// Update context: item captions and the result file.
extern const char kTextItemImages[];
extern const char kTextItemDatabase[];
extern const char kTextItemAddedFiles[];
extern const char kTextResultWriteFailed[];  // format: path, errno
extern const char kTextResultReadFailed[];   // format: path, errno

// One set of progress texts: the text of each kind 1-12 (index = kind; index 0 and kind 13,
// which uses the templates, are ""), the item summary template (caption, prefix, records,
// succeeded, failed) and the item end template (caption). "" where a set has no text.
constexpr int kProgressKinds = 14;
struct ProgressTexts {
  const char* byKind[kProgressKinds];
  const char* summaryFormat;
  const char* endFormat;
};
extern const ProgressTexts kProgressTextsDefault;  // the framework's own
extern const ProgressTexts kProgressTextsUpdate;   // the update tools'
extern const ProgressTexts kProgressTextsRestore;  // arcload's
extern const ProgressTexts kProgressTextsBackup;   // arcsave's

// Conversion database helpers: error classes by code, and what happened after the error.
extern const char kTextBusyError[];            // -1010
extern const char kTextConstraintError[];      // -1009
extern const char kTextDuplicateError[];       // -1012
extern const char kTextNoSuchFieldError[];     // -1013
extern const char kTextBufferOverflowError[];  // -1014
extern const char kTextInvalidValueError[];    // -1109
extern const char kTextRequiredError[];        // -1043
extern const char kTextTooManyDigitsError[];   // -1044
extern const char kTextNoSuchRecordError[];    // -1110
extern const char kTextBadCharacterError[];    // -1024
extern const char kTextDatabaseError[];        // any other code
extern const char kTextErrorContinued[];       // the run went on
extern const char kTextErrorStopped[];         // the run stopped

// Image directories: entry and group captions of backup and restore.
extern const char kTextCaptionUserProfiles[];
extern const char kTextCaptionPersonalBookmarks[];
extern const char kTextCaptionSharedDirectories[];  // shared bookmarks, option menu, equipment
extern const char kTextCaptionSharedBookmarks[];
extern const char kTextCaptionOptionMenu[];
extern const char kTextCaptionEquipment[];
extern const char kTextCaptionUserDirectories[];  // profiles and personal bookmarks together

// Backup program.
extern const char kTextCaptionDatabaseInfo[];      // the dump and restore entries
extern const char kTextItemImagesAndDatabase[];    // caption when no target was selected
extern const char kTextNoBackupTarget[];           // no target was selected
extern const char kTextBackupDirCreateFailed[];    // format: caption, path
extern const char kTextBackupCopyFailed[];         // format: caption, source, destination

// Restore program.
extern const char kTextCaptionPersonalBookmarkFiles[];
extern const char kTextCaptionThumbCabinet[];
extern const char kTextCaptionThumbProfile[];
extern const char kTextCaptionThumbChat[];
extern const char kTextCaptionOtherAddedFiles[];
extern const char kTextBackupMissing[];          // format: backup path
extern const char kTextRestoreDiskFull[];        // format: caption, source, destination
extern const char kTextRestoreCopyContinued[];   // format: caption, source, destination
extern const char kTextDeleteContinued[];        // format: path
extern const char kTextDeleteUserContinued[];    // format: user id, path
extern const char kTextThumbDeleteContinued[];   // format: path, error text
extern const char kTextThumbDeleteStopped[];     // format: path, error text
extern const char kTextUnsafePathSkipped[];      // format: name, value (a value that cannot be a path part)
extern const char kTextLinkOnPath[];             // format: path (a link stands on the way to it)
extern const char kTextSpecialFileSkipped[];     // format: path (a device, pipe or socket, never copied)
extern const char kTextChangedWhileCopied[];     // format: path (changed during two copies; the second stays)

// Backup flushed to disk.
extern const char kTextBackupSyncFailed[];       // format: backup directory
extern const char kTextBackupMarkFailed[];       // format: marker path
extern const char kTextBackupSealFailed[];       // format: manifest path

// The lock of the backup directory and the old image backup.
extern const char kTextBackupLocked[];           // format: lock file path (another run holds it)
extern const char kTextBackupLockFailed[];       // format: lock file path
extern const char kTextBackupStaleEntry[];       // format: path of an old entry that stays
extern const char kTextBackupDumpNotPlaced[];    // format: path (the dump's directory or the dump)

// Seal check before a restore.
extern const char kTextCaptionImageBackupCheck[];  // the seal check of the image backup
extern const char kTextCaptionDumpCheck[];         // the seal check of the dump
extern const char kTextBackupUnfinished[];       // format: backup directory
extern const char kTextBackupDamaged[];          // format: path of the first file that differs
extern const char kTextBackupUnverifiable[];     // format: backup directory
extern const char kTextBackupForeign[];          // format: part path, its installation, this installation
extern const char kTextBackupOriginUnknown[];    // format: part path (no installation recorded)
extern const char kTextBackupNotOwn[];           // format: path of the manifest or part of another user's

// Console lines on standard error (English, for whoever started the program): a log that
// cannot be written, and what stopped a failed run.
extern const char kConsoleLogUnusable[];          // format: log path, reason
extern const char kConsolePathTooLong[];          // the reason of a log path that does not fit
extern const char kConsoleSeeLogs[];              // format: what failed, main log, trace log name
extern const char kConsoleSeeTraceLog[];          // format: what failed, trace log
extern const char kConsoleNoLogs[];               // format: what failed
extern const char kConsoleRunFailed[];            // nothing more specific is known
extern const char kConsoleRunFailedWithCode[];    // format: result code
extern const char kConsoleDbOpenFailed[];
extern const char kConsoleStatusLocked[];         // format: status file
extern const char kConsoleStatusUnusable[];       // format: status file
extern const char kConsoleOtherModeRunning[];     // format: the other mode ("clean", "create")
extern const char kConsoleOtherProgramRunning[];  // format: the other program's name
extern const char kConsoleStepFailed[];           // format: caption
extern const char kConsoleCatalogUnreadable[];    // format: catalog name
extern const char kConsoleOneWarning[];           // format: the warning
extern const char kConsoleWarnings[];             // format: number of warnings, the first
extern const char kConsoleWarningsUnnamed[];      // warnings that the main log does not name

// Backup of a file store that is not there.
extern const char kTextSettingsMissing[];   // format: settings file path
extern const char kTextFileStoreMissing[];  // format: company file directory
