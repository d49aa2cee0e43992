// TestBatch: a batch of the update tools whose sequence a test supplies, with the target-block
// steps open to it; TestEntry: an entry whose Run a test supplies; TestMain: a main object of
// arcload's shape that runs a TestBatch.
#pragma once

#include <functional>

#include "framework/ConvBatUpd.h"
#include "framework/ConvExEnt.h"
#include "framework/ConvMainBaseUpd.h"

class TestBatch : public ConvBatUpd {
 public:
  // A batch on app whose Sequence runs sequence with the batch.
  TestBatch(ConvAppUpd* app, std::function<Result(TestBatch&)> sequence);

  [[nodiscard]] Result Sequence() override;

  using ConvBatUpd::BeginBlock;
  using ConvBatUpd::EndBlock;
  using ConvBatUpd::RunStep;

  // The update context.
  ConvAppUpd& App() { return *updApp; }

 private:
  std::function<Result(TestBatch&)> sequence_;
};

class TestEntry : public ConvExEnt {
 public:
  // An entry without a name whose Run calls run.
  TestEntry(ConvApp* app, std::function<Result()> run);

  [[nodiscard]] Result Run() override;

 private:
  std::function<Result()> run_;
};

class TestMain : public ConvMainBaseUpd {
 public:
  // The main object "restore" (9 arguments) whose batch runs sequence.
  explicit TestMain(std::function<Result(TestBatch&)> sequence);

  // arcload's context with the restore texts.
  [[nodiscard]] Result CreateApp(int argc, const char* const* argv) override;
  // A TestBatch; with failBatch set, fails as a failed allocation does (reported as TestMain).
  [[nodiscard]] Result CreateBat() override;

  bool failBatch = false;

 private:
  std::function<Result(TestBatch&)> sequence_;
};
