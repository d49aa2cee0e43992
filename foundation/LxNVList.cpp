// LxNVList: ordered name-value pairs in a doubling slot table.
#include "foundation/LxNVList.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LxString.h"

namespace {

// A null result has two meanings, a null name or a failed allocation, so *failed is what tells
// them apart.
char* CopyName(const char* name, bool* failed) {
  *failed = false;
  if (name == nullptr) return nullptr;
  size_t size = strlen(name) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  memcpy(copy, name, size);
  return copy;
}

// Byte-for-byte name match; a null pattern matches every pair, a nameless pair matches
// no other pattern.
bool NameMatches(const char* itemName, const char* pattern) {
  if (pattern == nullptr) return true;
  return itemName != nullptr && strcmp(itemName, pattern) == 0;
}

bool NameMatchesNoCase(const char* itemName, const char* pattern) {
  if (pattern == nullptr) return true;
  return itemName != nullptr && EqualsIgnoringAsciiCase(itemName, pattern);
}

// Text length plus terminator as a pair length, or -1 when it does not fit in an int.
int TextSize(size_t length) { return length < static_cast<size_t>(INT_MAX) ? static_cast<int>(length) + 1 : -1; }

}  // namespace

// Init first frees count_ pairs and the old table; the member initialisers (0 and null) make that
// a no-op here.
LxNVList::LxNVList() { Init(kInitialCapacity); }

// Capacity 0 makes Init stop after freeing. Virtual calls in a destructor reach this class's own
// versions, so a derived class's FreeItem or Free does not run here.
LxNVList::~LxNVList() { Init(0); }

Result LxNVList::InsertAt(const char* name, const char* value, int length, int index, bool adopt) {
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (length < 0 || index < 0 || index > count_) return rc::kNvListBadArgument;
  // Both steps that can fail, growing and making the pair, come before the table is shifted, so a
  // failure leaves the pairs and their order as they were.
  if (count_ == capacity_) {
    Result r = Grow();
    if (r != rc::kOk) return r;
  }
  Item* item = nullptr;
  Result r = MakeItem(&item, name, value, length, adopt);
  if (r != rc::kOk) return r;
  // Needs a free slot at count_, which the growth above ensures. With 5 pairs and index 2, three
  // pointers move from slots 2-4 to 3-5; when appending, nothing moves.
  memmove(&items_[index + 1], &items_[index], static_cast<size_t>(count_ - index) * sizeof(Item*));
  items_[index] = item;
  ++count_;
  return rc::kOk;
}

Result LxNVList::AddCopy(const char* name, const char* value, int length) {
  return InsertAt(name, value, length, count_, false);
}

// The size only has to pass InsertAt's sign check, since an adopted buffer is not copied: a text
// too long for an int gives -1 and is refused. A null text gives size 1 and is stored as a null
// value.
Result LxNVList::AddAdopt(const char* name, char* text) {
  int size = TextSize(Length(text));
  return InsertAt(name, text, size, count_, true);
}

Result LxNVList::AddText(const char* name, const char* text) {
  int size = TextSize(Length(text));
  return InsertAt(name, text, size, count_, false);
}

// Stops at the first failure without undoing earlier changes. A result of 0 means that no name
// matched, while negative results are codes.
int LxNVList::SetAll(const char* name, const char* value, int length) {
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (length < 0) return rc::kNvListBadArgument;
  int changed = 0;
  for (int i = 0; i < count_; ++i) {
    if (!NameMatches(items_[i]->name, name)) continue;
    Result r = SetItemValue(items_[i], value, length);
    if (r != rc::kOk) return r;
    ++changed;
  }
  return changed;
}

Result LxNVList::SetAt(const char* value, int length, int index) {
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (length < 0) return rc::kNvListBadArgument;
  if (index < 0 || index >= count_) return rc::kListNoPair;
  return SetItemValue(items_[index], value, length);
}

int LxNVList::RemoveAll(const char* name) {
  if (items_ == nullptr) return rc::kNvListNoTable;
  int removed = 0;
  // The first pass frees matches and leaves null in their slots; the second closes the gaps in
  // order. From A, B, A, C, removing A leaves null, B, null, C, then B, C with kept at 2.
  for (int i = 0; i < count_; ++i) {
    if (!NameMatches(items_[i]->name, name)) continue;
    FreeItem(items_[i]);
    items_[i] = nullptr;
    ++removed;
  }
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    if (items_[i] != nullptr) items_[kept++] = items_[i];
  }
  // The slots past the kept pairs still hold pointers that were moved down, so they are cleared to
  // leave one slot per pair.
  for (int i = kept; i < count_; ++i) items_[i] = nullptr;
  count_ = kept;
  return removed;
}

Result LxNVList::RemoveAt(int index) {
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (index < 0 || index >= count_) return rc::kListNoPair;
  FreeItem(items_[index]);
  // Removing index 1 of 4 moves two pointers down; removing the last moves none. The slot left
  // over at the end is then cleared.
  memmove(&items_[index], &items_[index + 1], static_cast<size_t>(count_ - index - 1) * sizeof(Item*));
  items_[--count_] = nullptr;
  return rc::kOk;
}

int LxNVList::Find(const char* name, const char** value) const { return FindFirst(name, value, false); }

int LxNVList::FindNoCase(const char* name, const char** value) const {
  return FindFirst(name, value, true);
}

Result LxNVList::NameAt(int index, const char** name) const {
  if (name == nullptr) return rc::kNvListBadArgument;
  *name = nullptr;
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (index < 0 || index >= count_) return rc::kListNoPair;
  *name = items_[index]->name;
  return rc::kOk;
}

Result LxNVList::ValueAt(int index, const char** value) const {
  if (value == nullptr) return rc::kNvListBadArgument;
  *value = nullptr;
  if (items_ == nullptr) return rc::kNvListNoTable;
  if (index < 0 || index >= count_) return rc::kListNoPair;
  *value = items_[index]->value;
  return rc::kOk;
}

Result LxNVList::Grow() {
  if (items_ == nullptr) return rc::kNvListNoTable;
  // Checked before doubling, because capacity_ * 2 would overflow an int beyond this point.
  if (capacity_ > INT_MAX / 2) return rc::kNvListNoMemory;
  int capacity = capacity_ * 2;
  Item** items = static_cast<Item**>(calloc(static_cast<size_t>(capacity), sizeof(Item*)));
  if (items == nullptr) return rc::kNvListNoMemory;
  // Only the used slots are copied; the rest stay null from calloc. The old table is freed only
  // after this, so a failed allocation loses nothing.
  memcpy(items, items_, static_cast<size_t>(count_) * sizeof(Item*));
  free(items_);
  items_ = items;
  capacity_ = capacity;
  return rc::kOk;
}

char* LxNVList::Alloc(int bytes) {
  if (bytes <= 0) return nullptr;
  return static_cast<char*>(malloc(static_cast<size_t>(bytes)));
}

void LxNVList::Free(char* buffer) { free(buffer); }

char* LxNVList::Concat(const char* a, const char* b) {
  size_t lengthA = Length(a);
  size_t lengthB = Length(b);
  if (lengthA >= static_cast<size_t>(INT_MAX) - lengthB) return nullptr;
  char* buffer = Alloc(static_cast<int>(lengthA + lengthB + 1));
  if (buffer == nullptr) return nullptr;
  // A null text has length 0 and is skipped here, as memcpy must not be given a null pointer even
  // for zero bytes.
  if (lengthA > 0) memcpy(buffer, a, lengthA);
  if (lengthB > 0) memcpy(buffer + lengthA, b, lengthB);
  buffer[lengthA + lengthB] = '\0';
  return buffer;
}

size_t LxNVList::Length(const char* text) const { return text == nullptr ? 0 : strlen(text); }

std::unique_ptr<LxNVList> LxNVList::Clone() const {
  if (items_ == nullptr) return nullptr;
  std::unique_ptr<LxNVList> copy(new (std::nothrow) LxNVList);
  if (copy == nullptr) return nullptr;
  for (int i = 0; i < count_; ++i) {
    const Item* item = items_[i];
    // Null and empty values stay distinct: null passes 0 and gets no buffer, "" passes 1 and gets
    // its terminator. Values are measured with strlen, so each must be zero-terminated, and bytes
    // after the first zero are not cloned.
    int size = item->value == nullptr ? 0 : TextSize(Length(item->value));
    if (copy->AddCopy(item->name, item->value, size) != rc::kOk) return nullptr;
  }
  return copy;
}

void LxNVList::Init(int capacity) {
  for (int i = 0; i < count_; ++i) FreeItem(items_[i]);
  free(items_);
  count_ = 0;
  capacity_ = 0;
  items_ = nullptr;
  if (capacity <= 0) return;
  items_ = static_cast<Item**>(calloc(static_cast<size_t>(capacity), sizeof(Item*)));
  // capacity_ stays 0 when the allocation fails, so it always agrees with the table that exists.
  if (items_ != nullptr) capacity_ = capacity;
}

void LxNVList::FreeItem(Item* item) {
  if (item == nullptr) return;
  free(item->name);
  // The value goes through the virtual Free to match Alloc, which an override may replace as a
  // pair; the name came from malloc directly.
  Free(item->value);
  free(item);
}

Result LxNVList::MakeItem(Item** item, const char* name, const char* value, int length, bool adopt) {
  if (item == nullptr) return rc::kNvListBadArgument;
  *item = nullptr;
  if (length < 0) return rc::kNvListBadArgument;
  Item* made = static_cast<Item*>(malloc(sizeof(Item)));
  if (made == nullptr) return rc::kNvListNoMemory;
  bool failed = false;
  made->name = CopyName(name, &failed);
  // Set before any failure exit, so that FreeItem can release a half-made pair whose value was
  // never allocated.
  made->value = nullptr;
  if (failed) {
    free(made);
    return rc::kNvListNoMemory;
  }
  // The buffer is taken over only after every allocation has succeeded, so on failure it still
  // belongs to the caller.
  if (adopt) {
    made->value = const_cast<char*>(value);
  } else if (value != nullptr && length > 0) {
    made->value = Alloc(length);
    if (made->value == nullptr) {
      FreeItem(made);
      return rc::kNvListNoMemory;
    }
    memcpy(made->value, value, static_cast<size_t>(length));
  }
  *item = made;
  return rc::kOk;
}

Result LxNVList::SetItemValue(Item* item, const char* value, int length) {
  if (item == nullptr || length < 0) return rc::kNvListBadArgument;
  char* copy = nullptr;
  if (value != nullptr && length > 0) {
    copy = Alloc(length);
    if (copy == nullptr) return rc::kNvListNoMemory;
    memcpy(copy, value, static_cast<size_t>(length));
  }
  // The old value is released only once the copy exists. It therefore survives a failed
  // allocation, and value may point into the very buffer being replaced.
  Free(item->value);
  item->value = copy;
  return rc::kOk;
}

// A pair with a null value gives 1 with *value null, so the result, not *value, tells whether a
// pair was found. The pointer handed out is the list's own buffer and ends with that value's
// replacement or removal.
int LxNVList::FindFirst(const char* name, const char** value, bool noCase) const {
  if (value == nullptr) return rc::kNvListBadArgument;
  *value = nullptr;
  if (items_ == nullptr) return rc::kNvListNoTable;
  for (int i = 0; i < count_; ++i) {
    const char* itemName = items_[i]->name;
    if (noCase ? NameMatchesNoCase(itemName, name) : NameMatches(itemName, name)) {
      *value = items_[i]->value;
      return 1;
    }
  }
  return 0;
}
