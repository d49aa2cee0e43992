// CMSioObjApp: the product settings object, the process-wide settings access and the settings trace.
#include "framework/CMSioObjApp.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LxFileIO.h"
#include "foundation/LxUtil.h"
#include "framework/CMSioObjLocalize.h"
#include "framework/CMSioObjMsg.h"
#include "platform/Process.h"

namespace {

// Keeps one settings object behind g_settings for the whole process. CreateSettings fills it with
// defaults, then Load derives the directories and reads the settings file into the same object,
// where Add keeps an entry and SetKey copies a known key into its field. Failures on that path go
// through SettingsTrace into the object's own pending text, so they are lost when no settings
// object exists.
constexpr const char* kSource = "CMSioObjApp";
// A settings trace message holds at most 7,999 bytes.
constexpr int kTraceMessageSize = 8000;

CMSioObjApp* g_settings = nullptr;

// out = a followed by b: 0 or kStringNoMemory.
Result SetJoined(LxString& out, const char* a, const char* b) {
  Result r = out.Set(a);
  return r == rc::kOk ? out.Append(b) : r;
}

// A directory value: stored with a "/" added unless it ends in "/" or "\"; an empty value
// changes nothing.
Result SetDirectory(LxString& field, const char* value) {
  // An empty dbdirfile in the settings file thus leaves the directory that Load derived.
  return value[0] == '\0' ? rc::kOk : SetJoined(field, value, SeparatorAfter(value));
}

// The value up to its first ".txt", made unique to this run with the millisecond tick and the
// process id: "<value>.<tick><pid>.txt". 0 or kStringNoMemory.
Result SetStampedName(LxString& field, const char* value) {
  // With tick 5000 and process id 42, "/log/time.txt" becomes "/log/time.500042.txt"; a value
  // without ".txt" is used whole as the base.
  const char* extension = strstr(value, ".txt");
  LxString base;
  Result r = base.SetN(value, extension != nullptr ? static_cast<size_t>(extension - value)
                                                   : strlen(value));
  if (r != rc::kOk) return r;
  field.Format("%s.%u%d.txt", base.Text(), static_cast<unsigned>(NowMillis()),
               platform::CurrentProcessId());
  // The format alone contributes dots, digits and "txt", so an empty field can only mean that the
  // text was not stored.
  return field.IsEmpty() ? rc::kStringNoMemory : rc::kOk;
}

}  // namespace

CMSioObjApp::CMSioObjApp() = default;

// Defined here because the header only forward-declares the two catalog classes, and unique_ptr
// needs their full types to delete them. The comparison keeps the destruction of a different
// object from clearing the current one.
CMSioObjApp::~CMSioObjApp() {
  if (g_settings == this) g_settings = nullptr;
}

// Covers only the texts; numbers and flags get their defaults from the member initializers. The
// name "app" is what makes Load read "data/app".
Result CMSioObjApp::SetDefaults() {
  struct Default {
    LxString CMSioObjApp::*field;
    const char* text;
  };
  static const Default kDefaults[] = {
      {&CMSioObjApp::name_, "app"},
      {&CMSioObjApp::docRoot_, "/trvnres/"},
      {&CMSioObjApp::imageRoot_, "/trvnres/images/"},
      {&CMSioObjApp::secondResourceRoot_, "/trvnspres/"},
      {&CMSioObjApp::dbs_, "localhost"},
      {&CMSioObjApp::dbUser_, "trvn"},
      {&CMSioObjApp::dbName_, "trvndb"},
      {&CMSioObjApp::locale_, "ja_JP"},
  };
  for (const Default& entry : kDefaults) {
    Result r = (this->*entry.field).Set(entry.text);
    if (r != rc::kOk) return r;
  }
  return rc::kOk;
}

Result CMSioObjApp::Add(const char* name, const char* value, char* section) {
  if (name == nullptr) {
    SettingsTrace("[%s:%d] ret=[%d] errno=[%d]", kSource, __LINE__, -1, errno);
    return rc::kSettingsEntryFailed;
  }
  Result r = CMSioObj::Add(name, value, section);
  if (r != rc::kOk) {
    SettingsTrace("[%s:%d] ret=[%d] errno=[%d]", kSource, __LINE__, r, errno);
    return rc::kSettingsEntryFailed;
  }
  // SetKey reads the value without a null test, so a null becomes "" here.
  return SetKey(name, value != nullptr ? value : "");
}

// Names are compared exactly, including case. An unknown key returns 0, so it stays a plain entry
// and does not stop the reading.
Result CMSioObjApp::SetKey(const char* name, const char* value) {
  struct IntegerKey {
    const char* name;
    int CMSioObjApp::*field;
  };
  static const IntegerKey kIntegerKeys[] = {
      {"dbtimeout", &CMSioObjApp::dbTimeout_},   {"tempdelday", &CMSioObjApp::tempDelDay_},
      {"retrycnt", &CMSioObjApp::retryCnt_},     {"retrytim", &CMSioObjApp::retryTim_},
      {"cid", &CMSioObjApp::cid_},               {"maxdir", &CMSioObjApp::maxDir_},
      {"maxdispcount", &CMSioObjApp::maxDispCount_}, {"deluser", &CMSioObjApp::delUser_},
      {"maxfetchcount", &CMSioObjApp::maxFetchCount_},
  };
  struct TextKey {
    const char* name;
    LxString CMSioObjApp::*field;
    bool directory;
  };
  static const TextKey kTextKeys[] = {
      {"locklog", &CMSioObjApp::lockLog_, false},
      {"dbs", &CMSioObjApp::dbs_, false},
      {"dbuser", &CMSioObjApp::dbUser_, false},
      {"dbpwd", &CMSioObjApp::dbPwd_, false},
      {"dbname", &CMSioObjApp::dbName_, false},
      {"dbdirdata", &CMSioObjApp::dbDirData_, true},
      {"dbdirfile", &CMSioObjApp::dbDirFile_, true},
      {"dbdirmaildata", &CMSioObjApp::dbDirMailData_, true},
  };
  for (const IntegerKey& key : kIntegerKeys) {
    if (strcmp(name, key.name) == 0) {
      // Text without leading digits gives 0 and replaces the default: an empty maxdir turns 1000
      // into 0, which means no bucket directories.
      this->*key.field = atoi(value);
      return rc::kOk;
    }
  }
  for (const TextKey& key : kTextKeys) {
    if (strcmp(name, key.name) == 0) {
      LxString& field = this->*key.field;
      return key.directory ? SetDirectory(field, value) : field.Set(value);
    }
  }
  if (strcmp(name, "errlogfname") == 0) {
    // Only a log name of today's date is taken, so that an old setting writes no log.
    if (!HoldsTodaysDate(value)) {
      errLogFName_.Clear();
      return rc::kOk;
    }
    Result r = errLogFName_.Set(value);
    // Takes effect at once, while the rest of the settings file may still be unread.
    if (r == rc::kOk) LogSetTarget(errLogFName_.Text(), nullptr);
    return r;
  }
  if (strcmp(name, "tracefname") == 0) {
    // Unlike errlogfname, a name without today's date leaves the field as it was.
    return HoldsTodaysDate(value) ? SetStampedName(traceFName_, value) : rc::kOk;
  }
  if (strcmp(name, "timelog") == 0) return SetStampedName(timeLog_, value);
  if (strcmp(name, "docroot") == 0) {
    Result r = docRoot_.Set(value);
    // No separator is added, so the value has to bring its own: "/x/" gives "/x/images/".
    return r == rc::kOk ? SetJoined(imageRoot_, value, "images/") : r;
  }
  if (strcmp(name, "sqltrace") == 0) {
    if (atoi(value) == 1) sqlTrace_ = true;
    return rc::kOk;
  }
  if (strcmp(name, "dbpooled") == 0) {
    if (strcmp(value, "true") == 0) dbPooled_ = true;
    return rc::kOk;
  }
  return rc::kOk;
}

// Answers from dbDirData_, not the inherited dir_, so the path of the settings file follows the
// current dbdirdata.
const char* CMSioObjApp::GetDir() const { return dbDirData_.Text(); }

// The "::" selects the free function; without it this method would call itself.
void CMSioObjApp::DeleteSettings() { ::DeleteSettings(); }

Result CMSioObjApp::CreateCatalog() {
  std::unique_ptr<CMSioObjMsg> catalog = CMSioObjMsg::Create();
  if (catalog == nullptr) return rc::kSettingsEntryFailed;
  // Replaced only after the new catalog is complete. Its directory was fixed at creation from the
  // settings root, so Load has to come first.
  catalog_ = std::move(catalog);
  return rc::kOk;
}

void CMSioObjApp::DeleteCatalog() { catalog_.reset(); }

Result CMSioObjApp::Load(const char* settingsDir) {
  if (settingsDir == nullptr) return rc::kSettingsNone;
  Result r = SetJoined(settingsRoot_, settingsDir, "/");
  const char* root = settingsRoot_.Text();
  if (r == rc::kOk) r = SetJoined(dbDirData_, root, "data/");
  if (r == rc::kOk) r = SetJoined(dbDirFile_, root, "file/");
  if (r == rc::kOk) r = SetJoined(pageDir_, root, "page/");
  if (r == rc::kOk) r = SetJoined(dbDirMailData_, root, "wmldata/");
  if (r != rc::kOk) return r;

  // The file's own dbdirdata may name another folder: the path read is kept as it is now.
  char path[kLxPathSize] = {};
  (void)GetFileName(path);
  if ((r = readPath_.Set(path)) != rc::kOk) return r;
  LxFileIO io;
  io.noLock = true;
  r = io.Read(this, false);
  fileFound_ = r != rc::kFileIoNotFound;
  if (r == rc::kOk || r == rc::kFileIoNotFound) return rc::kOk;
  SettingsTrace("[%s:%d] [%s] iret=[%d] errno[%d]", kSource, __LINE__, settingsDir, r, errno);
  return rc::kSettingsUnreadable;
}

CMSioObjLocalize* CMSioObjApp::Localize(bool create) {
  // A failed creation leaves the pointer null, so the next call with create set tries again.
  if (localize_ == nullptr && create) localize_ = CMSioObjLocalize::Create();
  return localize_.get();
}

Result CMSioObjApp::AppendPendingTrace(const char* text) {
  // Built apart first, so that a failure never leaves half a line in the pending text.
  LxString line;
  Result r = AppendTraceEncoded(line, text);
  if (r == rc::kOk) r = line.Append("\n");
  return r == rc::kOk ? pendingTrace_.Append(line.Text()) : r;
}

CMSioObjApp* CurrentSettings() { return g_settings; }

Result CreateSettings() {
  if (g_settings != nullptr) return rc::kOk;
  CMSioObjApp* settings = new (std::nothrow) CMSioObjApp;
  if (settings == nullptr || settings->SetDefaults() != rc::kOk) {
    delete settings;
    return rc::kNoMemory;
  }
  // Published only once the defaults are stored, so CurrentSettings never answers a half-filled
  // object.
  g_settings = settings;
  return rc::kOk;
}

void DeleteSettings() {
  CMSioObjApp* settings = g_settings;
  // Cleared before the delete, so code running during destruction finds no settings instead of a
  // dying object.
  g_settings = nullptr;
  delete settings;
}

Result SettingsTrace(const char* format, ...) {
  CMSioObjApp* settings = g_settings;
  if (settings == nullptr) return rc::kSettingsNone;
  char message[kTraceMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  return settings->AppendPendingTrace(message);
}

Result AppendTraceEncoded(LxString& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  if (text == nullptr) return rc::kOk;
  // Room for the worst case, two digits for every byte plus the terminator.
  char* encoded = static_cast<char*>(malloc(2 * strlen(text) + 1));
  if (encoded == nullptr) return rc::kStringNoMemory;
  char* at = encoded;
  // Read as unsigned so that bytes from 0x80 up give table indexes of 0 to 15. "A" followed by a
  // line feed becomes "41" and the line feed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '\n') {
      *at++ = '\n';
    } else if (*p != '\r') {
      *at++ = kHex[*p >> 4];
      *at++ = kHex[*p & 0x0f];
    }
  }
  *at = '\0';
  Result r = out.Append(encoded);
  free(encoded);
  return r;
}
