// ResultCodes: every result code of the system, by name, with its meaning.

// A result code is a signed 32-bit integer: 0 success, 1 a warning that lets the run go on
// (2 and 3 handed to Report count as 1), negative values are errors. Codes are grouped by the
// component that returns them; the same number may mean different things in different groups,
// so always compare against the name of the group the callee belongs to.
#pragma once

#include <cstdint>

using Result = int32_t;

// Framework-wide codes.
namespace rc {
constexpr Result kOk = 0;
constexpr Result kWarning = 1;
constexpr Result kStepFailed = -8000003;   // a step failed and has been reported
constexpr Result kTerminated = -8000004;   // a termination signal ended the run
constexpr Result kNoMemory = -1102;        // no memory for an object
constexpr Result kMissingArgument = -1099; // missing argument or no connection
constexpr Result kFileOpen = -1021;        // a file cannot be opened
constexpr Result kDbStop = -1000006;       // a database error that stops the work
}  // namespace rc

// LxString.
namespace rc {
constexpr Result kStringNoMemory = -2;  // the text buffer could not be allocated
}  // namespace rc

// LxNVList and LxioObjList.
namespace rc {
constexpr Result kObjListBadArgument = -1;  // LxioObjList: null name or out pointer, or a path that does not fit
constexpr Result kObjListNoMemory = -2;     // LxioObjList: no memory
constexpr Result kNvListNoTable = -4;       // LxNVList: the slot table is missing
constexpr Result kNvListBadArgument = -5;   // LxNVList: null out pointer, negative length, index out of insert range
constexpr Result kNvListNoMemory = -6;      // LxNVList: no memory
constexpr Result kListNoPair = -7;          // no pair at that index (also: AppendToLast on an empty list)
constexpr Result kObjListNoFileName = -11;  // GetFileName with no file name set
constexpr Result kObjListNoItem = -20;      // GetAt outside the list
}  // namespace rc

// LxUtil (zone date and time).
namespace rc {
constexpr Result kZoneConversionFailed = -1;  // the clock reading cannot be converted
constexpr Result kZoneMissingBuffer = -9;     // an out buffer is missing
}  // namespace rc

// CMSioObj, CMSioObjApp and the message catalogs (settings file and catalog loading). No
// memory in the settings trace is kStringNoMemory; an empty path is kObjListNoFileName.
namespace rc {
constexpr Result kSettingsNone = -99;            // no settings object, or an empty file or catalog name
constexpr Result kSettingsEntryFailed = -10;     // an entry without a name or that cannot be stored; a catalog object that cannot be created
constexpr Result kSettingsUnreadable = -11008;   // Load: the settings file exists but cannot be read, or reading it stopped
constexpr Result kCatalogUnreadable = -30000;    // LoadCatalog: the catalog file exists but cannot be read
}  // namespace rc

// LxFileIO (name-value files guarded by lock files). A list operation's own non-zero code is
// passed through unchanged.
namespace rc {
constexpr Result kFileIoNoList = -1;            // no list given
constexpr Result kFileIoOpenFailed = -10;       // the data file or the ".bk" file cannot be opened or read (not because it is missing; a directory, pipe or device at the data path included)
constexpr Result kFileIoIsDirectory = -11;      // Write: the path is a directory
constexpr Result kFileIoWriteFailed = -12;      // Write: writing the ".bk" file, or flushing it to disk, failed
constexpr Result kFileIoReplaceFailed = -13;    // Write: replacing the file with the ".bk" file failed
constexpr Result kFileIoReadLockFailed = -14;   // read lock: the lock file cannot be opened for another reason
constexpr Result kFileIoWriteLockFailed = -15;  // write lock: the lock file cannot be opened for another reason
constexpr Result kFileIoNotFound = -16;         // the data file (or, for a locked read, its lock file) does not exist
constexpr Result kFileIoLockBusy = -17;         // the lock is held by someone else after all attempts
constexpr Result kFileIoReplaceExists = -18;    // Write: replacing failed because the target exists
constexpr Result kFileIoLockTestBusy = -19;     // Read with the lock test: the lock was busy, the file was read anyway
}  // namespace rc

// CqDBConnection (database connection). A missing argument or connection is kMissingArgument
// (-1099) and a failed allocation kNoMemory (-1102), as everywhere.
namespace rc {
constexpr Result kDbOpenFailed = -1001;         // the connection could not be opened
constexpr Result kDbOpenBusy = -1002;           // open failed after retrying a server that did not answer or timed out
constexpr Result kDbCloseFailed = -1003;        // closing failed
constexpr Result kDbCommitFailed = -1004;       // commit failed
constexpr Result kDbRollbackFailed = -1005;     // rollback failed
constexpr Result kDbError = -1006;              // any other database error
constexpr Result kDbFieldFailed = -1007;        // field count or field name failed
constexpr Result kDbFetchFailed = -1008;        // reading a value or the next row failed
constexpr Result kDbIntegrity = -1009;          // integrity constraint, or an error raised by the database's own code
constexpr Result kDbBusy = -1010;               // lock or statement time-out
constexpr Result kDbCloseResultFailed = -1011;  // closing the result failed
constexpr Result kDbDuplicateKey = -1012;       // duplicate key
constexpr Result kDbNoSuchField = -1013;        // no field of that name or index
constexpr Result kDbValueTooLong = -1014;       // value too long for its column
constexpr Result kDbDeadlock = -1015;           // chosen as a deadlock victim
constexpr Result kDbSyntax = -1016;             // syntax error
constexpr Result kDbBeginFailed = -1019;        // a transaction could not be begun
constexpr Result kDbTextConversion = -1040;     // a statement or long text is not valid UTF-8
constexpr Result kDbRequiredValue = -1043;      // null into a column that requires a value
constexpr Result kDbNumericOverflow = -1044;    // numeric overflow (too many digits)
constexpr Result kDbNotConnected = -1101;       // the connection is not open
constexpr Result kDbNoRow = -1110;              // UPDATE or DELETE hit no row, or a value read at the end of the result
}  // namespace rc

// LxDir (directory operations).
namespace rc {
constexpr Result kDirFailed = -1;      // the operation failed; errno tells why
constexpr Result kDirNotCreated = -3;  // EnsureDir: the directory could not be created
constexpr Result kDirNoPath = -9;      // DeleteTree: null or empty path
}  // namespace rc

// ConvDB, ConvDBRead, ConvDBEntry (conversion database helpers): the connection's codes and
// the framework-wide ones, and these two of the other database client, which the error
// messages still class although the libpq connection never returns them.
namespace rc {
constexpr Result kDbBadCharacter = -1024;  // a text holds a character the database cannot take
constexpr Result kDbBadValue = -1109;      // a value its column cannot take
}  // namespace rc

// ConvExEnt (batch entries).
namespace rc {
constexpr Result kEntSqlUnreadable = -1;  // LoadSql: the entry's SQL file cannot be opened or read
}  // namespace rc

// Process services of the platform layer (RunProcess, WritePrivateFile).
namespace rc {
constexpr Result kProcessStartFailed = -1;       // RunProcess: the program cannot be started
constexpr Result kProcessFailed = -2;            // RunProcess: non-zero exit, killed, or not waited for
constexpr Result kProcessRedirectFailed = -3;    // RunProcess: a redirection file cannot be created
constexpr Result kPrivateFileCreateFailed = -1;  // WritePrivateFile: the file cannot be created
constexpr Result kPrivateFileWriteFailed = -2;   // WritePrivateFile: the data cannot be written
}  // namespace rc

// ConvExEntDBOperate (database tool runner). RunTool returns RunProcess's codes.
namespace rc {
constexpr Result kDbToolPassFileFailed = -1023;  // the password file cannot be created, written or named to the tools
}  // namespace rc

// Restore entries (image restore, thumbnail removal).
namespace rc {
constexpr Result kRestoreDiskFull = -302;      // image restore: a copy failed for want of disk space (any failure not classed as a missing path, access or existing file)
constexpr Result kThumbDeleteStopped = -1032;  // thumbnail removal: a thumbnail could not be deleted for a reason that does not let the restore go on
}  // namespace rc

// Backup entries (image directory backup).
namespace rc {
constexpr Result kBackupDirNotCreated = -107;  // image backup: a backup directory could not be created
constexpr Result kBackupCopyFailed = -302;     // image backup: a directory could not be copied into the backup
}  // namespace rc

// Backup flushed to disk and its file store (arcsave's batch).
namespace rc {
constexpr Result kBackupSyncFailed = -303;  // the backup could not be flushed to disk after it was written
constexpr Result kBackupMarkFailed = -304;  // the backup could not be marked as being written: nothing of it was touched
constexpr Result kBackupSealFailed = -305;  // the manifest of the backup could not be written: it stays marked unfinished
constexpr Result kFileStoreMissing = -308;  // the settings file or the company file directory is missing: nothing was touched
}  // namespace rc

// The lock of the backup directory and what arcsave leaves of the old backup.
namespace rc {
constexpr Result kBackupLockFailed = -320;  // the backup directory's lock is held by another run, or cannot be taken: nothing was touched
constexpr Result kBackupStaleEntry = -321;  // an entry of the old image backup could not be removed and the new copy did not replace it
constexpr Result kBackupDumpNotPlaced = -323;  // the dump's own directory could not be made, or the finished dump not moved into place
}  // namespace rc

// The seal check of arcload's blocks.
namespace rc {
constexpr Result kRestoreBackupUnfinished = -306;  // the backup was never completed: the block touches nothing
constexpr Result kRestoreBackupDamaged = -307;     // the backup differs from its manifest: the block touches nothing
constexpr Result kRestoreBackupForeign = -322;     // the backup was taken from another installation: the block touches nothing
constexpr Result kRestoreBackupNotOwn = -324;      // the manifest or a part of the backup is another user's: the block touches nothing
}  // namespace rc
