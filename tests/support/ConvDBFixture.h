// ConvDBFixture: what the tests of the conversion database helpers share - a connection to
// the test database in the test's schema, a real arcload context whose logs lie in a
// temporary directory, records built from literal cells, and the logs read back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "db/ConvDB.h"
#include "db/CqDBConnection_PQ.h"
#include "framework/ConvAppUpdRestore.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

class ConvDBFixture : public TestDatabase {
 protected:
  // One cell of a record: name, value (null for a database null value) and kind.
  struct Cell {
    const char* name;
    const char* value;
    int kind;
  };

  // Opens conn without transactions (every statement stands alone) and points the context's
  // main and trace logs into dir.
  void SetUp() override;
  // Deletes the settings object, if a test made one.
  void TearDown() override;

  // A record of the cells in order.
  static ConvDBRecord MakeRecord(std::initializer_list<Cell> cells);
  // The main-log lines written since the last call (time stamps removed).
  std::vector<std::string> NewMainLines();
  // The trace-log lines written since the last call, decoded.
  std::vector<std::string> NewTraceLines();
  // Loads settings with the company number cid from a settings file in dir.
  void LoadSettingsWithCid(int cid);

  TempDir dir;
  ConvAppUpdRestore app{"restore", 1, kArgv};
  CqDBConnection_PQ conn;

 private:
  static constexpr const char* kArgv[] = {"arcload"};
  size_t mainSeen_ = 0;
  size_t traceSeen_ = 0;
};
