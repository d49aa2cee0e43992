// ConvDBEntryRestoreThumb: the record handler that deletes one row's thumbnail.
#pragma once

#include <initializer_list>

#include "db/ConvDBEntry.h"
#include "foundation/LxOrderedTasks.h"
#include "foundation/LxString.h"
#include "foundation/ResultCodes.h"
#include "framework/ConvApp.h"
#include "platform/FileSystem.h"

// The record handler of the thumbnail removal - derives from a row the path of one thumbnail in the
// company file directory and deletes that file, here or as a task that runs beside the next rows'
// deletions.
//
// The subclasses name the columns and build the path; every message shows the handler's key
// columns (" [key=value]" in key order) in front. Nothing is written to the database.
class ConvDBEntryRestoreThumb : public ConvDBEntry {
 public:
  // A handler on app and conn (neither owned) with the key "dispname".
  ConvDBEntryRestoreThumb(ConvApp* app, CqDBConnection* conn);

  // Builds the thumbnail's path of record and deletes the file; every message shows the row's
  // key values. table is ignored. Returns 0 (also when there was no file); 1 when the row was
  // skipped or the deletion failed in a way that lets the restore go on (warning reported);
  // kThumbDeleteStopped when it failed otherwise (error reported); or a string's code
  // (reported).
  [[nodiscard]] Result WriteRecord(const char* table, const ConvDBRecord& record) override;
  // WriteRecord of a copy of record as a task that may run on another thread beside the
  // handler and the other rows' tasks. Null when the company file directory cannot be opened:
  // WriteRecord then reports the row.
  [[nodiscard]] LxOrderedTasks::Task RemovalTask(const ConvDBRecord& record);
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
  // 0 when every value of record can stand as one path component; otherwise 1, with a warning
  // in the main log naming the first value that cannot.
  [[nodiscard]] Result CheckPathValues(const ConvDBRecord& record, std::initializer_list<PathValue> values);
  // 1, with the warning in the main log that column's value of record cannot be part of a path.
  [[nodiscard]] Result SkipUnsafeValue(const ConvDBRecord& record, const char* column, const char* value);

 private:
  // The company file directory, worked out at the first call.
  const char* CompanyPath();
  // Reports the outcome error (an errno, 0 when deleted) of deleting the thumbnail path of
  // record, with the row's key values in front: 0 when it is gone or was not there; 1 when the
  // deletion failed with an error that lets the restore go on (warning with the path and the
  // error text in the main log), or when the path is reached through a link (warning, nothing
  // deleted); otherwise kThumbDeleteStopped (error in the main log).
  [[nodiscard]] Result ReportRemoval(const ConvDBRecord& record, const char* path, int error);

  LxString companyPath_;            // the company file directory, worked out at its first use
  platform::Directory companyDir_;  // the company file directory, opened at the first removal
};
