// LxNVList: an ordered list of name-value pairs with exact or case-insensitive lookup.
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/ResultCodes.h"

// An ordered list of name-value pairs that allows repeated names, with lookup by exact or ASCII
// case-insensitive name. All memory comes from the C heap; no operation throws.
class LxNVList {
 public:
  // One pair; both texts are owned by it and may be null.
  struct Item {
    char* name;   // zero-terminated copy of the name
    char* value;  // byte buffer (a text with its terminator in every use); from Alloc
  };

  // Capacity of a new list.
  static constexpr int kInitialCapacity = 128;

  // An empty list with kInitialCapacity slots (the slot table is missing when that
  // allocation fails; every operation then answers kNvListNoTable).
  LxNVList();
  LxNVList(const LxNVList&) = delete;
  LxNVList& operator=(const LxNVList&) = delete;

  // Frees every pair, then the slot table.
  virtual ~LxNVList();
  // Inserts a pair at index (0 … Count(); Count() appends), moving the later pairs up and
  // growing the table when it is full. The name is copied; with adopt the pair takes value
  // itself (a C-heap buffer; it stays the caller's when the insert fails), otherwise length
  // bytes of value are copied (no buffer for a null value or length 0). Codes: 0,
  // kNvListNoTable, kNvListBadArgument (negative length, index out of range),
  // kNvListNoMemory. On failure the list is unchanged.
  [[nodiscard]] virtual Result InsertAt(const char* name, const char* value, int length, int index,
                                        bool adopt);
  // Appends (name, copy of length bytes of value): as InsertAt.
  [[nodiscard]] virtual Result AddCopy(const char* name, const char* value, int length);
  // Appends (name, text) taking text itself (a C-heap buffer): as InsertAt.
  [[nodiscard]] virtual Result AddAdopt(const char* name, char* text);
  // Appends (name, copy of text with its terminator): as InsertAt.
  [[nodiscard]] virtual Result AddText(const char* name, const char* text);
  // Gives every pair named name (byte for byte; every pair when name is null) a fresh copy of
  // length bytes of value: the number of pairs changed, or the first failure's negative code
  // (kNvListNoTable, kNvListBadArgument, kNvListNoMemory; pairs changed before it stay changed).
  [[nodiscard]] virtual int SetAll(const char* name, const char* value, int length);
  // The same for the pair at index: 0, kNvListNoTable, kNvListBadArgument, kListNoPair,
  // kNvListNoMemory (the old value stays).
  [[nodiscard]] virtual Result SetAt(const char* value, int length, int index);
  // Removes every pair named name (every pair when name is null), keeping the order of the
  // others: the number removed, or kNvListNoTable.
  virtual int RemoveAll(const char* name);
  // Removes the pair at index, moving the later pairs down: 0, kNvListNoTable or kListNoPair.
  virtual Result RemoveAt(int index);
  // The value of the first pair named name (the first pair when name is null) in *value:
  // 1 found, 0 not found (*value null), kNvListBadArgument for a null value pointer,
  // kNvListNoTable.
  [[nodiscard]] virtual int Find(const char* name, const char** value) const;
  // As Find, comparing names without regard to ASCII letter case.
  [[nodiscard]] virtual int FindNoCase(const char* name, const char** value) const;
  // The name at index in *name (the list keeps it): 0, kNvListBadArgument, kNvListNoTable,
  // kListNoPair.
  [[nodiscard]] virtual Result NameAt(int index, const char** name) const;
  // The value at index in *value (the list keeps it): as NameAt.
  [[nodiscard]] virtual Result ValueAt(int index, const char** value) const;

 protected:
  // Doubles the slot table, keeping the pairs: 0, kNvListNoTable or kNvListNoMemory (the old
  // table stays).
  [[nodiscard]] virtual Result Grow();

 public:
  // A buffer of bytes bytes from the C heap, or null (always null for 0 or fewer bytes).
  virtual char* Alloc(int bytes);
  // Frees a buffer from Alloc; null is allowed.
  virtual void Free(char* buffer);
  // A new buffer (from Alloc) holding a followed by b and a terminator, or null when out of
  // memory. Null texts read as "".
  virtual char* Concat(const char* a, const char* b);
  // Length of text, 0 for null.
  virtual size_t Length(const char* text) const;
  // A new list holding copies of every pair (values copied as texts), or null when out of
  // memory or when this list has no slot table.
  virtual std::unique_ptr<LxNVList> Clone() const;

 protected:
  // Empties the list and gives it a fresh zero-filled table of capacity slots (no table
  // when that allocation fails).
  virtual void Init(int capacity);
  // Frees the name, the value (through Free) and the pair itself; null is allowed.
  virtual void FreeItem(Item* item);
  // A new pair in *item, as InsertAt describes: 0, kNvListBadArgument or kNvListNoMemory
  // (*item null).
  [[nodiscard]] virtual Result MakeItem(Item** item, const char* name, const char* value,
                                        int length, bool adopt);
  // Replaces the value of item by a copy of length bytes of value: 0, kNvListBadArgument or
  // kNvListNoMemory (the old value stays).
  [[nodiscard]] virtual Result SetItemValue(Item* item, const char* value, int length);

 public:
  // Number of pairs.
  int Count() const { return count_; }
  // Number of slots in the table (0 when it is missing).
  int Capacity() const { return capacity_; }

 private:
  // Find and FindNoCase.
  int FindFirst(const char* name, const char** value, bool noCase) const;

  int capacity_ = 0;
  int count_ = 0;
  Item** items_ = nullptr;
};
