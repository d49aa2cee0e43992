// ConvDBEntryRestoreThumb: the record handler of the thumbnail removal - derives from a row the
// path of one thumbnail in the company file directory and deletes that file.
#pragma once

#include <initializer_list>

#include "db/ConvDBEntry.h"
#include "foundation/LxString.h"
#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"

// The subclasses name the columns and build the path; every message shows the handler's key
// columns (" [key=value]" in key order) in front. Nothing is written to the database.
class ConvDBEntryRestoreThumb : public ConvDBEntry {
 public:
  // A handler on app and conn (neither owned) with the key "dispname".
  ConvDBEntryRestoreThumb(ConvApp* app, CqDBConnection* conn);

  // Takes the key values from record (no statement is built), builds the thumbnail's path
  // and deletes the file. table is ignored. Returns 0 (also when there is no thumbnail); 1
  // when the row was skipped or the file could not be deleted but the restore may go on
  // (warning reported); or a string's code or kThumbDeleteStopped (reported).
  [[nodiscard]] Result WriteRecord(const char* table, const ConvDBRecord& record) override;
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
  // Deletes the file path. Returns 0 when it is gone or was not there; 1 when the deletion
  // failed with an error that lets the restore go on (warning with path and the error text in
  // the main log), or when path is reached through a link out of the company file directory
  // (warning, nothing deleted); otherwise kThumbDeleteStopped (error in the main log).
  [[nodiscard]] virtual Result RemoveThumb(const char* path);

 protected:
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
  // The company file directory, worked out at the first call.
  const char* CompanyPath();

  LxString companyPath_;            // the company file directory, worked out at its first use
  platform::Directory companyDir_;  // the company file directory, opened at the first removal
};
