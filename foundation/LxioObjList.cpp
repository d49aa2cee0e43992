// LxioObjList: a name-value list bound to the path of its file.
#include "foundation/LxioObjList.h"

#include <cstdlib>
#include <cstring>
#include <new>

LxioObjList::~LxioObjList() = default;

Result LxioObjList::GetFileName(char* buffer) const {
  if (buffer == nullptr) return rc::kObjListBadArgument;
  // Copies the whole array, not just the text, so buffer must really hold kLxPathSize bytes; with
  // no path set it still receives an empty text.
  memcpy(buffer, fileName_, sizeof fileName_);
  return fileName_[0] == '\0' ? rc::kObjListNoFileName : rc::kOk;
}

Result LxioObjList::Add(const char* name, const char* value, char*) {
  if (name == nullptr) return rc::kObjListBadArgument;
  if (list_ == nullptr) {
    list_.reset(new (std::nothrow) LxNVList);
    // A list with zero capacity counts as a failed allocation. Dropping it keeps list_ either null
    // or usable, and lets the next Add try again.
    if (list_ == nullptr || list_->Capacity() == 0) {
      list_.reset();
      return rc::kObjListNoMemory;
    }
  }
  return list_->AddText(name, value);
}

Result LxioObjList::GetAt(int index, const char** name, const char** value, char*) const {
  if (name == nullptr || value == nullptr) return rc::kObjListBadArgument;
  *name = nullptr;
  *value = nullptr;
  if (list_ == nullptr || list_->NameAt(index, name) != rc::kOk ||
      list_->ValueAt(index, value) != rc::kOk) {
    return rc::kObjListNoItem;
  }
  return rc::kOk;
}

Result LxioObjList::AppendToLast(const char* text) {
  if (list_ == nullptr || list_->Count() == 0) return rc::kListNoPair;
  int last = list_->Count() - 1;
  const char* value = nullptr;
  if (list_->ValueAt(last, &value) != rc::kOk || value == nullptr) return rc::kObjListNoMemory;
  // The joined text is built apart from the stored value, so running out of memory here leaves the
  // pair as it was.
  char* joined = list_->Concat(value, text);
  if (joined == nullptr) return rc::kObjListNoMemory;
  // The length passed includes the terminator, hence the + 1.
  Result r = list_->SetAt(joined, static_cast<int>(list_->Length(joined)) + 1, last);
  list_->Free(joined);
  return r == rc::kOk ? rc::kOk : rc::kObjListNoMemory;
}

Result LxioObjList::SetFileName(const char* name, const char* directory) {
  if (name == nullptr) return rc::kObjListBadArgument;
  size_t nameLength = strlen(name);
  size_t dirLength = directory == nullptr ? 0 : strlen(directory);
  if (dirLength == 0) {
    if (nameLength >= sizeof fileName_) return rc::kObjListBadArgument;
    memcpy(fileName_, name, nameLength + 1);
    return rc::kOk;
  }
  // Counts the separator and keeps room for the terminator: 1000 + 22 + 1 = 1023 passes and fills
  // all 1024 bytes, while a name of 23 is refused. Checking before the first copy keeps the old
  // path intact.
  if (dirLength + nameLength + 1 >= sizeof fileName_) return rc::kObjListBadArgument;
  char last = directory[dirLength - 1];
  size_t at = dirLength;
  memcpy(fileName_, directory, dirLength);
  if (last != '/') fileName_[at++] = '/';
  memcpy(fileName_ + at, name, nameLength + 1);
  return rc::kOk;
}

int LxioObjList::FindAll(const char* name, const char*** values) const {
  if (name == nullptr || values == nullptr) return rc::kObjListBadArgument;
  *values = nullptr;
  if (list_ == nullptr) return 0;
  int found = 0;
  const char* itemName = nullptr;
  for (int i = 0; list_->NameAt(i, &itemName) == rc::kOk; ++i) {
    if (itemName != nullptr && strcmp(itemName, name) == 0) ++found;
  }
  if (found == 0) return 0;
  const char** array = static_cast<const char**>(malloc(static_cast<size_t>(found) * sizeof(char*)));
  if (array == nullptr) return rc::kObjListNoMemory;
  int filled = 0;
  // This pass must use the same test as the counting pass, since array has exactly found slots.
  // The caller frees the array only, not the texts its entries point to.
  for (int i = 0; list_->NameAt(i, &itemName) == rc::kOk; ++i) {
    if (itemName != nullptr && strcmp(itemName, name) == 0) {
      (void)list_->ValueAt(i, &array[filled++]);
    }
  }
  *values = array;
  return found;
}

Result LxioObjList::Put(const char* name, const char* value) {
  if (name == nullptr) return rc::kObjListBadArgument;
  if (list_ != nullptr) {
    // SetAll's answer picks the path: negative is an error, positive means pairs were changed, and
    // 0 falls through to Add, which also creates a list that does not exist yet.
    int changed = list_->SetAll(name, value, static_cast<int>(list_->Length(value)) + 1);
    if (changed < 0) return changed;
    if (changed > 0) return rc::kOk;
  }
  return Add(name, value, nullptr);
}
