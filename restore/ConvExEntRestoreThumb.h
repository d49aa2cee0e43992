// ConvExEntRestoreThumb: the record-driven run of the thumbnail removal entries.
#pragma once

#include "framework/ConvExEnt.h"

class ConvDBEntryRestoreThumb;

// One row of the table of thumbnail removals: the SQL file that selects the rows and the
// handler that finds each row's thumbnail.
struct ThumbRemoval {
  const char* entryName;
  // A new handler on the context and the connection, or null when out of memory.
  ConvDBEntry* (*newHandler)(ConvApp* app, CqDBConnection* conn);
};
extern const ThumbRemoval kThumbRemovalCab;   // "TTPR_ATTACH_CAB": cabinet attachments
extern const ThumbRemoval kThumbRemovalChat;  // "TT_ATTACH_CHAT_CONT": short-message attachments
extern const ThumbRemoval kThumbRemovalUser;  // "TM_ATTACH_USER": user profile images

// The record-driven run of the thumbnail removal entries. Each row's deletion is a record task, so
// the deletions run side by side on helper threads (each is a few system calls that mostly wait in
// the file system) while their failures are reported and counted in the order of the rows.
class ConvExEntRestoreThumb : public ConvExEnt {
 public:
  // The removal of row on the context app; no transaction.
  ConvExEntRestoreThumb(ConvApp* app, const ThumbRemoval& row);

  // A new handler of the row's kind on the context and dstConn, or null when out of memory.
  ConvDBEntry* NewWriter() override;

  // Keeps the handler, whose RemovalTask makes the record tasks: the base's code.
  [[nodiscard]] Result SetupWriter(ConvDBEntry* writer) override;
  // The handler's RemovalTask for the row: null for a row that ProcessRecord handles.
  [[nodiscard]] LxOrderedTasks::Task RecordTask(const ConvDBRecord& record) override;

 private:
  const ThumbRemoval& row_;                     // what this entry removes
  ConvDBEntryRestoreThumb* handler_ = nullptr;  // the writer of the record loop
};
