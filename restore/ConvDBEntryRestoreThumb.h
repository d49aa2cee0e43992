// ConvDBEntryRestoreThumb: the record handler of the thumbnail removal - derives from a row the
// path of one thumbnail in the company file directory and deletes that file, a batch of rows at
// a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "db/ConvDBEntry.h"
#include "foundation/LxRemoveBatch.h"
#include "foundation/LxString.h"
#include "foundation/ResultCodes.h"
#include "framework/ConvApp.h"
#include "platform/FileSystem.h"

// The subclasses name the columns and build the path; every message shows the handler's key
// columns (" [key=value]" in key order) in front. Nothing is written to the database.
class ConvDBEntryRestoreThumb : public ConvDBEntry {
 public:
  // A handler on app and conn (neither owned) with the key "dispname".
  ConvDBEntryRestoreThumb(ConvApp* app, CqDBConnection* conn);

  // Takes the key values from record (no statement is built), builds the thumbnail's path
  // and queues the file's deletion; RemoveQueued deletes it. table is ignored. Returns 0; 1
  // when the row was skipped (warning reported); or a string's code (reported).
  [[nodiscard]] Result WriteRecord(const char* table, const ConvDBRecord& record) override;
  // True when so many deletions are queued that RemoveQueued should run now.
  bool RemovalsDue() const { return batch_.Size() >= LxRemoveBatch::kCapacity; }
  // Reports, in the order of their rows and with each row's key values in front, every file of
  // the batch of deletions in flight that could not be deleted, then sends the queued deletions
  // off as the next batch; with all, also waits for that batch and reports it. failedRows
  // receives the number of rows reported. Returns 0 when the restore may go on, else
  // kThumbDeleteStopped (reported; nothing is reported after it and nothing more deleted).
  [[nodiscard]] Result RemoveQueued(int32_t& failedRows, bool all);
  // Sets path to the thumbnail path of record. Returns 0; 1 when a value of the row cannot be
  // part of a path (a warning names it; path is then not usable); or a string's code.
  [[nodiscard]] virtual Result BuildThumbPath(const ConvDBRecord& record, LxString& path) = 0;
  // Appends the thumbnail name of fileName to path: "_thum" goes before the last "." unless
  // that is the first character, otherwise at the end (a.jpg gives a_thum.jpg, readme gives
  // readme_thum, .png gives .png_thum); the name is cut at 2,047 bytes. 0 or the string's code.
  [[nodiscard]] virtual Result AppendThumbName(const char* fileName, LxString& path);
  // Sets path to the company file directory (worked out once for the handler): 0 or the
  // string's code.
  [[nodiscard]] Result StartThumbPath(LxString& path);

 protected:
  ConvApp* const context_;  // app as the context: the paths, and the errors that let a run go on

  // One value of a row that becomes a path component, with the column it came from.
  struct PathValue {
    const char* column;
    const char* value;
  };

  // The value of the record's column name (ASCII case ignored, the last of that name), or ""
  // when there is none or it is null.
  static const char* ColumnText(const ConvDBRecord& record, const char* name);
  // 0 when every value can stand as one path component; otherwise 1, with a warning in the
  // main log naming the first value that cannot.
  [[nodiscard]] Result CheckPathValues(std::initializer_list<PathValue> values);
  // 1, with the warning in the main log that column's value cannot be part of a path.
  [[nodiscard]] Result SkipUnsafeValue(const char* column, const char* value);

 private:
  // A queued deletion: the full path that messages show and the row's key values.
  struct Queued {
    std::string path;
    std::map<std::string, std::string> keys;
  };

  // The company file directory, worked out at the first call.
  const char* CompanyPath();
  // Reports the outcome error (an errno, 0 when deleted) of deleting path: 0 when it is gone or
  // was not there; 1 when the deletion failed with an error that lets the restore go on
  // (warning with path and the error text in the main log), or when path is reached through a
  // link (warning, nothing deleted); otherwise kThumbDeleteStopped (error in the main log).
  [[nodiscard]] Result ReportRemoval(const char* path, int error);

  LxString companyPath_;            // the company file directory, worked out at its first use
  platform::Directory companyDir_;  // the company file directory, opened at the first removal
  // Reports the outcome of each deletion of items (error(i) gives the i-th errno, 0 when
  // deleted), counting the failed ones into failedRows: 0, or kThumbDeleteStopped at the first
  // one that stops the restore.
  template <typename ErrorOf>
  [[nodiscard]] Result ReportBatch(const std::vector<Queued>& items, ErrorOf error, int32_t& failedRows);
  // Reports the batch in flight, if any, and forgets it: as ReportBatch.
  [[nodiscard]] Result FinishBatch(int32_t& failedRows);

  LxRemoveBatch batch_;          // the deletions, as paths beneath companyDir_
  std::vector<Queued> queued_;   // what messages show of each gathered deletion, in order
  std::vector<Queued> flying_;   // the same of the batch in flight
};
