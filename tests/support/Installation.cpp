// Installation: temporary installations of arcsave and arcload on the test server.
#include "support/Installation.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Installation: cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A connection to database on the test server; throws when it cannot be made.
PGconn* Connect(const std::string& database) {
  // These strings must live until the connect call below, because the values array only points
  // into them.
  const std::string host = TestServerValue("PGHOST"), port = TestServerValue("PGPORT"),
                    user = TestServerValue("PGUSER"), password = TestServerValue("PGPASSWORD");
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(),     port.c_str(),     user.c_str(),
                                password.c_str(), database.c_str(), nullptr};
  // The final 0 keeps libpq from expanding the database name as a connection string; it is taken
  // literally.
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message is copied first because PQfinish frees the memory it lies in. A failed
    // connection still has to be finished.
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("Installation: cannot connect to " + database + ": " + message);
  }
  // Without a processor of its own, libpq prints server notices to standard error, where they
  // would mix with the test output.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return conn;
}

// Runs sql on database and returns the first column of the first row ("" when none).
std::string RunSql(const std::string& database, const std::string& sql) {
  PGconn* conn = Connect(database);
  // Several statements in one string run as a single transaction unless they contain transaction
  // commands, and only the last result comes back. CREATE DATABASE and DROP DATABASE cannot run in
  // a transaction block, so each is sent alone. As every call has its own connection, session
  // settings and temporary tables do not carry over to the next one.
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  std::string value;
  std::string error;
  if (status == PGRES_TUPLES_OK) {
    if (PQntuples(result) > 0 && PQnfields(result) > 0) value = PQgetvalue(result, 0, 0);
  } else if (status != PGRES_COMMAND_OK) {
    error = PQresultErrorMessage(result);
  }
  PQclear(result);
  PQfinish(conn);
  // Thrown only after the result and the connection are released; the error text was copied out of
  // the result before that.
  if (!error.empty()) throw std::runtime_error("Installation: " + sql + ": " + error);
  return value;
}

// The settings of the installation: the sample with the file store put in place.
std::string SettingsText(const std::string& sample, const std::string& fileStore) {
  std::istringstream lines(sample);
  std::string text;
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 matches only at the start of the line. The line is replaced where it
    // stands, and a sample without it gets none.
    if (line.rfind("dbdirfile=", 0) == 0) line = "dbdirfile=" + fileStore;
    // cid and maxdir are dropped here and appended after the loop, so each appears once with the
    // test's value whether or not the sample has it. dbdirdata is dropped for good.
    if (line.rfind("dbdirdata=", 0) == 0 || line.rfind("cid=", 0) == 0 ||
        line.rfind("maxdir=", 0) == 0) {
      continue;
    }
    text += line + "\r\n";
  }
  return text + "cid=1\r\nmaxdir=1000\r\n";
}

}  // namespace

std::string TestServerValue(const char* name) {
  const char* value = getenv((std::string("ARC_TEST_") + name).c_str());
  return value != nullptr ? value : "";
}

void PlaceServerPrograms(const std::string& path) {
  const fs::path bin = fs::u8path(TestServerValue("PGBIN"));
  // The link points to the parent of the server's bin directory, and the fallback copies bin to
  // path/bin, so the programs are found under path/bin either way.
  if (!MakeLink(bin.parent_path().u8string(), path, true)) {
    fs::create_directories(fs::u8path(path));
    fs::copy(bin, fs::u8path(path + "/bin"), fs::copy_options::recursive);
  }
}

Installation::Installation() {
  if (TestServerValue("PGHOST").empty())
    throw std::runtime_error(
        "ARC_TEST_PGHOST is not set: an installation needs the PostgreSQL server that "
        "scripts/test starts (or source scripts/lib/common.sh and call arc_pg_start)");
  const fs::path source = fs::path(ARC_SOURCE_DIR) / "install";
  CopyToolBase(dir.Path("tool"));
  fs::create_directories(Company());
  fs::create_directories(Backup());
  dir.Write("product/data/app",
            SettingsText(ReadFile((source / "app.sample").string()), dir.Path("files/")));

  char name[32];
  // The random number keeps test processes that share the server apart; 42 gives
  // arc_inst_0000002a. The statement runs on the PGDATABASE database because the new one does not
  // exist yet.
  snprintf(name, sizeof name, "arc_inst_%08x", static_cast<unsigned>(std::random_device{}()));
  (void)RunSql(TestServerValue("PGDATABASE"), std::string("CREATE DATABASE ") + name);
  database_ = name;
  // A constructor that throws never gets its destructor run, so a schema that fails to load has to
  // drop the new database here.
  try {
    Exec(ReadFile((source / "schema.sql").string()));
  } catch (...) {
    DropDatabase();
    throw;
  }
}

Installation::~Installation() { DropDatabase(); }

void Installation::DropDatabase() noexcept {
  // Runs in the destructor and in the constructor's catch block, where an escaping exception would
  // end the process or hide the first error, so a failure is only printed. FORCE ends sessions
  // that are still open, such as those of a program left running; without it they would block the
  // drop.
  try {
    (void)RunSql(TestServerValue("PGDATABASE"),
                 "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  } catch (const std::exception& e) {
    fprintf(stderr, "%s\n", e.what());
  }
}

std::string Installation::Tool(const std::string& relPath) const {
  return dir.Path("tool/" + relPath);
}

std::string Installation::Company(const std::string& relPath) const {
  return dir.Path("files/1/" + relPath);
}

std::string Installation::Backup(const std::string& relPath) const {
  return dir.Path("backup/" + relPath);
}

std::string Installation::ReadTool(const std::string& relPath) const {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(Tool(relPath)), error) ? dir.Read("tool/" + relPath) : "";
}

std::vector<std::string> Installation::Args(const char* program, const std::string& target) const {
  const std::string user = TestServerValue("PGUSER"), password = TestServerValue("PGPASSWORD");
  const std::string pgHome = fs::path(TestServerValue("PGBIN")).parent_path().string();
  // The position in this list is the argument number, with the program at 0. Tests replace
  // arguments by index, as LostFileStores does with args[2], so the order must stay.
  return {std::string(ARC_BINARY_DIR) + "/" + program,
          Tool(),
          dir.Path("product"),
          TestServerValue("PGHOST"),
          TestServerValue("PGPORT"),
          user,
          password,
          database_,
          "",
          Backup(),
          target,
          user,
          password,
          pgHome};
}

std::vector<std::string> Installation::SaveArgs(const std::string& target) const {
  return Args("arcsave", target);
}

std::vector<std::string> Installation::LoadArgs(const std::string& target, int count) const {
  std::vector<std::string> args = Args("arcload", target);
  // One more than count because element 0 is the program: 9 keeps everything up to the backup
  // directory and drops target, while 10 keeps target as well.
  args.resize(static_cast<size_t>(count) + 1);
  return args;
}

Installation::RunResult Installation::Run(const std::vector<std::string>& args,
                                          const std::string& asUser) const {
  std::vector<std::string> command = args;
  std::vector<const char*> argv;
  if (!asUser.empty()) {
    for (const char* part : {"runuser", "-u", asUser.c_str(), "--"}) argv.push_back(part);
    // The other user runs a copy of the program inside the installation, which it can reach
    // wherever the build lies (a home directory of mode 0700, say).
    const fs::path program = fs::u8path(command.at(0));
    const fs::path copy = fs::u8path(dir.Path("bin")) / program.filename();
    fs::create_directories(copy.parent_path());
    fs::permissions(copy.parent_path(), fs::perms(0755));
    // Overwrites because repeated runs in one installation copy to the same place.
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    command[0] = copy.u8string();
  }
  // argv holds pointers into command and asUser, so they are taken only after command[0] has its
  // final value, and command must not change before the process has ended.
  for (const std::string& arg : command) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // Each run of an installation uses these same two files, so calls of Run on one installation
  // must not overlap.
  const std::string out = dir.Path("run.out"), err = dir.Path("run.err");
  int exitCode = 0;
  int systemError = 0;
  const Result r =
      platform::RunProcess(out.c_str(), err.c_str(), argv.data(), exitCode, systemError);
  // exitCode counts only when the program ran, whether it succeeded or failed; any other result
  // becomes -1.
  RunResult result{r == rc::kOk || r == rc::kProcessFailed ? exitCode : -1, ""};
  if (dir.Exists("run.out")) result.output = dir.Read("run.out");
  if (dir.Exists("run.err")) result.output += dir.Read("run.err");
  return result;
}

void Installation::Exec(const std::string& sql) const { (void)RunSql(database_, sql); }

std::string Installation::Query(const std::string& sql) const { return RunSql(database_, sql); }

std::vector<LostFileStore> LostFileStores() {
  return {
      {"settings directory misspelled",
       [](Installation& inst, std::vector<std::string>& args) {
         // Changes only the command line, so the installation stays intact and a run with fresh
         // arguments finds its store again.
         args[2] = inst.dir.Path("produkt");
         // The defaults are in force: the store is looked for below the settings directory.
         return std::vector<std::string>{
             "[INFO] 設定ファイルが見つからないため、既定の設定で処理を続行します。[path=" + platform::ShownPath(args[2] + "/data/app") + "]",
             "[ERR] 会社のファイルディレクトリが見つからないため処理を中断しました。[path=" + platform::ShownPath(args[2] + "/file/1/") + "]"};
       }},
      {"dbdirfile names a missing directory",
       [](Installation& inst, std::vector<std::string>&) {
         std::string settings = inst.dir.Read("product/data/app");
         const size_t at = settings.find("dbdirfile=");
         // Replaces the text from the key up to the line feed. The change lies in the settings
         // file, so args stay as they are and later runs of this installation are affected too.
         // With cid 1 the program looks for unmounted/1/.
         settings.replace(at, settings.find('\n', at) - at, "dbdirfile=" + inst.dir.Path("unmounted/"));
         inst.dir.Write("product/data/app", settings);
         return std::vector<std::string>{"[ERR] 会社のファイルディレクトリが見つからないため処理を中断しました。[path=" +
                                         platform::ShownPath(inst.dir.Path("unmounted/1/")) + "]"};
       }},
  };
}
