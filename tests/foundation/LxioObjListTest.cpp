// Tests of LxioObjList: file path, the operations the file reader and writer call, FindAll, Put.
#include "foundation/LxioObjList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every (name, value) pair, read the way the file writer reads them.
std::vector<std::pair<std::string, std::string>> Pairs(const LxioObj& obj) {
  // Collects copies, so the result stays valid when the list changes afterwards.
  std::vector<std::pair<std::string, std::string>> pairs;
  char section[kLxSectionSize] = {};
  const char* name = nullptr;
  const char* value = nullptr;
  // GetAt counts from 0 and returns another code than rc::kOk past the last pair. That ends the
  // loop, so no count of pairs is needed.
  for (int i = 0; obj.GetAt(i, &name, &value, section) == rc::kOk; ++i) {
    // A std::string cannot be built from a null pointer. The marker also keeps a null value apart
    // from an empty one in the comparisons.
    pairs.emplace_back(name == nullptr ? "<null>" : name, value == nullptr ? "<null>" : value);
  }
  return pairs;
}

using PairList = std::vector<std::pair<std::string, std::string>>;

// Needs a list that has a path: without one GetFileName fails and the EXPECT here reports it.
std::string FileName(const LxioObjList& list) {
  char buffer[kLxPathSize];
  EXPECT_EQ(list.GetFileName(buffer), rc::kOk);
  return buffer;
}

TEST(LxioObjListTest, SetFileNameJoinsDirectoryAndName) {
  struct Case {
    std::string name;
    const char* directory;  // null: no directory
    Result expected;
    std::string path;
  } cases[] = {
      {"main.step", "conv/", rc::kOk, "conv/main.step"},
      {"main.step", "conv", rc::kOk, "conv/main.step"},
      {"main.step", "", rc::kOk, "main.step"},
      {"main.step", nullptr, rc::kOk, "main.step"},
      {std::string(1023, 'n'), "", rc::kOk, std::string(1023, 'n')},
      {std::string(1024, 'n'), "", rc::kObjListBadArgument, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " in " + (c.directory == nullptr ? "null" : c.directory));
    LxioObjList list;
    // Sets a known path first, so that a refused call can be shown to leave the earlier path in
    // place.
    ASSERT_EQ(list.SetFileName("old", nullptr), rc::kOk);
    EXPECT_EQ(list.SetFileName(c.name.c_str(), c.directory), c.expected);
    EXPECT_EQ(FileName(list), c.expected == rc::kOk ? c.path : "old");
  }
  LxioObjList list;
  // A null name is refused even when a directory is given.
  EXPECT_EQ(list.SetFileName(nullptr, "conv"), rc::kObjListBadArgument);
}

// With the name "x", 1021 + 1 + 1 = 1023 is accepted and 1022 + 1 + 1 = 1024 is refused. The third
// directory has 1022 characters with its "/", so it is refused too, although no separator would
// have to be added.
TEST(LxioObjListTest, SetFileNameRefusesADirectoryAndNameOfAFullBuffer) {
  // directory + name + 1 must stay below 1024, also when directory ends with "/"
  struct Case {
    std::string directory;
    Result expected;
  } cases[] = {
      {std::string(1021, 'd'), rc::kOk},
      {std::string(1022, 'd'), rc::kObjListBadArgument},
      {std::string(1021, 'd') + "/", rc::kObjListBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory.size());
    LxioObjList list;
    ASSERT_EQ(list.SetFileName("old", nullptr), rc::kOk);
    EXPECT_EQ(list.SetFileName("x", c.directory.c_str()), c.expected);
    // The accepted directory has no "/" at its end, so the join adds one.
    EXPECT_EQ(FileName(list), c.expected == rc::kOk ? c.directory + "/x" : "old");
  }
}

TEST(LxioObjListTest, GetFileNameFailsWhileNoPathIsSet) {
  LxioObjList list;
  // The old text shows that a failing GetFileName empties the buffer instead of leaving it alone.
  char buffer[kLxPathSize] = "stale";
  EXPECT_EQ(list.GetFileName(buffer), rc::kObjListNoFileName);
  EXPECT_STREQ(buffer, "");
}

TEST(LxioObjListTest, ReaderOperationsThroughTheRoot) {
  LxioObjList list;
  // All calls below go through the base type, the way code that knows just an LxioObj reaches the
  // list.
  LxioObj& obj = list;
  char section[kLxSectionSize] = {};
  const char* name = "stale";
  const char* value = "stale";
  EXPECT_EQ(obj.GetAt(0, &name, &value, section), rc::kObjListNoItem);  // no list yet
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(obj.OnLine("any line", section), rc::kOk);
  // Without a pair there is nothing to extend, and the text is not kept for a later Add.
  EXPECT_EQ(obj.AppendToLast("lost"), rc::kListNoPair);

  // The refused Add leaves no pair behind: the comparison below finds exactly three.
  EXPECT_EQ(obj.Add(nullptr, "v", section), rc::kObjListBadArgument);
  ASSERT_EQ(obj.Add("first", "one", section), rc::kOk);
  ASSERT_EQ(obj.Add("second", "two", section), rc::kOk);
  ASSERT_EQ(obj.AppendToLast("\nline 2"), rc::kOk);
  ASSERT_EQ(obj.AppendToLast(""), rc::kOk);
  // A second pair of the same name is appended and the first one stays, unlike with Put.
  ASSERT_EQ(obj.Add("first", nullptr, section), rc::kOk);
  EXPECT_EQ(obj.AppendToLast("x"), rc::kObjListNoMemory);  // the last value is null
  EXPECT_EQ(Pairs(obj), (PairList{{"first", "one"}, {"second", "two\nline 2"}, {"first", "<null>"}}));
  EXPECT_EQ(obj.GetAt(-1, &name, &value, section), rc::kObjListNoItem);
  EXPECT_EQ(obj.GetAt(0, nullptr, &value, section), rc::kObjListBadArgument);
  // The calls above left the caller's section buffer empty.
  EXPECT_STREQ(section, "");
}

// FindAll returns the count and hands over an array that the caller releases with free; the
// strings in it are not freed here. With no match the count is 0 and the pointer is null, so
// nothing is left to release.
TEST(LxioObjListTest, FindAllReturnsEveryValueOfTheName) {
  LxioObjList list;
  const char* stale[1] = {"stale"};
  const char** values = stale;
  EXPECT_EQ(list.FindAll("a", &values), 0);  // no list
  EXPECT_EQ(values, nullptr);
  // The comparison is by exact letter case, so "A" gets "other". It is added last, so the append
  // below turns its value into "other!" and leaves "b" alone.
  for (const char* name : {"a", "b", "a", "A"}) {
    ASSERT_EQ(list.Add(name, name[0] == 'a' ? "lower" : "other", nullptr), rc::kOk);
  }
  ASSERT_EQ(list.AppendToLast("!"), rc::kOk);

  ASSERT_EQ(list.FindAll("a", &values), 2);
  EXPECT_STREQ(values[0], "lower");
  EXPECT_STREQ(values[1], "lower");
  free(values);
  ASSERT_EQ(list.FindAll("A", &values), 1);
  EXPECT_STREQ(values[0], "other!");
  free(values);
  EXPECT_EQ(list.FindAll("z", &values), 0);
  EXPECT_EQ(values, nullptr);
  // Errors share the return value with the count, so a caller has to check it before using the
  // array.
  EXPECT_EQ(list.FindAll(nullptr, &values), rc::kObjListBadArgument);
  EXPECT_EQ(list.FindAll("a", nullptr), rc::kObjListBadArgument);
}

// Put replaces values where they stand and keeps the order of the pairs. Names are compared whole:
// writing "status" does not touch "img_status". A name that is not in the list is appended, also
// with a null value.
TEST(LxioObjListTest, PutReplacesEveryPairOfTheNameOrAppends) {
  LxioObjList list;
  ASSERT_EQ(list.Put("status", "1"), rc::kOk);  // creates the list
  ASSERT_EQ(list.Put("img_status", "1"), rc::kOk);
  ASSERT_EQ(list.Add("status", "dup", nullptr), rc::kOk);
  ASSERT_EQ(list.Put("status", "0"), rc::kOk);
  ASSERT_EQ(list.Put("edate", nullptr), rc::kOk);
  EXPECT_EQ(Pairs(list), (PairList{{"status", "0"}, {"img_status", "1"}, {"status", "0"}, {"edate", "<null>"}}));
  EXPECT_EQ(list.Put(nullptr, "x"), rc::kObjListBadArgument);
}

}  // namespace
