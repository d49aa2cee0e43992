// ConvExEntRestoreCleanPBookMark: the restore entry that clears personal bookmarks.
#pragma once

#include "foundation/ResultCodes.h"
#include "framework/ConvExEnt.h"

// The restore entry that clears the personal bookmark directories of the users that its SQL file
// lists, before the image restore brings back the saved ones.
//
// The record-driven run of ConvExEnt on the SQL file "TMPR_BOOKMARK" (column SID_USER); its
// writer is not used. When the image backup directory does not exist nothing is deleted: the
// image restore that follows could not bring the bookmarks back (it warns about the missing
// backup).
class ConvExEntRestoreCleanPBookMark : public ConvExEnt {
 public:
  // The entry "TMPR_BOOKMARK" on the context app.
  explicit ConvExEntRestoreCleanPBookMark(ConvApp* app);

  // 0 without touching anything when the image backup directory is missing; otherwise the
  // record-driven run: 0, kStepFailed when the SQL file or the rows cannot be read, or the
  // code that ended the row loop (all reported).
  [[nodiscard]] Result Run() override;
  // Deletes the user's directory "user/" + bucket/id/ + "portal/bookmark" below the company
  // file directory. A deletion failure is a warning naming the user and the path; so is a
  // SID_USER that cannot be a path part, and a path reached through a link out of the company
  // file directory (nothing deleted). Returns 0, or the string's code
  // when the path cannot be built (reported).
  [[nodiscard]] Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) override;
};
