// ConvExEntRestoreCleanFile: the restore entry that removes the clean lists' directories.
#pragma once

#include "foundation/ResultCodes.h"
#include "framework/ConvExEnt.h"

class ConvAppUpd;

// The restore entry that removes from the company file directory the directories that the
// installation's clean lists name, and the "menu" directory.
//
// Each clean list (conv/doc_clean, conv/flow_clean below the tool base, read with their ".lk"
// lock files) names in its entries "dir" paths relative to the company file directory. A
// deletion that fails is a warning; so is an entry that would lead outside the company file
// directory (absolute, or with a "." or ".." part), which is skipped. What was deleted stays
// deleted.
class ConvExEntRestoreCleanFile : public ConvExEnt {
 public:
  // An entry without a name on the update context app.
  explicit ConvExEntRestoreCleanFile(ConvAppUpd* app);

  // CleanListed("doc_clean"), CleanListed("flow_clean"), then CleanMenu (no SQL file is
  // read). Returns 0 or the first failing code (reported; the later steps do not run).
  [[nodiscard]] Result Run() override;
  // Deletes the directory (or file) of every non-empty "dir" entry of the clean list
  // listName, in file order. A missing list or lock file deletes nothing. Returns 0,
  // FindResult's code when the list cannot be read, or a string's code (reported).
  [[nodiscard]] virtual Result CleanListed(const char* listName);
  // Deletes the directory "menu" of the company file directory when it exists. Returns 0.
  [[nodiscard]] virtual Result CleanMenu();

 private:
  // Deletes relative below the company file directory; a failure is a warning with errno
  // naming the path, and so is a link on the way to it (nothing deleted).
  void DeleteWithWarning(const char* relative);

  ConvAppUpd* const updApp;  // the same context as app
};
