// ConvAppList: the context's name-value file lists.
#include "framework/ConvAppList.h"

// After Clear, list_ is null; that counts as empty here, so the other methods test for 0 before
// they use list_.
int ConvAppList::Count() const { return list_ == nullptr ? 0 : list_->Count(); }

Result ConvAppList::Last(const char** name, const char** value) const {
  *name = nullptr;
  *value = nullptr;
  int count = Count();
  if (count == 0) return rc::kListNoPair;
  return GetAt(count - 1, name, value, nullptr) == rc::kOk ? rc::kOk : rc::kListNoPair;
}

Result ConvAppList::RemoveLast() {
  int count = Count();
  if (count == 0) return rc::kListNoPair;
  return list_->RemoveAt(count - 1);
}

Result ConvAppList::PutBeforeLast(const char* name, const char* value) {
  if (name == nullptr) return rc::kObjListBadArgument;
  const int count = Count();
  // This must come before list_ is used below, since an empty list may have no list_ at all.
  if (count == 0) return Add(name, value, nullptr);
  const int length = static_cast<int>(list_->Length(value)) + 1;
  const int changed = list_->SetAll(name, value, length);
  // 0 from SetAll means no entry had that name, so only then is a new one inserted.
  if (changed != 0) return changed < 0 ? changed : rc::kOk;
  // With 3 entries the new one goes in at index 2 and the old last entry moves to 3.
  return list_->InsertAt(name, value, length, count - 1, false);
}

void ConvAppList::Clear() { list_.reset(); }
