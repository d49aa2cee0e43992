// LxioObjList: a name-value list together with the path of the file it mirrors.
#pragma once

#include <memory>

#include "foundation/LxNVList.h"
#include "foundation/LxioObj.h"

// A name-value list together with the path of the file it mirrors; what the file reader fills and
// the file writer writes, and the base of the settings and catalog objects.
class LxioObjList : public LxioObj {
 public:
  LxioObjList() = default;

  // Deletes the list.
  ~LxioObjList() override;
  // Copies the file path into buffer (kLxPathSize bytes): 0, kObjListNoFileName when none is
  // set (buffer then empty), kObjListBadArgument for a null buffer.
  [[nodiscard]] Result GetFileName(char* buffer) const override;
  // Appends (name, copy of value as a text), creating the list on first use; section is not
  // used: 0, kObjListBadArgument (null name), kObjListNoMemory, or the list's own code.
  [[nodiscard]] Result Add(const char* name, const char* value, char* section) override;
  // The name and value at index; section is not used: 0, or kObjListNoItem when there is no
  // list or no pair there (*name and *value null).
  [[nodiscard]] Result GetAt(int index, const char** name, const char** value,
                             char* section) const override;
  // Replaces the value of the last pair by that value followed by text: 0, kListNoPair when
  // there is no pair, kObjListNoMemory when memory runs out or the last value is null (the
  // value stays as it was).
  [[nodiscard]] Result AppendToLast(const char* text) override;
  // Sets the file path to directory + "/" + name (no second "/" when directory ends with
  // one), or to name when directory is null or empty: 0, or kObjListBadArgument for a null
  // name or a path of kLxPathSize bytes or more (the old path stays).
  [[nodiscard]] virtual Result SetFileName(const char* name, const char* directory);
  // Every value of the pairs named name (byte for byte), in order, in a new C-heap array in
  // *values that the caller frees: the count, 0 when there is none (*values null, nothing
  // allocated), kObjListBadArgument for a null name or values, kObjListNoMemory.
  [[nodiscard]] virtual int FindAll(const char* name, const char*** values) const;

  // Sets every pair named name to value (a text), or appends (name, value) when there is
  // none: 0, kObjListBadArgument (null name), or the negative code of the list.
  [[nodiscard]] Result Put(const char* name, const char* value);

 protected:
  std::unique_ptr<LxNVList> list_;  // created by the first Add; clearing means resetting it
  char fileName_[kLxPathSize] = {};
};
