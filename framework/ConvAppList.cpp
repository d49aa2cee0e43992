// ConvAppList: the context's name-value file lists.
#include "framework/ConvAppList.h"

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

void ConvAppList::Clear() { list_.reset(); }
