// The system's Japanese texts; this file is compiled with -fexec-charset=CP932.
#include "foundation/LxTexts.h"

// Program entry and main object.
const char kTextArgsFailed[] =
    "起動引数の取得に失敗しました。バッチプログラムに指定した引数を確認してください。";
const char kTextBatchNoMemory[] = "バッチ処理のメモリー確保に失敗しました。";
const char kTextTooFewArgs[] =
    "起動引数が不足しています。バッチプログラムに指定した引数を確認してください。";
const char kTextStartFailed[] = "バッチプログラムを開始することができませんでした。";
const char kTextFinishFailed[] = "バッチプログラムを正常に終了することができませんでした。";
// Progress lines of a long entry.
const char kTextProgressRecords[] = "%s %d件中%d件を処理しました。";
// The file count is %lld: pass a long long, since an int in a variable argument list would be read
// with the wrong size.
const char kTextProgressFiles[] = "%s %lld個のファイルをコピーしました。";
// The records read as total, then done: 100 and 40 say that 40 of 100 were processed. Only the
// third number is a long long.
const char kTextProgressRecordsFiles[] = "%s %d件中%d件を処理しました。(%lld個のファイルをコピーしました)";

// --help and --version.
const char kTextUsageBackup[] =
    "usage: arcsave TOOL_BASE SETTINGS_DIR HOST PORT USER PASSWORD DATABASE SQL_TRACE_DIR\n"
    "               BACKUP_DIR TARGET TOOL_USER TOOL_PASSWORD PGSQL_DIR\n"
    "       arcsave --help | --version\n"
    "Saves the product's image and attachment directories and its database before an update.\n"
    "All 13 positions are needed; \"\" stands for an empty one.";
// The nested brackets mean that an optional position can be given only when those before it are
// given too: nine up to BACKUP_DIR, then these four.
const char kTextUsageRestore[] =
    "usage: arcload TOOL_BASE SETTINGS_DIR HOST PORT USER PASSWORD DATABASE SQL_TRACE_DIR\n"
    "               BACKUP_DIR [TARGET [TOOL_USER [TOOL_PASSWORD [PGSQL_DIR]]]]\n"
    "       arcload --help | --version\n"
    "Puts the saved directories and database back when an update is undone, and removes the\n"
    "thumbnails and directories the update added. At least 9 positions are needed; \"\" stands\n"
    "for an empty one.";
// Like the two usage texts it is plain ASCII, the same bytes in code page 932 and UTF-8, and has
// no line feed after its last line: whoever prints one text after another must end the line in
// between.
const char kTextUsagePositions[] =
    "Positions:\n"
    "  1  TOOL_BASE      the installation; the status file and logs go to its conv/\n"
    "  2  SETTINGS_DIR   the product's settings directory (the settings file is its data/app)\n"
    "  3-7               database host, port, user, password and name of the product database\n"
    "  8  SQL_TRACE_DIR  SQL statements are traced there when its name holds today's date\n"
    "                    (YYYYMMDD); \"\" for none\n"
    "  9  BACKUP_DIR     holds trvnv1image_backup/ and trvnv1db_backup.dump\n"
    "  10 TARGET         \"1\" images, \"2\" database, \"3\" both\n"
    "  11, 12            user and password for the database tools\n"
    "  13 PGSQL_DIR      the PostgreSQL installation whose bin/ holds pg_dump, pg_restore, psql,\n"
    "                    createdb and dropdb\n"
    "The outcome: the exit status (0 done, also with warnings), the status file\n"
    "conv/<backup|restore>.sts (status=0 done, 2 warnings, 3 error) and the logs in conv/log/\n"
    "(decode the trace log with arctrace).";
const char kTextVersion[] = "%s %s";

// Batch runner.
const char kTextStatusWriteFailed[] = "ステータスファイルの書き込みに失敗しました。[path=%s]";

// Entry base.
const char kTextSqlFileReadFailed[] = "SQLファイルの読み込みに失敗しました。[path=%s](errno=%d)";
const char kTextCountFailed[] = "データ件数の取得に失敗しました。";
const char kTextNoMemory[] = "メモリ確保に失敗しました。";
const char kTextDataReadFailed[] = "データの読み込みに失敗しました。";
// Convert the format first and put the message in afterwards: a UTF-8 message formatted in earlier
// would be taken for code page 932 by SjisToUtf8 and come out garbled.
const char kTextRowReadFailed[] = "データの読み込みに失敗しました。[%d:%s]";
const char kTextCommitFailed[] = "コミットに失敗しました。";

// Database tool runner.
const char kTextPassFileWriteFailed[] = "ファイルの書き込みに失敗しました。[path=%s] errno=[%d]";
const char kTextPassFilePathUnreadable[] =
    "パスワードファイルのパスをシステムのコードページでデータベースツールに渡せないため処理を中断しました。"
    "[path=%s] errno=[%d]";
const char kTextDbToolFailed[] = "データベース操作に失敗しました。";
// The tool's line goes in as a string and must not be null; kTextDbToolFailed is the same sentence
// for a case with no line to quote.
const char kTextDbToolFailedSaying[] = "データベース操作に失敗しました。 %s";
const char kTextDbToolLeftoversRemoved[] = "以前に中断された処理の残りを削除しました。[%s]";
// Tells of a restore that succeeded: only the removal of the replaced database failed, so that one
// stays under the name in the brackets.
const char kTextDbToolReplacedKept[] =
    "データベースを復元しましたが、置き換える前のデータベースを削除できなかったため残しています。"
    "[データベース=%s]";
const char kTextDbToolStatementsSkipped[] =
    "データベースを復元しましたが、実行するユーザーの権限では設定できないデータベースの設定を省略しました。[%s]";
const char kTextStalePassFileRemoved[] = "前回中断された実行のパスワードファイルを削除しました。[path=%s]";
const char kTextStalePassFileKept[] =
    "前回中断された実行のパスワードファイルを削除できませんでした。[path=%s] errno=[%d]";

// Application context.
const char kTextDbOpenFailed[] = "データベースのオープンに失敗しました。[%d:%s]";
const char kTextDbEnvironmentFailed[] = "データベースクライアントの環境変数を設定できませんでした。 errno=[%d]";

// Status file.
const char kTextCleanModeRunning[] =
    "現在、他のプロセスが\"clean\"モードで処理中です。しばらくお待ちください。";
const char kTextCreateModeRunning[] =
    "現在、他のプロセスが\"create\"モードで処理中です。しばらくお待ちください。";
const char kTextOtherProgramRunning[] = "現在、他のプロセスが\"%s\"の処理中です。しばらくお待ちください。";

// End of a run by a termination signal.
const char kTextTerminatedBySignal[] = "終了シグナル(%d)を受けたため処理を中断しました。";

// Update context.
const char kTextItemImages[] = "画像";
const char kTextItemDatabase[] = "データベース";
const char kTextItemAddedFiles[] = "追加ファイル";
const char kTextResultWriteFailed[] = "ファイルの書き込みに失敗しました。[path=%s] errno[%d]";
const char kTextResultReadFailed[] = "ファイルの読み込みに失敗しました。[path=%s] errno[%d]";

// The position in the inner braces is the kind, so an unused kind needs its "" here. Leaving one
// out would still compile: the later texts would move down a kind and the last pointer would
// become null. Kind 4 takes total and done, kind 6 total, succeeded and failed: 10, 8 and 2 say
// that 10 ended, 8 well and 2 not. The second byte of 能 in code page 932 is 0x5C, so a byte-wise
// search for a backslash must wait until the text is UTF-8.
const ProgressTexts kProgressTextsDefault = {
    {
        "",
        "移行の前準備を開始します。",
        "移行の前準備が終了しました。",
        "移行を開始します。",
        "%d件中%d件が移行済みです。",
        "移行が終了しました。",
        "%d件移行が終了しました。(成功：%d 失敗：%d)",
        "準備に失敗しました。",
        "移行に失敗しました。",
        "移行を中断しました。",
        "機能の移行の前準備を開始します。",
        "機能の移行の前準備が終了しました。",
        "機能の移行を開始します。",
        "",
    },
    "%s機能の移行を終了しました。%sは%d件移行しました。(成功：%d 失敗：%d)",
    "%s機能の移行を終了しました。",
};

// Kinds 1, 2, 7, 10 and 11 are empty, as this set has no preparation texts. Kind 12 has no %s and
// starts with the particle の, so it reads as a sentence only behind a caption.
const ProgressTexts kProgressTextsUpdate = {
    {
        "",
        "",
        "",
        "更新を開始します。",
        "%d件中%d件が更新済みです。",
        "更新が終了しました。",
        "%d件更新が終了しました。(成功：%d 失敗：%d)",
        "",
        "更新に失敗しました。",
        "更新を中断しました。",
        "",
        "",
        "の更新を開始します。",
        "",
    },
    "%sの更新を終了しました。%sは%d件更新しました。(成功：%d 失敗：%d)",
    "%sの更新を終了しました。",
};

// Has texts for kinds 3, 5, 8, 9 and 12 only. Without counts, kinds 4 and 6 and the summary
// template are empty, and formatting them gives an empty text. The end template with
// kTextItemDatabase gives データベースの復元を終了しました。
const ProgressTexts kProgressTextsRestore = {
    {
        "",
        "",
        "",
        "復元を開始します。",
        "",
        "復元が終了しました。",
        "",
        "",
        "復元に失敗しました。",
        "復元を中断しました。",
        "",
        "",
        "の復元を開始します。",
        "",
    },
    "",
    "%sの復元を終了しました。",
};

// Fills the same kinds as kProgressTextsRestore and likewise has no summary; with kTextItemImages
// the end template gives 画像のバックアップを終了しました。
const ProgressTexts kProgressTextsBackup = {
    {
        "",
        "",
        "",
        "バックアップを開始します。",
        "",
        "バックアップが終了しました。",
        "",
        "",
        "バックアップに失敗しました。",
        "バックアップを中断しました。",
        "",
        "",
        "のバックアップを開始します。",
        "",
    },
    "",
    "%sのバックアップを終了しました。",
};

// Conversion database helpers.
const char kTextBusyError[] = "ビジーエラー";
const char kTextConstraintError[] = "整合性制約エラー";
const char kTextDuplicateError[] = "重複エラー";
const char kTextNoSuchFieldError[] = "該当フィールドなしエラー";
const char kTextBufferOverflowError[] = "バッファサイズオーバーエラー";
const char kTextInvalidValueError[] = "値不正エラー";
const char kTextRequiredError[] = "必須エラー";
const char kTextTooManyDigitsError[] = "桁数オーバーエラー";
const char kTextNoSuchRecordError[] = "該当レコードなしエラー";
const char kTextBadCharacterError[] = "文字コード不正エラー";
const char kTextDatabaseError[] = "データベースエラー";
// This and the next text start with the particle が and need an error class in front:
// kTextDuplicateError followed by this one says that a duplicate error occurred but processing
// went on.
const char kTextErrorContinued[] = "が発生しましたが処理を続行しました。";
const char kTextErrorStopped[] = "が発生したため処理を中断しました。";

// Image directories.
const char kTextCaptionUserProfiles[] = "ユーザープロフィール";
const char kTextCaptionPersonalBookmarks[] = "個人ブックマーク・個人ブックマークフォルダ";
const char kTextCaptionSharedDirectories[] =
    "共有ブックマーク・共有ブックマークフォルダ・オプションメニュー・設備情報";
const char kTextCaptionSharedBookmarks[] = "共有ブックマーク・共有ブックマークフォルダ";
const char kTextCaptionOptionMenu[] = "オプションメニュー";
const char kTextCaptionEquipment[] = "設備情報";
const char kTextCaptionUserDirectories[] =
    "ユーザープロフィール、個人ブックマーク、個人ブックマークフォルダ";

// Backup program.
const char kTextCaptionDatabaseInfo[] = "データベース情報";
const char kTextItemImagesAndDatabase[] = "画像、データベース";
// The numbers repeat what kTextUsagePositions says of position 10, TARGET; a change of the choices
// must reach both texts.
const char kTextNoBackupTarget[] =
    "該当するバックアップ対象が指定されませんでした。 [1]=画像 [2]=データベース "
    "[3]=画像、データベース";
const char kTextBackupDirCreateFailed[] =
    "バックアップ先ディレクトリの作成に失敗したため処理を中断しました。%s [path=%s]";
const char kTextBackupCopyFailed[] =
    "ディレクトリのコピーに失敗したため処理を中断しました。%s [コピー元=%s] [コピー先=%s]";

// Restore program.
const char kTextCaptionPersonalBookmarkFiles[] = "個人ブックマーク追加ファイル";
const char kTextCaptionThumbCabinet[] = "サムネイル(キャビネット)";
const char kTextCaptionThumbProfile[] = "サムネイル(プロフィール)";
const char kTextCaptionThumbChat[] = "サムネイル(チャッター)";
const char kTextCaptionOtherAddedFiles[] = "その他追加ファイル";
const char kTextBackupMissing[] =
    "バックアップファイルが存在しないため復元処理を行わずに処理を続行しました。"
    "[バックアップファイルパス=%s]";
// Says that the run stopped, while kTextRestoreCopyContinued, with the same three arguments, says
// that it went on; the text chosen must match what the caller does next.
const char kTextRestoreDiskFull[] =
    "空きディスク容量不足によりディレクトリのコピーに失敗したため処理を中断しました。"
    "%s [コピー元=%s] [コピー先=%s]";
const char kTextRestoreCopyContinued[] =
    "ディレクトリのコピーに失敗しましたが処理を続行しました。%s [コピー元=%s] [コピー先=%s]";
const char kTextDeleteContinued[] = "ディレクトリの削除に失敗しましたが処理を続行しました。[path=%s]";
const char kTextDeleteUserContinued[] =
    "ディレクトリの削除に失敗しましたが処理を続行しました。[ID=%s][path=%s]";
const char kTextThumbDeleteContinued[] =
    "Path=[%s] サムネイルの削除に失敗しましたが処理を続行しました。エラー詳細[%s]";
const char kTextThumbDeleteStopped[] =
    "Path=[%s] サムネイルの削除ができないため処理を中断しました。エラー詳細[%s]";
const char kTextUnsafePathSkipped[] = "パスに使用できない値のため処理を行わずに処理を続行しました。[%s=%s]";
const char kTextLinkOnPath[] =
    "リンクを経由するパスのため処理を行わずに処理を続行しました。[path=%s]";
const char kTextSpecialFileSkipped[] =
    "通常のファイル、ディレクトリ、リンクのいずれでもないためコピーせずに処理を続行しました。[path=%s]";
const char kTextChangedWhileCopied[] =
    "コピー中にファイルが変更され、再度のコピー中にも変更されたため、最後にコピーした内容で処理を続行しました。[path=%s]";

// Backup flushed to disk.
const char kTextBackupSyncFailed[] = "バックアップのディスクへの書き出しに失敗しました。[path=%s]";
// Reports that the run stopped because the file marking a backup in progress could not be written;
// kTextBackupSealFailed instead tells of a backup that stays unfinished, the state for which
// kTextBackupUnfinished reports a stopped restore.
const char kTextBackupMarkFailed[] =
    "バックアップの作成中を示すファイルを書き込めないため処理を中断しました。[path=%s]";
const char kTextBackupSealFailed[] =
    "バックアップの内容一覧を書き込めないため、バックアップは未完了のままです。[path=%s]";

// The lock of the backup directory and the old image backup.
const char kTextBackupLocked[] =
    "別の処理がバックアップ先を使用中のため処理を中断しました。[path=%s]";
const char kTextBackupLockFailed[] =
    "バックアップ先をロックできないため処理を中断しました。[path=%s]";
const char kTextBackupStaleEntry[] =
    "以前のバックアップのファイルを削除できないため処理を中断しました。[path=%s]";
const char kTextBackupDumpNotPlaced[] =
    "データベースのダンプファイルを配置できないため処理を中断しました。[path=%s]";

// Seal check before a restore.
const char kTextCaptionImageBackupCheck[] = "バックアップの検証(画像)";
const char kTextCaptionDumpCheck[] = "バックアップの検証(データベース)";
// Among the texts of this check, kTextBackupUnverifiable and kTextBackupOriginUnknown announce a
// restore that goes ahead without the proof; the other four, from this one to kTextBackupNotOwn,
// say that the restore was stopped.
const char kTextBackupUnfinished[] =
    "バックアップが完了していないため復元を中断しました。[path=%s]";
const char kTextBackupDamaged[] =
    "バックアップが保存時の内容と異なるため復元を中断しました。[path=%s]";
const char kTextBackupUnverifiable[] =
    "バックアップに内容一覧がないため、内容を検証せずに復元します。[path=%s]";
const char kTextBackupForeign[] =
    "バックアップが別の環境で作成されたため復元を中断しました。[path=%s][backup=%s][this=%s]";
const char kTextBackupOriginUnknown[] =
    "バックアップに作成元の記録がないため、作成元を確認せずに復元します。[path=%s]";
const char kTextBackupNotOwn[] =
    "バックアップのファイルが実行中のユーザーの所有ではないため復元を中断しました。[path=%s]";

// Console lines on standard error.
const char kConsoleLogUnusable[] = "the log %s cannot be written: %s";
// Fits the second %s of kConsoleLogUnusable, which then ends in "cannot be written: its path is
// too long".
const char kConsolePathTooLong[] = "its path is too long";
// The first %s takes a whole phrase: kConsoleRunFailed put into kConsoleNoLogs, for instance,
// gives "the run failed (no log could be written)". Such phrases therefore carry no full stop.
const char kConsoleSeeLogs[] = "%s (see %s and %s)";
const char kConsoleSeeTraceLog[] = "%s (see %s)";
const char kConsoleNoLogs[] = "%s (no log could be written)";
const char kConsoleRunFailed[] = "the run failed";
const char kConsoleRunFailedWithCode[] = "the run failed with code %d";
const char kConsoleDbOpenFailed[] = "the database could not be opened";
const char kConsoleStatusLocked[] = "another run holds the status file %s";
const char kConsoleStatusUnusable[] = "the status file %s could not be written";
const char kConsoleOtherModeRunning[] = "another process is running in \"%s\" mode";
const char kConsoleOtherProgramRunning[] = "another process is running \"%s\" on this tool base";
const char kConsoleStepFailed[] = "%s failed";
const char kConsoleCatalogUnreadable[] = "the message catalog \"%s\" could not be read";
const char kConsoleOneWarning[] = "the run ended with a warning: %s";
// Worded in the plural, so a count of 1 belongs to kConsoleOneWarning.
const char kConsoleWarnings[] = "the run ended with %d warnings, the first: %s";
const char kConsoleWarningsUnnamed[] = "the run ended with warnings";

// Backup of a file store that is not there.
const char kTextSettingsMissing[] = "設定ファイルが見つからないため、既定の設定で処理を続行します。[path=%s]";
// Says that the run stopped, while kTextSettingsMissing says that it goes on with the default
// settings.
const char kTextFileStoreMissing[] = "会社のファイルディレクトリが見つからないため処理を中断しました。[path=%s]";
