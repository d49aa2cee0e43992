// Tests of the database tool runner entry with a recording stand-in for the tool script:
// the seven arguments, the password file while the tool runs and after, the failure reports,
// the scripts' notes, and that the password reaches no other file.
#include "framework/ConvExEntDBOperate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/TestSystem.h"
#include "support/ToolEntry.h"
#include "support/ToolScript.h"
#include "support/TraceText.h"

namespace {

namespace fs = std::filesystem;

// The password holds both characters that the password file escapes.
constexpr char kPassword[] = "Se:cr\\et-pw-1";
// Holds a colon and a backslash like the password, so the user field of the password file has to
// be escaped as well.
constexpr char kUser[] = "tool:us\\er";
// Has two blanks, so a command line that is split at blanks would break the program's path into
// several arguments.
constexpr char kToolHome[] = "/opt/data base/pg 15";

// An arcsave command line for the dump: the tool base holds the script stand-in, the dump
// goes to a directory with a blank in its name.
class DumpRun {
 public:
  // Arguments 5 and 11 name different users, so the tests can tell which one reaches the tool: it
  // is 11. Arguments 6 and 12 hold the same password until a test changes one of them.
  DumpRun() : run("arcsave") {
    run.SetArg(3, "127.0.0.1");
    run.SetArg(4, "5432");
    run.SetArg(5, "plainuser");
    run.SetArg(6, kPassword);
    run.SetArg(7, "product db");
    run.SetArg(9, run.dir.Path("back up/"));
    run.SetArg(10, "2");
    run.SetArg(11, kUser);
    run.SetArg(12, kPassword);
    run.SetArg(13, kToolHome);
  }

  // Runs a dump entry once on a fresh context; returns its result.
  Result RunEntry(const char* batchFile = "arcpgdump.bat", const char* outLog = "conv/log/backup_dbout.log") {
    // The context and the entry are kept as members, not locals, so that a test can still read
    // passFilePath, dbUser and resultCode after the run.
    app = NewToolContext(run, "backup");
    entry = std::make_unique<ConvExEntDBOperate>(app.get());
    ConfigureToolEntry(*entry, "backup", dumpPath);
    entry->batchFile = batchFile;
    entry->outLog = outLog;
    return entry->Run();
  }

  // Has to be declared before dumpPath, whose initializer uses run.dir: members are initialized in
  // the order of their declaration.
  ContextRun run;
  std::string dumpPath = run.dir.Path("back up/trvnv1db_backup.dump");
  // Declared before entry, which gets a plain pointer to it, so that the entry is destroyed first
  // when a DumpRun ends.
  std::unique_ptr<ConvAppUpdBackup> app;
  std::unique_ptr<ConvExEntDBOperate> entry;
};

// Reads in binary, so the text is compared byte by byte. A file that cannot be opened gives an
// empty string, not a failure.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConvExEntDBOperateTest, RunsTheScriptWithSevenWholeElementsAndAPrivatePasswordFile) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  struct Case {
    const char* name;
    const char* baseSuffix;  // appended to argument 1
    const char* password;    // argument 12
    const char* line;        // the password file's line (port etc. as in DumpRun)
  };
  // The line is host, port, database, user and password with colons between them, and * matches
  // any database. A backslash goes before each colon and backslash inside a field: Se:cr\et-pw-1
  // becomes Se\:cr\\et-pw-1.
  const Case cases[] = {
      {"base without separator, escaped fields", "", kPassword,
       "127.0.0.1:5432:*:tool\\:us\\\\er:Se\\:cr\\\\et-pw-1"},
      {"base with separator", "/", kPassword, "127.0.0.1:5432:*:tool\\:us\\\\er:Se\\:cr\\\\et-pw-1"},
      {"empty password ends the line with the colon", "", "", "127.0.0.1:5432:*:tool\\:us\\\\er:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpRun dump;
    // With or without the separator at its end, the base has to lead to the same script, password
    // file and logs.
    dump.run.SetArg(1, dump.run.dir.Path("tool") + c.baseSuffix);
    // Argument 6 keeps its password in the empty case, so a line that ends with the colon shows
    // that the password comes from argument 12 alone.
    dump.run.SetArg(12, c.password);
    ToolScript script(dump.run.Tool("arcpgdump.bat"));

    ASSERT_EQ(dump.RunEntry(), rc::kOk);
    // Six are listed because the script's own path is the first of the seven. The blanks in the
    // program, the dump path and the database name must not split them, and no quotes may be
    // added.
    const std::vector<std::string> expected = {std::string(kToolHome) + "/bin/pg_dump",
                                               "127.0.0.1", "5432", kUser, dump.dumpPath,
                                               "product db"};
    EXPECT_EQ(script.Args(), expected);
    EXPECT_EQ(script.PassFilePath(), dump.run.Tool("conv/pgpass.conf"));
    EXPECT_EQ(script.PassFileMode(), "600");
    EXPECT_EQ(script.PassFileLine(), c.line);
    EXPECT_EQ(dump.entry->passFilePath, dump.run.Tool("conv/pgpass.conf"));
    EXPECT_EQ(dump.entry->dbUser, kUser);
    EXPECT_FALSE(dump.run.dir.Exists("tool/conv/pgpass.conf"));
    EXPECT_EQ(dump.run.ReadTool("conv/log/backup_dbout.log"), "tool output\n");
    EXPECT_EQ(dump.run.ReadTool("conv/log/backup_dberr.log"), "tool error\n");
    // A run that succeeds leaves nothing in the trace, not even its arguments.
    EXPECT_EQ(dump.run.ReadTool("conv/log/backup_trace.log"), "");
  }
}

TEST(ConvExEntDBOperateTest, FailuresAreReportedWithTheArgumentsAndLeaveNoPasswordFile) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  struct Case {
    const char* name;
    int exitCode;         // of the script stand-in
    const char* batchFile;
    const char* outLog;
    Result result;
    const char* detailEnd;  // after "[<script path>] "
    bool ran;
    std::string cause;  // what the main-log line ends with after the message
  };
  // dret is the exit code of the script and derr the system's error number. A script that ran and
  // failed gives 1 and 0, while one that never started gives 0 and 2 (ENOENT).
  const Case cases[] = {
      {"script exits 1", 1, "arcpgdump.bat", "conv/log/backup_dbout.log", rc::kProcessFailed,
       "dret=[1] derr=[0]", true, " tool error"},
      {"missing script", 0, "none.bat", "conv/log/backup_dbout.log", rc::kProcessStartFailed,
       "dret=[0] derr=[2]", false, ""},
      {"output log below a missing directory", 0, "arcpgdump.bat", "conv/nodir/out.log",
       rc::kProcessRedirectFailed, "dret=[0] derr=[2]", false, " [path=#] errno=[2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpRun dump;
    ToolScript script(dump.run.Tool("arcpgdump.bat"), c.exitCode);
    // Text of an earlier run, which has to be replaced and not appended to: after the script has
    // run, the log holds the new output alone.
    dump.run.dir.Write("tool/conv/log/backup_dbout.log", "output of an earlier run\n");

    EXPECT_EQ(dump.RunEntry(c.batchFile, c.outLog), c.result);
    EXPECT_EQ(script.Ran(), c.ran);
    EXPECT_FALSE(dump.run.dir.Exists("tool/conv/pgpass.conf"));
    if (c.ran) {
      EXPECT_EQ(dump.run.ReadTool("conv/log/backup_dbout.log"), "tool output\n");
    }

    // The cause's path is this run's own.
    std::string cause = c.cause;
    if (cause.find('#') != std::string::npos) cause.replace(cause.find('#'), 1, dump.run.Tool(c.outLog));
    const std::vector<std::string> mainLines = LogLines(dump.run.ReadTool("conv/log/backup.log"));
    EXPECT_EQ(mainLines, std::vector<std::string>{"[ERR] データベース操作に失敗しました。" + cause});
    const std::string ret = "[ret=" + std::to_string(c.result) + "] ";
    // The first line tells the failure, one line for each argument follows, and a line with the
    // result alone ends the report. The program and the dump path are shown in quotes, but the
    // database name is not, although it has a blank too. The quotes belong to the trace only, as
    // the script gets its arguments without them.
    const std::vector<std::string> expected = {
        "[ConvExEntDBOperate:#] " + ret + " [msg=データベース操作に失敗しました。" + cause + "] [detail=[" +
            dump.run.Tool(c.batchFile) + "] " + c.detailEnd + "]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[1]:val[\"" + kToolHome + "/bin/pg_dump\"]]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[2]:val[127.0.0.1]]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[3]:val[5432]]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[4]:val[" + kUser + "]]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[5]:val[\"" + dump.dumpPath + "\"]]",
        "[ConvExEntDBOperate:#] " + ret + " [msg=arg[6]:val[product db]]",
        "[ConvExEntDBOperate:#] " + ret,
    };
    const std::vector<std::string> trace = TraceLines(dump.run.ReadTool("conv/log/backup_trace.log"));
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(trace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(MatchesWithNumbers(trace[i], expected[i])) << trace[i] << "\nexpected: " << expected[i];
    }
  }
}

TEST(ConvExEntDBOperateTest, ScriptNotesBecomeAnInformationLineAndAWarning) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  struct Case {
    const char* name;
    int exitCode;
    Result result;
    // Differs from result where the tool did its work but left something to look at: the entry
    // returns kOk while the context keeps kWarning. Removed leftovers alone are no warning.
    Result resultCode;  // the context's, after the run
    std::vector<std::string> mainLines;
  };
  const std::string removed = "[INFO] 以前に中断された処理の残りを削除しました。[database d1, file /b/x.dump.AbC123]";
  const std::string kept = "[WARN] データベースを復元しましたが、置き換える前のデータベースを削除できなかったため残しています。"
                           "[データベース=arcrestore_old_k_1_2]";
  const std::string skipped =
      "[WARN] データベースを復元しましたが、実行するユーザーの権限では設定できないデータベースの設定を省略しました。"
      "[ALTER ROLE r IN DATABASE d SET x TO '1': permission denied; GRANT CONNECT ON DATABASE d TO gone: role \"gone\" "
      "does not exist]";
  // In these cases the exit code is 80 plus 1 for removed, 2 for kept and 4 for skipped, so 83 =
  // 80 + 1 + 2 gives both lines. 88 lies above every sum of the three and counts as an ordinary
  // failure.
  const Case cases[] = {
      {"leftovers removed", 81, rc::kOk, rc::kOk, {removed}},
      {"replaced database kept", 82, rc::kOk, rc::kWarning, {kept}},
      {"both", 83, rc::kOk, rc::kWarning, {removed, kept}},
      {"statements skipped", 84, rc::kOk, rc::kWarning, {skipped}},
      {"beyond the notes: a failure", 88, rc::kProcessFailed, rc::kProcessFailed,
       {"[ERR] データベース操作に失敗しました。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpRun dump;
    // Every case prints all the notes, so the exit code alone decides which of them are logged.
    // With 81 the two removed items are gathered into one line although a kept note stands between
    // them, and the kept and skipped ones are not mentioned.
    dump.run.dir.Write("tool/arcpgdump.bat",
                       "echo 'removed database d1'\necho 'kept database arcrestore_old_k_1_2'\n"
                       "echo 'removed file /b/x.dump.AbC123'\n"
                       "echo \"skipped ALTER ROLE r IN DATABASE d SET x TO '1': permission denied\"\n"
                       "echo 'skipped GRANT CONNECT ON DATABASE d TO gone: role \"gone\" does not exist'\nexit " + std::to_string(c.exitCode) + "\n");
    EXPECT_EQ(dump.RunEntry(), c.result);
    EXPECT_EQ(dump.app->resultCode, c.resultCode);
    EXPECT_EQ(LogLines(dump.run.ReadTool("conv/log/backup.log")), c.mainLines);
  }
}

TEST(ConvExEntDBOperateTest, MainLogLineEndsWithTheToolsLastMessage) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  struct Case {
    const char* name;
    const char* errorOutput;  // what the script writes on standard error before it exits 1
    const char* ending;       // what the main-log line ends with after the message
  };
  // The line wanted is the last real message, not the last line of the output. Indented lines,
  // details, hints, the failed command and the note on the password file are passed over. Of
  // "pg_restore: error: first" and the later psql ERROR, the psql line is taken. Without any line
  // in message form, the last one that is not indented serves.
  const Case cases[] = {
      {"libpq's indented further line",
       "pg_dump: error: connection to server failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n",
       " pg_dump: error: connection to server failed: Connection refused"},
      {"the tool's detail and hint, the password file's name",
       "pg_dump: error: FATAL:  password authentication failed\npassword retrieved from file \"/x\"\n"
       "pg_dump: detail: Query was: LOCK TABLE t\npg_dump: hint: try again\n",
       " pg_dump: error: FATAL:  password authentication failed"},
      {"the server's DETAIL and the failed command, the last of two messages",
       "pg_restore: error: first\npsql:/in/arcpgrestore.sql:3: ERROR:  permission denied\n"
       "DETAIL:  owner only\nCommand was: DROP DATABASE x;\n",
       " psql:/in/arcpgrestore.sql:3: ERROR:  permission denied"},
      {"the script's own last word, in CR LF lines", "pg_restore: error: x\r\narcpgrestore: the database was not changed\r\n",
       " arcpgrestore: the database was not changed"},
      {"no message form: the last line", "something broke\n  indented\n", " something broke"},
      {"control characters escaped as in every log line", "pg_dump: error: bad \001 byte\tand tab\n",
       " pg_dump: error: bad \\x01 byte\\tand tab"},
      {"nothing on standard error", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DumpRun dump;
    // The text goes between single quotes in the script and through %b, so a case must not contain
    // a single quote, and a backslash in it would be read as an escape.
    dump.run.dir.Write("tool/arcpgdump.bat", std::string("printf '%b' '") + c.errorOutput + "' >&2\nexit 1\n");
    EXPECT_EQ(dump.RunEntry(), rc::kProcessFailed);
    EXPECT_EQ(LogLines(dump.run.ReadTool("conv/log/backup.log")),
              std::vector<std::string>{std::string("[ERR] データベース操作に失敗しました。") + c.ending});
  }
}

// Needs no POSIX shell, unlike the other tests here, because the script must not be started at
// all.
TEST(ConvExEntDBOperateTest, PasswordFileThatCannotBeCreatedStopsBeforeTheTool) {
  DumpRun dump;
  ToolScript script(dump.run.Tool("arcpgdump.bat"));
  // The name is already taken, so creating the file fails with errno 17 (EEXIST), which the log
  // line below repeats.
  fs::create_directories(dump.run.Tool("conv/pgpass.conf"));  // a directory: no file can be made

  EXPECT_EQ(dump.RunEntry(), rc::kDbToolPassFileFailed);
  EXPECT_FALSE(script.Ran());
  EXPECT_EQ(LogLines(dump.run.ReadTool("conv/log/backup.log")),
            std::vector<std::string>{"[ERR] ファイルの書き込みに失敗しました。[path=" + platform::ShownPath(dump.run.Tool("conv/pgpass.conf")) +
                                     "] errno=[17]"});
  const std::vector<std::string> trace = TraceLines(dump.run.ReadTool("conv/log/backup_trace.log"));
  // Only the failure and the closing line: the arguments are not listed, as they are when the tool
  // itself fails.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(MatchesWithNumbers(trace[0], "[ConvExEntDBOperate:#] [ret=-1023]  [msg=ファイルの書き込みに失敗しました。[path=" +
                                               platform::ShownPath(dump.run.Tool("conv/pgpass.conf")) + "] errno=[17]] [detail=" +
                                               platform::ShownPath(dump.run.Tool("conv/pgpass.conf")) + "]"))
      << trace[0];
  EXPECT_TRUE(MatchesWithNumbers(trace[1], "[ConvExEntDBOperate:#] [ret=-1023] ")) << trace[1];
}

TEST(ConvExEntDBOperateTest, PasswordReachesNoCommandLineEnvironmentOrLog) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  DumpRun dump;
  {
    ToolScript failing(dump.run.Tool("arcpgdump.bat"), 1);
    EXPECT_EQ(dump.RunEntry(), rc::kProcessFailed);
  }
  ToolScript script(dump.run.Tool("arcpgdump.bat"));
  ASSERT_EQ(dump.RunEntry(), rc::kOk);
  // Shows that the tool did get the password through the file. Without this, finding it nowhere
  // else would prove nothing.
  ASSERT_NE(script.PassFileLine().find("Se\\:cr\\\\et-pw-1"), std::string::npos);

  const std::string escaped = "Se\\:cr\\\\et-pw-1";
  std::vector<std::string> files = script.RecordFiles();
  for (const auto& item : fs::recursive_directory_iterator(dump.run.dir.path())) {
    // Files ending in .line are passed over, since the recorded password line is expected there
    // and must not count as a find.
    if (item.is_regular_file() && item.path().extension() != ".line") files.push_back(item.path().string());
  }
  // Guards against a search that passes because it had hardly any files to look at.
  ASSERT_GT(files.size(), 6u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string text = FileText(file);
    // Looks for a middle piece of the plain password, which is also found where the colon was
    // escaped or the ends were cut off. The escaped form doubles the backslash and does not
    // contain this piece, so it needs the search of its own below.
    EXPECT_EQ(text.find("cr\\et-pw"), std::string::npos);
    EXPECT_EQ(text.find(escaped), std::string::npos);
  }
  // The environment carries the path of the password file, which is how libpq finds it, and not
  // the password.
  EXPECT_NE(script.Environment().find("PGPASSFILE=" + dump.run.Tool("conv/pgpass.conf") + "\n"),
            std::string::npos);
}

}  // namespace
