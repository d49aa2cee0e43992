// ConvProgressText: the progress texts of a run - the installed text set, the item's summary, and the lines of a long entry.
#pragma once

#include <string>

#include "foundation/LxString.h"
#include "foundation/LxTexts.h"

class ConvProgressText {
 public:
  ConvProgressText() { Install(kProgressTextsDefault); }

  // Installs a set of progress texts (the set must outlive this object).
  void Install(const ProgressTexts& set);
  // The UTF-8 text of progress kind (ConvApp::kPrepareStart ...) with the numbers a and b,
  // the display prefix shown and the item's caption (malloc'ed; null when it cannot be
  // converted). A kWorkEndCount text also becomes the item's summary, which its kItemEnd
  // text then is.
  char* Text(const char* shown, int kind, int a, int b, const char* caption);
  // Forgets the item's summary (a new item starts).
  void ClearSummary() { summary_.Clear(); }
  // The text of kind as the set holds it ("" for none).
  const char* KindText(int kind) const;
  // The UTF-8 progress line of an entry shown with prefix: its files so far while it has
  // shown no records (total < 0), otherwise its records (total, done) and the files.
  static std::string EntryLine(const char* prefix, int total, int done, long long files);

 private:
  const char* const* byKind_ = nullptr;  // progress texts by kind (index = kind)
  const char* summaryFormat_ = "";       // item summary template
  const char* endFormat_ = "";           // item end template
  LxString summary_;                     // summary text of the current item
};
