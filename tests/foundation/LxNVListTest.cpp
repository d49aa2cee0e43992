// Tests of LxNVList: insertion, growth, lookup, replacement, removal, cloning, failures.
#include "foundation/LxNVList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Names of the pairs in order ("<null>" for a nameless pair).
std::vector<std::string> Names(const LxNVList& list) {
  // EXPECT_EQ is used here because the fatal ASSERT macros need a function returning void. A
  // failed lookup is recorded and the loop goes on, so the result still has one entry for each
  // index below Count().
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) {
    // Reset for each pair, so a name left from the previous index can't be taken for this one.
    const char* name = nullptr;
    EXPECT_EQ(list.NameAt(i, &name), rc::kOk);
    names.push_back(name == nullptr ? "<null>" : name);
  }
  return names;
}

// Gives "<null>" both for a null value and for a failed lookup that leaves the pointer alone,
// though the failure is also reported. The string ends at the first zero byte, so values with
// embedded zeros need memcmp instead.
std::string ValueOf(const LxNVList& list, int index) {
  const char* value = nullptr;
  EXPECT_EQ(list.ValueAt(index, &value), rc::kOk);
  return value == nullptr ? "<null>" : value;
}

// A list whose value allocator fails, as a subclass with its own allocator may.
class FailingAllocList : public LxNVList {
 public:
  // Pairs that need no value buffer can still be added, which lets a test fill the list before
  // making it fail.
  char* Alloc(int) override { return nullptr; }
};

// A list whose slot table could not be allocated.
class NoTableList : public LxNVList {
 public:
  // The base constructor has already run at this point, so this call sets the list up a second
  // time, with zero slots.
  NoTableList() { Init(0); }
};

TEST(LxNVListTest, AppendingPastTheCapacityDoublesTheTableAndKeepsTheOrder) {
  LxNVList list;
  EXPECT_EQ(list.Capacity(), 128);
  // One pair more than the starting 128 slots: the add with i = 128 is the first to find the table
  // full.
  for (int i = 0; i < 129; ++i) {
    std::string text = std::to_string(i);
    // Both strings die at the end of each pass, so the later checks hold only if the list made its
    // own copies.
    ASSERT_EQ(list.AddText(("n" + text).c_str(), text.c_str()), rc::kOk);
  }
  EXPECT_EQ(list.Capacity(), 256);
  ASSERT_EQ(list.Count(), 129);
  for (int i = 0; i < 129; ++i) {
    ASSERT_EQ(Names(list)[i], "n" + std::to_string(i));
    ASSERT_EQ(ValueOf(list, i), std::to_string(i));
  }
}

TEST(LxNVListTest, InsertAtShiftsLaterPairsAndRejectsBadArguments) {
  LxNVList list;
  ASSERT_EQ(list.AddText("b", "2"), rc::kOk);
  // The length 2 counts the digit and its terminator. The order goes from b to a,b, then a,b,d,
  // then a,b,c,d. Adding "d" at index 2, equal to the count at that time, shows that inserting at
  // the end is allowed.
  ASSERT_EQ(list.InsertAt("a", "1", 2, 0, false), rc::kOk);
  ASSERT_EQ(list.InsertAt("d", "4", 2, 2, false), rc::kOk);
  ASSERT_EQ(list.InsertAt("c", "3", 2, 2, false), rc::kOk);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));

  // With four pairs, index 4 would still append, so 5 is the first index out of range.
  struct Case {
    const char* what;
    int length;
    int index;
  } cases[] = {{"negative index", 2, -1}, {"index past the end", 2, 5}, {"negative length", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list.InsertAt("x", "x", c.length, c.index, false), rc::kNvListBadArgument);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  }
}

TEST(LxNVListTest, ValuesAreCopiedAsBytesOrAdopted) {
  LxNVList list;
  // The zero in the middle would cut a text copy short after "x"; all 4 bytes must arrive.
  const char bytes[] = {'x', '\0', 'y', '\0'};
  ASSERT_EQ(list.AddCopy("bytes", bytes, 4), rc::kOk);
  // A null value is stored as null whatever length comes with it, here 5.
  ASSERT_EQ(list.AddCopy("none", nullptr, 5), rc::kOk);
  ASSERT_EQ(list.AddText(nullptr, nullptr), rc::kOk);
  // The buffer must come from the heap because the list takes it over. Six bytes hold "owned" and
  // its terminator, and the test must not free them itself.
  char* adopted = static_cast<char*>(malloc(6));
  memcpy(adopted, "owned", 6);
  ASSERT_EQ(list.AddAdopt("adopted", adopted), rc::kOk);

  const char* value = nullptr;
  ASSERT_EQ(list.ValueAt(0, &value), rc::kOk);
  EXPECT_NE(value, bytes);
  EXPECT_EQ(memcmp(value, bytes, 4), 0);
  EXPECT_EQ(ValueOf(list, 1), "<null>");
  EXPECT_EQ(Names(list)[2], "<null>");
  ASSERT_EQ(list.ValueAt(3, &value), rc::kOk);
  EXPECT_EQ(value, adopted);  // taken over, freed by the list
}

TEST(LxNVListTest, FindIsExactAndFindNoCaseIgnoresAsciiCase) {
  LxNVList list;
  ASSERT_EQ(list.AddText(nullptr, "nameless"), rc::kOk);
  ASSERT_EQ(list.AddText("Status", "first"), rc::kOk);
  ASSERT_EQ(list.AddText("status", "second"), rc::kOk);
  // This byte pair and the one looked up below differ by 0x20 in the last byte (0x84 and 0xA4),
  // the same gap as between ASCII cases. Folding by that bit alone would wrongly match them.
  ASSERT_EQ(list.AddText("\xC3\x84", "umlaut"), rc::kOk);

  struct Case {
    const char* name;
    int exact;
    const char* exactValue;
    int noCase;
    const char* noCaseValue;
  } cases[] = {
      {"Status", 1, "first", 1, "first"},
      {"status", 1, "second", 1, "first"},
      {"STATUS", 0, nullptr, 1, "first"},
      {"Statu", 0, nullptr, 0, nullptr},
      {"\xC3\xA4", 0, nullptr, 0, nullptr},  // non-ASCII letters are not folded
      {nullptr, 1, "nameless", 1, "nameless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null name" : c.name);
    // The stale text shows that a miss really writes null to the output; EXPECT_STREQ treats two
    // null pointers as equal.
    const char* value = "stale";
    EXPECT_EQ(list.Find(c.name, &value), c.exact);
    EXPECT_STREQ(value, c.exactValue);
    value = "stale";
    EXPECT_EQ(list.FindNoCase(c.name, &value), c.noCase);
    EXPECT_STREQ(value, c.noCaseValue);
  }
  EXPECT_EQ(list.Find("Status", nullptr), rc::kNvListBadArgument);
  EXPECT_EQ(list.FindNoCase("Status", nullptr), rc::kNvListBadArgument);

  LxNVList empty;
  const char* value = "stale";
  // A null name looks for a nameless pair, so an empty list answers 0, not an error.
  EXPECT_EQ(empty.Find(nullptr, &value), 0);
  EXPECT_EQ(value, nullptr);
}

TEST(LxNVListTest, SetAllChangesEveryMatchingPairAndSetAtOnePair) {
  LxNVList list;
  for (const char* name : {"a", "b", "a", "A"}) ASSERT_EQ(list.AddText(name, "old"), rc::kOk);
  ASSERT_EQ(list.AddText(nullptr, "old"), rc::kOk);

  // Matching is exact: pairs 0 and 2 change, "A" does not, and the result is the number of pairs
  // changed.
  EXPECT_EQ(list.SetAll("a", "new", 4), 2);
  EXPECT_EQ(ValueOf(list, 0), "new");
  EXPECT_EQ(ValueOf(list, 1), "old");
  EXPECT_EQ(ValueOf(list, 2), "new");
  EXPECT_EQ(ValueOf(list, 3), "old");
  EXPECT_EQ(ValueOf(list, 4), "old");  // a nameless pair matches no name
  EXPECT_EQ(list.SetAll("missing", "x", 2), 0);
  // Here a null name selects all five pairs, unlike in Find, where it matches only a nameless one.
  // The null value clears them.
  EXPECT_EQ(list.SetAll(nullptr, nullptr, 0), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ValueOf(list, i), "<null>");
  EXPECT_EQ(list.SetAll("a", "x", -1), rc::kNvListBadArgument);

  EXPECT_EQ(list.SetAt("one", 4, 1), rc::kOk);
  EXPECT_EQ(ValueOf(list, 1), "one");
  // Index 5 equals the count. InsertAt would accept such an index, but there is no pair there to
  // change.
  EXPECT_EQ(list.SetAt("x", 2, 5), rc::kListNoPair);
  EXPECT_EQ(list.SetAt("x", 2, -1), rc::kListNoPair);
  EXPECT_EQ(list.SetAt("x", -1, 0), rc::kNvListBadArgument);
}

TEST(LxNVListTest, RemoveAllKeepsTheOrderOfTheOthers) {
  LxNVList list;
  // The matches sit at 0, 3 and 7, so the survivors move by different distances: a and b by one
  // slot, c to e by two, f and g by three.
  const char* names[] = {"x", "a", "b", "x", "c", "d", "e", "x", "f", "g"};
  for (const char* name : names) ASSERT_EQ(list.AddText(name, name), rc::kOk);

  EXPECT_EQ(list.RemoveAll("x"), 3);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(ValueOf(list, 6), "g");
  EXPECT_EQ(list.RemoveAll("x"), 0);
  ASSERT_EQ(list.AddText("h", "h"), rc::kOk);  // the freed slots are reused
  EXPECT_EQ(Names(list).back(), "h");
  EXPECT_EQ(list.RemoveAll(nullptr), 8);
  EXPECT_EQ(list.Count(), 0);
}

TEST(LxNVListTest, RemoveAtMovesLaterPairsDown) {
  LxNVList list;
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(list.AddText(name, name), rc::kOk);
  EXPECT_EQ(list.RemoveAt(1), rc::kOk);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c"}));
  // Index 2 was valid before the removal; now only two pairs are left.
  EXPECT_EQ(list.RemoveAt(2), rc::kListNoPair);
  EXPECT_EQ(list.RemoveAt(-1), rc::kListNoPair);
  EXPECT_EQ(list.RemoveAt(1), rc::kOk);
  EXPECT_EQ(list.RemoveAt(0), rc::kOk);
  EXPECT_EQ(list.Count(), 0);
}

TEST(LxNVListTest, NameAtAndValueAtCheckTheirArguments) {
  LxNVList list;
  ASSERT_EQ(list.AddText("a", "1"), rc::kOk);
  struct Case {
    int index;
    bool nullOut;
    Result expected;
  } cases[] = {{0, false, rc::kOk}, {1, false, rc::kListNoPair}, {-1, false, rc::kListNoPair},
               {0, true, rc::kNvListBadArgument}};
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + (c.nullOut ? " null out" : ""));
    const char* out = nullptr;
    EXPECT_EQ(list.NameAt(c.index, c.nullOut ? nullptr : &out), c.expected);
    EXPECT_EQ(list.ValueAt(c.index, c.nullOut ? nullptr : &out), c.expected);
  }
}

TEST(LxNVListTest, CloneCopiesEveryPairIndependently) {
  LxNVList list;
  ASSERT_EQ(list.AddText("a", "1"), rc::kOk);
  ASSERT_EQ(list.AddText(nullptr, "2"), rc::kOk);
  ASSERT_EQ(list.AddCopy("c", nullptr, 0), rc::kOk);
  std::unique_ptr<LxNVList> copy = list.Clone();
  ASSERT_NE(copy, nullptr);
  // Changing and then emptying the source shows that the clone shares no names or values with it.
  ASSERT_EQ(list.SetAt("changed", 8, 0), rc::kOk);
  EXPECT_EQ(list.RemoveAll(nullptr), 3);

  EXPECT_EQ(copy->Capacity(), 128);
  EXPECT_EQ(Names(*copy), (std::vector<std::string>{"a", "<null>", "c"}));
  EXPECT_EQ(ValueOf(*copy, 0), "1");
  EXPECT_EQ(ValueOf(*copy, 1), "2");
  EXPECT_EQ(ValueOf(*copy, 2), "<null>");
}

TEST(LxNVListTest, ConcatAndLengthReadNullAsEmpty) {
  LxNVList list;
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {{"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {nullptr, nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    char* joined = list.Concat(c.a, c.b);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, c.joined);
    EXPECT_EQ(list.Length(joined), strlen(c.joined));
    // The caller owns the joined text and hands it back through the list's Free. Even two null
    // inputs give a real buffer, holding just the terminator.
    list.Free(joined);
  }
  EXPECT_EQ(list.Length(nullptr), 0u);
  EXPECT_EQ(list.Alloc(0), nullptr);
}

TEST(LxNVListTest, FailedAllocationLeavesTheListAsItWas) {
  FailingAllocList list;
  ASSERT_EQ(list.AddCopy("nameOnly", nullptr, 0), rc::kOk);  // needs no value buffer
  EXPECT_EQ(list.AddText("a", "1"), rc::kNvListNoMemory);
  // Inserting at the front would have to shift the existing pair, so a failure must not leave a
  // gap or a half-made entry.
  EXPECT_EQ(list.InsertAt("a", "1", 2, 0, false), rc::kNvListNoMemory);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.SetAt("1", 2, 0), rc::kNvListNoMemory);
  EXPECT_EQ(list.SetAll(nullptr, "1", 2), rc::kNvListNoMemory);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"nameOnly"}));
  EXPECT_EQ(ValueOf(list, 0), "<null>");
  EXPECT_EQ(list.Concat("a", "b"), nullptr);
}

TEST(LxNVListTest, EveryOperationAnswersNoTableWhenTheTableIsMissing) {
  NoTableList list;
  const char* out = nullptr;
  // The missing table takes precedence over the usual answers: on an empty list with a table, Find
  // for a null name gives 0.
  EXPECT_EQ(list.AddText("a", "1"), rc::kNvListNoTable);
  EXPECT_EQ(list.InsertAt("a", "1", 2, 0, false), rc::kNvListNoTable);
  EXPECT_EQ(list.SetAll(nullptr, "1", 2), rc::kNvListNoTable);
  EXPECT_EQ(list.SetAt("1", 2, 0), rc::kNvListNoTable);
  EXPECT_EQ(list.RemoveAll(nullptr), rc::kNvListNoTable);
  EXPECT_EQ(list.RemoveAt(0), rc::kNvListNoTable);
  EXPECT_EQ(list.Find(nullptr, &out), rc::kNvListNoTable);
  EXPECT_EQ(list.FindNoCase(nullptr, &out), rc::kNvListNoTable);
  EXPECT_EQ(list.NameAt(0, &out), rc::kNvListNoTable);
  EXPECT_EQ(list.ValueAt(0, &out), rc::kNvListNoTable);
  // Clone returns a pointer and no result code, so null is its only sign of failure.
  EXPECT_EQ(list.Clone(), nullptr);
}

}  // namespace
