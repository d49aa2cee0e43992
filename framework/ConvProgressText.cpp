// ConvProgressText: the progress texts of a run.
#include "framework/ConvProgressText.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/LxSjis.h"
#include "framework/ConvApp.h"

void ConvProgressText::Install(const ProgressTexts& set) {
  byKind_ = set.byKind;
  summaryFormat_ = set.summaryFormat;
  endFormat_ = set.endFormat;
}

const char* ConvProgressText::KindText(int kind) const {
  return byKind_ != nullptr && kind >= 1 && kind < kProgressKinds ? byKind_[kind] : "";
}

char* ConvProgressText::Text(const char* shown, int kind, int a, int b, const char* caption) {
  if (kind == ConvApp::kWorkEndCount) summary_.Format(summaryFormat_, caption, shown, a, a - b, b);
  const char* kindText = KindText(kind);
  char head[ConvApp::kPrefixSize + 1] = {};
  if (shown[0] != '\0') snprintf(head, sizeof head, "%s ", shown);
  char body[1024] = {};
  char text[1024] = {};
  switch (kind) {
    case ConvApp::kWorkProgress:
      snprintf(body, sizeof body, kindText, a, b);
      snprintf(text, sizeof text, "%s%s", head, body);
      break;
    case ConvApp::kWorkEndCount:
      snprintf(body, sizeof body, kindText, a, a - b, b);
      snprintf(text, sizeof text, "%s%s", head, body);
      break;
    case ConvApp::kItemPrepareStart:
    case ConvApp::kItemPrepareEnd:
    case ConvApp::kItemStart:
      snprintf(text, sizeof text, "%s%s", caption, kindText);
      break;
    case ConvApp::kItemEnd:
      if (!summary_.IsEmpty()) {
        snprintf(text, sizeof text, "%s", summary_.Text());
      } else {
        snprintf(text, sizeof text, endFormat_, caption);
      }
      break;
    default:
      snprintf(text, sizeof text, "%s%s", head, kindText);
      break;
  }
  return SjisToUtf8(text);
}

std::string ConvProgressText::EntryLine(const char* prefix, int total, int done, long long files) {
  char text[ConvApp::kPrefixSize + 256] = {};
  if (total < 0) {
    snprintf(text, sizeof text, kTextProgressFiles, prefix, files);
  } else if (files == 0) {
    snprintf(text, sizeof text, kTextProgressRecords, prefix, total, done);
  } else {
    snprintf(text, sizeof text, kTextProgressRecordsFiles, prefix, total, done, files);
  }
  char* utf8 = SjisToUtf8(text);
  std::string line = utf8 != nullptr ? utf8 : "";
  free(utf8);
  return line;
}
