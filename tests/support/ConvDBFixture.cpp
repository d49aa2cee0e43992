// ConvDBFixture: connection, context and log readers for the conversion database helper tests.
#include "support/ConvDBFixture.h"

#include <cstdio>
#include <cstring>

#include "framework/CMSioObjApp.h"
#include "support/ContextRun.h"

namespace {

// The part of the file at path after the first seen bytes; seen becomes the file's size.
std::string NewText(const TempDir& dir, const char* name, size_t& seen) {
  const std::string text = dir.Exists(name) ? dir.Read(name) : "";
  // Cuts off what earlier calls already returned: with seen at 120 and a file of 200 bytes, bytes
  // 120 to 199 come back and seen becomes 200. A log that does not exist yet counts as empty.
  const std::string added = text.size() > seen ? text.substr(seen) : "";
  seen = text.size();
  return added;
}

}  // namespace

void ConvDBFixture::SetUp() {
  TestDatabase::SetUp();
  // A fatal assertion in the base's SetUp leaves only that function, so the failure has to be
  // asked for here before the connection is opened.
  if (HasFatalFailure()) return;
  conn.noTransaction = true;
  ASSERT_EQ(OpenConnection(conn), rc::kOk) << conn.GetLastErrorMessage();
  snprintf(app.logs.mainLogPath, sizeof app.logs.mainLogPath, "%s", dir.Path("main.log").c_str());
  snprintf(app.logs.traceLogPath, sizeof app.logs.traceLogPath, "%s", dir.Path("trace.log").c_str());
}

void ConvDBFixture::TearDown() {
  DeleteSettings();
  TestDatabase::TearDown();
}

ConvDBRecord ConvDBFixture::MakeRecord(std::initializer_list<Cell> cells) {
  ConvDBRecord record;
  for (const Cell& cell : cells) {
    ConvDBColumn column;
    column.name = cell.name;
    column.kind = cell.kind;
    // A null cell leaves the column's value pointer empty, which keeps it apart from an empty
    // string, stored as a single terminating zero byte.
    if (cell.value) {
      const size_t size = strlen(cell.value) + 1;
      column.value.reset(new char[size]);
      memcpy(column.value.get(), cell.value, size);
    }
    record.push_back(std::move(column));
  }
  return record;
}

std::vector<std::string> ConvDBFixture::NewMainLines() {
  return LogLines(NewText(dir, "main.log", mainSeen_));
}

std::vector<std::string> ConvDBFixture::NewTraceLines() {
  return TraceLines(NewText(dir, "trace.log", traceSeen_));
}

void ConvDBFixture::LoadSettingsWithCid(int cid) {
  dir.Write("product/data/app", "cid=" + std::to_string(cid) + "\r\n");
  // A failed assertion ends only this helper; the calling test runs on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(CreateSettings(), rc::kOk);
  ASSERT_EQ(CurrentSettings()->Load(dir.Path("product").c_str()), rc::kOk);
}
