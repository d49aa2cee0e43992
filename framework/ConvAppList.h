// ConvAppList: the name-value list of a file that the context owns (the status file, the result file), with the list operations the context needs beyond LxioObjList.
#pragma once

#include "foundation/LxioObjList.h"

class ConvAppList : public LxioObjList {
 public:
  ConvAppList() = default;

  // Number of entries.
  int Count() const;
  // Name and value of the last entry (the list keeps both): 0, or kListNoPair when the list
  // is empty (*name and *value null).
  [[nodiscard]] Result Last(const char** name, const char** value) const;
  // Removes the last entry: 0, or kListNoPair when the list is empty.
  [[nodiscard]] Result RemoveLast();
  // Sets every entry named name to value or, when there is none, inserts (name, value) just
  // before the last entry (as the only one in an empty list): 0, kObjListBadArgument (null
  // name), or the list's negative code (the list then as it was).
  [[nodiscard]] Result PutBeforeLast(const char* name, const char* value);
  // Removes every entry; the file path stays.
  void Clear();
};
