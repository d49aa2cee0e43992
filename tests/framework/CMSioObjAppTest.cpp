// Tests of the settings object: the settings file on real directories, the keys and their
// effects, the process-wide access, the settings trace and the password's absence from logs.
#include "framework/CMSioObjApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LxUtil.h"
#include "framework/CMSioObjLocalize.h"
#include "framework/CMSioObjMsg.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/TraceText.h"

namespace {

// GetZoneDate gets room for eight characters and the terminator.
std::string Today() {
  char today[9] = {};
  GetZoneDate(today);
  return today;
}

// text with "{dir}", "{today}" and "{pid}" replaced.
std::string Expand(std::string text, const std::string& dir) {
  const std::pair<std::string, std::string> kPlaceholders[] = {
      {"{dir}", dir}, {"{today}", Today()}, {"{pid}", std::to_string(platform::CurrentProcessId())}};
  for (const auto& [placeholder, replacement] : kPlaceholders) {
    // Each search starts again at the beginning, so every occurrence is replaced. A replacement
    // must not contain its own placeholder, or the loop would not end.
    for (size_t at; (at = text.find(placeholder)) != std::string::npos;) {
      text.replace(at, placeholder.size(), replacement);
    }
  }
  return text;
}

// The current log target ("" when inactive), left as it was.
std::string CurrentLogTarget() {
  // The target can be read here just by setting another one: the first call makes logging inactive
  // and fetches the previous target, the second puts that back. Nothing may be logged between the
  // two calls, as it would miss the target.
  char previous[kLogTargetSize] = {};
  LogSetTarget(nullptr, previous);
  LogSetTarget(previous, nullptr);
  return previous;
}

// Every value of the entries named name, joined by "|"; "<none>" when there is none.
std::string EntryValues(const CMSioObjApp& settings, const std::string& name) {
  const char** values = nullptr;
  int count = settings.FindAll(name.c_str(), &values);
  // Covers both no match and an error code; neither leaves an array to free.
  if (count <= 0) return "<none>";
  std::string joined;
  for (int i = 0; i < count; ++i) joined += (i > 0 ? "|" : "") + std::string(values[i]);
  // Just the array is released: the values were copied into joined, and the strings themselves are
  // not freed here.
  free(values);
  return joined;
}

// Counts by asking for one index after the other until GetAt fails; count is both the next index
// and the number of entries found so far.
int EntryCount(const CMSioObjApp& settings) {
  const char* name = nullptr;
  const char* value = nullptr;
  int count = 0;
  while (settings.GetAt(count, &name, &value, nullptr) == rc::kOk) ++count;
  return count;
}

// Every field of the settings as text, by key name.
std::map<std::string, std::string> Fields(const CMSioObjApp& s) {
  // Uses the same keys as Defaults(), so both maps can be compared as a whole. The log target and
  // the number of entries are included to catch side effects of a load: the first is process-wide,
  // the second shows which lines were taken as entries.
  return {{"errlogfname", s.ErrLogFName()},
          {"tracefname", s.TraceFName()},
          {"locklog", s.LockLog()},
          {"timelog", s.TimeLog()},
          {"docroot", s.DocRoot()},
          {"imageroot", s.ImageRoot()},
          {"dbs", s.Dbs()},
          {"dbuser", s.DbUser()},
          {"dbpwd", s.DbPwd()},
          {"dbname", s.DbName()},
          {"dbdirdata", s.DbDirData()},
          {"dbdirfile", s.DbDirFile()},
          {"dbdirmaildata", s.DbDirMailData()},
          {"sqltrace", s.SqlTrace() ? "on" : "off"},
          {"dbpooled", s.DbPooled() ? "on" : "off"},
          {"dbtimeout", std::to_string(s.DbTimeout())},
          {"tempdelday", std::to_string(s.TempDelDay())},
          {"retrycnt", std::to_string(s.RetryCnt())},
          {"retrytim", std::to_string(s.RetryTim())},
          {"cid", std::to_string(s.Cid())},
          {"maxdir", std::to_string(s.MaxDir())},
          {"maxdispcount", std::to_string(s.MaxDispCount())},
          {"deluser", std::to_string(s.DelUser())},
          {"maxfetchcount", std::to_string(s.MaxFetchCount())},
          {"locale", s.Locale()},
          {"root", s.SettingsRoot()},
          {"pagedir", s.PageDir()},
          {"secondroot", s.SecondResourceRoot()},
          {"pending", s.PendingTrace()},
          {"logtarget", CurrentLogTarget()},
          {"entries", std::to_string(EntryCount(s))}};
}

// The fields after loading the settings directory {dir}/product without a settings file.
std::map<std::string, std::string> Defaults() {
  // The values still contain "{dir}" and must go through Expand before a comparison. Some depend
  // on others: imageroot is docroot plus "images/", and the three data directories and pagedir lie
  // below root. A case that changes docroot must therefore list imageroot as well.
  return {{"errlogfname", ""},
          {"tracefname", ""},
          {"locklog", ""},
          {"timelog", ""},
          {"docroot", "/trvnres/"},
          {"imageroot", "/trvnres/images/"},
          {"dbs", "localhost"},
          {"dbuser", "trvn"},
          {"dbpwd", ""},
          {"dbname", "trvndb"},
          {"dbdirdata", "{dir}/product/data/"},
          {"dbdirfile", "{dir}/product/file/"},
          {"dbdirmaildata", "{dir}/product/wmldata/"},
          {"sqltrace", "off"},
          {"dbpooled", "off"},
          {"dbtimeout", "-1"},
          {"tempdelday", "3"},
          {"retrycnt", "5"},
          {"retrytim", "10"},
          {"cid", "1"},
          {"maxdir", "1000"},
          {"maxdispcount", "500"},
          {"deluser", "100"},
          {"maxfetchcount", "5000"},
          {"locale", "ja_JP"},
          {"root", "{dir}/product/"},
          {"pagedir", "{dir}/product/page/"},
          {"secondroot", "/trvnspres/"},
          {"pending", ""},
          {"logtarget", ""},
          {"entries", "0"}};
}

// Each test starts with a fresh process-wide settings object and an inactive log target.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings object and the log target belong to the process, so a previous test may have
    // left either behind. CreateSettings keeps an existing object, which is why the delete has to
    // come first.
    DeleteSettings();
    LogSetTarget(nullptr, nullptr);
    ASSERT_EQ(CreateSettings(), rc::kOk);
    settings_ = CurrentSettings();
    ASSERT_NE(settings_, nullptr);
  }
  void TearDown() override {
    DeleteSettings();
    // A settings file may have made a log in this test's temporary directory the target; later
    // tests must not write there.
    LogSetTarget(nullptr, nullptr);
  }

  std::string ProductDir() const { return dir_.Path("product"); }

  TempDir dir_;
  // Borrowed from the process-wide access. It dangles once DeleteSettings has run, so tests that
  // create the object anew go through CurrentSettings() instead.
  CMSioObjApp* settings_ = nullptr;
};

// Each case writes one settings file, loads it and lists just what differs from the defaults. A
// key that changes without being listed fails the case, so side effects between keys are noticed.
TEST_F(SettingsTest, SettingsFileLines) {
  struct Case {
    const char* name;
    const char* file;
    // Fields that differ from the defaults ("entry:<name>" for the values of entries); in a
    // value starting with "~", "#" stands for a run of digits.
    std::map<std::string, std::string> changed;
  };
  // An entry keeps the text of its line, while the field is what the load made of it. For "cid=42
  // # company" the entry is "42 # company" and the field 42; with a tab before the "#" both are
  // 42. Continuation lines lose their leading tab and trailing blanks and are joined with line
  // feeds: "second", an empty line and "third" give "/res/\nsecond\n\nthird", while the field
  // stays "/res/".
  const Case kCases[] = {
      {"comment lines, lines without '=', a '#' inside a name",
       "\tcontinuation before any entry\r\n#cid=2\r\n  #cid=3\r\n\t\t#cid=4\r\n"
       "cid#x=5\r\nno separator\r\n",
       {{"entries", "1"}, {"entry:cid#x", "5"}}},
      {"cid with a tab-'#' comment", "cid=42\t# company\r\n",
       {{"cid", "42"}, {"entries", "1"}, {"entry:cid", "42"}}},
      {"cid with a blank-'#' keeps it in the value", "cid=42 # company\r\n",
       {{"cid", "42"}, {"entries", "1"}, {"entry:cid", "42 # company"}}},
      {"continuation lines change only the entry",
       "docroot=/res/\r\n\tsecond  \r\n\t\r\n\tthird\r\n",
       {{"docroot", "/res/"},
        {"imageroot", "/res/images/"},
        {"entries", "1"},
        {"entry:docroot", "/res/\nsecond\n\nthird"}}},
      {"integers without leading digits read as 0", "maxdir=abc\r\ndeluser=12abc\r\n",
       {{"maxdir", "0"}, {"deluser", "12"}, {"entries", "2"}}},
      {"errlogfname of today becomes the log target", "errlogfname={dir}/err_{today}.log\n",
       {{"errlogfname", "{dir}/err_{today}.log"},
        {"logtarget", "{dir}/err_{today}.log"},
        {"entries", "1"}}},
      {"errlogfname of another day is cleared", "errlogfname={dir}/err_19990101.log\n",
       {{"entries", "1"}, {"entry:errlogfname", "{dir}/err_19990101.log"}}},
      {"directories end in a separator",
       "dbdirfile=/srv/file\r\ndbdirdata=/srv/data/\r\ndbdirmaildata=C:\\mail\\\r\n",
       {{"dbdirfile", "/srv/file/"},
        {"dbdirdata", "/srv/data/"},
        {"dbdirmaildata", "C:\\mail\\"},
        {"entries", "3"}}},
      {"an empty value keeps a directory and empties a text", "dbdirfile=\r\ndbs=\r\n",
       {{"dbs", ""}, {"entries", "2"}, {"entry:dbdirfile", ""}}},
      {"sqltrace 1 then 0 stays on", "sqltrace=1\r\nsqltrace=0\r\n",
       {{"sqltrace", "on"}, {"entries", "2"}}},
      {"sqltrace other than 1 stays off", "sqltrace=2\r\n", {{"entries", "1"}}},
      {"dbpooled in another letter case stays off", "dbpooled=True\r\n", {{"entries", "1"}}},
      {"dbpooled true", "dbpooled=true\r\n", {{"dbpooled", "on"}, {"entries", "1"}}},
      {"tracefname of today and timelog get the tick and the process id",
       "tracefname={dir}/trace_{today}.txt.old\r\ntimelog=time.txt\r\n",
       {{"tracefname", "~{dir}/trace_{today}.#{pid}.txt"},
        {"timelog", "~time.#{pid}.txt"},
        {"entries", "2"}}},
      {"tracefname of another day stores nothing", "tracefname=/t/trace_19990101.txt\r\n",
       {{"entries", "1"}}},
      {"the other keys, repeated names and unknown keys",
       "dbs=db1\r\ndbuser=u1\r\ndbname=n1\r\ndbpwd=p1\r\nlocklog=lock.log\r\ndbtimeout=30\r\n"
       "tempdelday=7\r\nretrycnt=2\r\nretrytim=4\r\nmaxdispcount=50\r\nmaxfetchcount=9\r\n"
       "cid=3\r\ncid=4\r\nCid=5\r\nother=x\r\n",
       {{"dbs", "db1"},
        {"dbuser", "u1"},
        {"dbname", "n1"},
        {"dbpwd", "p1"},
        {"locklog", "lock.log"},
        {"dbtimeout", "30"},
        {"tempdelday", "7"},
        {"retrycnt", "2"},
        {"retrytim", "4"},
        {"maxdispcount", "50"},
        {"maxfetchcount", "9"},
        {"cid", "4"},
        {"entries", "15"},
        {"entry:cid", "3|4"},
        {"entry:other", "x"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case: sqltrace, for one, stays on once set and would show up in the
    // following cases. The log target is reset for the same reason, as errlogfname changes it for
    // the whole process. From here on settings_ no longer points to the current object.
    DeleteSettings();
    LogSetTarget(nullptr, nullptr);
    ASSERT_EQ(CreateSettings(), rc::kOk);
    // Load gets the product directory and finds the file at data/app below it. The placeholders
    // are replaced first because the date and the temporary directory differ from run to run.
    dir_.Write("product/data/app", Expand(c.file, dir_.path()));
    ASSERT_EQ(CurrentSettings()->Load(ProductDir().c_str()), rc::kOk);

    std::map<std::string, std::string> expected = Defaults();
    // Adds "entry:" keys as well as overwriting defaults, so the loop below visits both kinds.
    for (const auto& [key, value] : c.changed) expected[key] = value;
    std::map<std::string, std::string> actual = Fields(*CurrentSettings());
    for (const auto& [key, value] : expected) {
      SCOPED_TRACE(key);
      const std::string want = Expand(value, dir_.path());
      // Six characters are cut off to turn "entry:cid" into "cid", which is looked up in the list
      // of entries. Other keys are looked up among the fields.
      const std::string got =
          key.rfind("entry:", 0) == 0 ? EntryValues(*CurrentSettings(), key.substr(6)) : actual[key];
      // The tick in trace and time log names cannot be known beforehand. For "timelog=time.txt"
      // the expected "~time.#{pid}.txt" accepts digits in the place of "#", but still requires
      // this process's id before ".txt".
      if (!want.empty() && want[0] == '~') {
        EXPECT_TRUE(MatchesWithNumbers(got, want.substr(1))) << got;
      } else {
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST_F(SettingsTest, WithoutASettingsFileTheDefaultsStay) {
  ASSERT_EQ(settings_->Load(ProductDir().c_str()), rc::kOk);
  std::map<std::string, std::string> expected = Defaults();
  // Expands the values in place, since the maps are then compared whole: a key missing on either
  // side fails too.
  for (auto& [key, value] : expected) value = Expand(value, dir_.path());
  EXPECT_EQ(Fields(*settings_), expected);
  char path[kLxPathSize];
  ASSERT_EQ(settings_->GetFileName(path), rc::kOk);
  // The path of the settings file is set although no file exists there.
  EXPECT_EQ(path, ProductDir() + "/data/app");
}

TEST_F(SettingsTest, AnUnreadableSettingsFileLeavesATraceLine) {
  // A directory in the place of the file exists but cannot be read as one, which gives EISDIR.
  // That is a failure, whereas a missing file is not.
  std::filesystem::create_directories(dir_.Path("product/data/app"));
  EXPECT_EQ(settings_->Load(ProductDir().c_str()), rc::kSettingsUnreadable);
  // The defaults, and the directories derived from the argument of Load, are in place even when
  // the load reports an error.
  EXPECT_EQ(settings_->Cid(), 1);
  EXPECT_EQ(settings_->DbDirData(), ProductDir() + "/data/");
  // The pending trace is stored as hex digits and has to be decoded before its text can be
  // compared. "#" stands for the source line in the trace, so edits to the traced code do not
  // break the test.
  const std::string trace = DecodeTraceText(settings_->PendingTrace());
  EXPECT_TRUE(MatchesWithNumbers(trace, "[CMSioObjApp:#] [" + ProductDir() + "] iret=[-10] errno[" +
                                             std::to_string(EISDIR) + "]\n"))
      << trace;
  settings_->ClearPendingTrace();
  EXPECT_STREQ(settings_->PendingTrace(), "");
}

TEST_F(SettingsTest, ThePasswordReachesNoTraceAndNoLog) {
  const std::string password = "Pw-S3cret";
  // The password stands between two other keys, so the load has to handle it like a normal entry
  // and go on after it.
  dir_.Write("product/data/app", Expand("errlogfname={dir}/err_{today}.log\r\ndbpwd=" + password +
                                            "\r\ndbuser=trvn\r\n",
                                        dir_.path()));
  // A directory named like the catalog makes the load below fail, which leaves text in the pending
  // trace.
  std::filesystem::create_directories(dir_.Path("product/local/ja_JP/com"));
  ASSERT_EQ(settings_->Load(ProductDir().c_str()), rc::kOk);
  ASSERT_EQ(settings_->DbPwd(), password);
  // What a run does after loading: a failing catalog, a settings trace, a log line.
  EXPECT_EQ(LoadCatalog("com"), rc::kCatalogUnreadable);
  SettingsTrace("[%s:%d] probe", "CMSioObjAppTest", __LINE__);
  // Goes to the log target that errlogfname has set; this creates the one file counted below.
  LogPrintf("probe\n");

  const std::string pending = settings_->PendingTrace();
  // Without any trace text the two searches below would prove nothing.
  EXPECT_NE(pending, "");
  EXPECT_EQ(pending.find(password), std::string::npos);
  // A search of the raw trace alone could miss the password, because the trace holds its text as
  // hex digits.
  EXPECT_EQ(DecodeTraceText(pending).find(password), std::string::npos);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    // The settings file itself must hold the password, so it is left out of the search.
    if (!entry.is_regular_file() || entry.path().filename() == "app") continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(password), std::string::npos) << entry.path();
  }
  EXPECT_EQ(files, 1);  // the errlogfname log
}

// A trace line is the hex form of its bytes and ends with a line feed. "a\r\nb5" becomes "61" and
// "6235": the carriage return is dropped and the line feed splits the text into two lines. Bytes
// outside ASCII, like ff, are encoded the same way.
TEST_F(SettingsTest, SettingsTraceEncodesAndCutsItsLines) {
  ASSERT_EQ(SettingsTrace("a\r\nb%d", 5), rc::kOk);
  ASSERT_EQ(SettingsTrace("%s", "\xff "), rc::kOk);
  EXPECT_STREQ(settings_->PendingTrace(), "61\n6235\nff20\n");
  settings_->ClearPendingTrace();

  // A message keeps at most 7,999 bytes: of 9,000 the rest is cut, and the line still gets its
  // end.
  const std::string longText(9000, 'x');
  ASSERT_EQ(SettingsTrace("%s", longText.c_str()), rc::kOk);
  EXPECT_EQ(DecodeTraceText(settings_->PendingTrace()), std::string(7999, 'x') + "\n");

  DeleteSettings();
  // Without a settings object there is no place to keep the text, so it is dropped and the caller
  // gets a code.
  EXPECT_EQ(SettingsTrace("lost"), rc::kSettingsNone);
}

TEST_F(SettingsTest, ProcessWideAccess) {
  ASSERT_EQ(CreateSettings(), rc::kOk);
  EXPECT_EQ(CurrentSettings(), settings_);  // an existing object is kept
  const char* name = nullptr;
  EXPECT_EQ(settings_->GetName(&name), rc::kOk);
  EXPECT_STREQ(name, "app");
  // Called on the object, this removes the process-wide object itself, so settings_ must not be
  // used after this line.
  settings_->DeleteSettings();
  EXPECT_EQ(CurrentSettings(), nullptr);
  DeleteSettings();  // nothing to delete
  EXPECT_EQ(CurrentSettings(), nullptr);
}

TEST_F(SettingsTest, CreateAndDeleteCatalog) {
  // The load comes first because the catalog's path is built from what it sets: the settings root,
  // "local/", the locale and the name "message".
  ASSERT_EQ(settings_->Load(ProductDir().c_str()), rc::kOk);
  ASSERT_EQ(settings_->CreateCatalog(), rc::kOk);
  ASSERT_NE(settings_->Catalog(), nullptr);
  char path[kLxPathSize];
  ASSERT_EQ(settings_->Catalog()->GetFileName(path), rc::kOk);
  EXPECT_EQ(path, ProductDir() + "/local/ja_JP/message");
  settings_->DeleteCatalog();
  // Deleting also clears the pointer, so later code can tell that there is no catalog.
  EXPECT_EQ(settings_->Catalog(), nullptr);
}

// A file object with a directory of the test's choice.
class FileObject : public CMSioObj {
 public:
  // Sets the protected directory that a plain CMSioObj takes from the settings. EXPECT is used
  // because a constructor cannot contain the ASSERT macros, which return from the function.
  explicit FileObject(const char* dir) { EXPECT_EQ(dir_.Set(dir), rc::kOk); }
};

TEST_F(SettingsTest, FileObjectPaths) {
  struct Case {
    const char* dir;
    std::string name;
    Result code;
    const char* path;
  };
  // The path is the directory, a separator when the directory is not empty and lacks one, and the
  // name. An empty name means there is no path. A name of kLxPathSize characters leaves no room
  // for the terminator, so it is refused.
  const Case kCases[] = {
      {"/a", "", rc::kSettingsNone, ""},
      {"/a", "n", rc::kOk, "/a/n"},
      {"/a/", "n", rc::kOk, "/a/n"},
      {"", "n", rc::kOk, "n"},
      {"/a", std::string(kLxPathSize, 'n'), rc::kObjListBadArgument, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name.substr(0, 8));
    FileObject object(c.dir);
    ASSERT_EQ(object.SetName(c.name.c_str()), rc::kOk);
    const char* name = nullptr;
    EXPECT_EQ(object.GetName(&name), c.name.empty() ? rc::kSettingsNone : rc::kOk);
    char path[kLxPathSize] = "stale";
    EXPECT_EQ(object.GetFileName(path), c.code);
    // The buffer is compared just after a success; its contents after a failure are not laid down
    // here.
    if (c.code == rc::kOk) {
      EXPECT_STREQ(path, c.path);
    }
  }
  // A plain file object lies in the data directory of the settings.
  ASSERT_EQ(settings_->Load(ProductDir().c_str()), rc::kOk);
  // Constructed after Load on purpose: its directory comes from the current settings.
  CMSioObj object;
  EXPECT_EQ(object.GetDir(), ProductDir() + "/data/");
}

}  // namespace
