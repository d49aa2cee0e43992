// ConvExEnt: the entry base and its record-driven run.
#include "framework/ConvExEnt.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "db/ConvDBEntry.h"
#include "db/ConvDBRead.h"
#include "foundation/LxTexts.h"
#include "foundation/LxString.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "platform/FileSystem.h"

namespace {

// Helper threads of record tasks that mostly wait in the kernel: beyond eight, the file
// system's own locks give little more.
constexpr unsigned kFewestKernelHelpers = 2;
constexpr unsigned kMostKernelHelpers = 8;

}  // namespace

ConvExEnt::ConvExEnt(ConvApp* context, const char* entryName)
    : app(context),
      srcConn(context->entDb.get()),
      dstConn(context->productDb.get()),
      name(entryName) {}

// During destruction virtual calls stop at this class, so DeleteReader is the base version here. A
// subclass whose own DeleteReader must free the reader has to call ReleaseReader in its own
// destructor.
ConvExEnt::~ConvExEnt() { ReleaseReader(); }

Result ConvExEnt::Run() {
  Result r = LoadOwnSql();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    // The specific code goes only to the report; the caller sees kStepFailed, whereas a failure in
    // ProcessRecords is returned unchanged.
    return rc::kStepFailed;
  }
  r = OpenRecords();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return rc::kStepFailed;
  }
  r = ProcessRecords();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

void ConvExEnt::ReleaseReader() {
  if (reader == nullptr) return;
  DeleteReader(reader);
  // Clearing the pointer makes a second call harmless and lets OpenRecords create a fresh reader.
  reader = nullptr;
}

Result ConvExEnt::LoadSql(const char* fileName) {
  const char* path = app->GetSqlPath(fileName);
  int error = ReadTextFile(path, sql);
  if (error != 0) {
    ARC_REPORT(app, rc::kFileOpen, path, true, kTextSqlFileReadFailed, platform::ShownPath(path).c_str(), error);
    return rc::kEntSqlUnreadable;
  }
  return rc::kOk;
}

Result ConvExEnt::LoadOwnSql() {
  Result r = LoadSql(name);
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvExEnt::OpenRecords() {
  // A connection already inside a transaction keeps its mode, since the flag is touched only
  // between transactions.
  if (srcConn != nullptr && !srcConn->inTransaction) srcConn->noTransaction = true;
  Result r = CountRecords();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, true, kTextCountFailed);
    return r;
  }
  if (reader == nullptr) reader = NewReader();
  if (reader == nullptr) {
    ARC_REPORT(app, rc::kNoMemory, nullptr, true, kTextNoMemory);
    return rc::kNoMemory;
  }
  r = reader->Query(sql.c_str());
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, true, kTextDataReadFailed);
    return r;
  }
  return rc::kOk;
}

Result ConvExEnt::CountRecords() {
  LxString countName;
  countName.Format("%s_count", name != nullptr ? name : "");
  std::string countSql;
  // The count file is optional: without it the entry shows no counted progress.
  if (ReadTextFile(app->GetSqlPath(countName.Text()), countSql) != 0) return rc::kOk;
  // The count runs on a local reader, which is gone before OpenRecords starts the main query on
  // the same connection.
  ConvDBRead counter(app, srcConn);
  Result r = counter.Query(countSql.c_str());
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  r = counter.Fetch();
  // A failed fetch has reported itself; no row leaves the count unknown.
  if (r < 0) return r;
  if (r == 0) return rc::kOk;
  const char* value = counter.record.empty() ? nullptr : counter.record[0].value.get();
  // A null or non-numeric value gives 0, not -1, so the count is then taken as known and progress
  // is shown against a total of 0.
  total = atoi(value != nullptr ? value : "");
  return rc::kOk;
}

Result ConvExEnt::ProcessRecords() {
  if (reader == nullptr) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  if (dstConn != nullptr && !dstConn->inTransaction) dstConn->noTransaction = !useTransaction;
  ConvDBEntry* writer = NewWriter();
  if (writer == nullptr) {
    ARC_REPORT(app, rc::kNoMemory, nullptr, true, kTextNoMemory);
    return rc::kNoMemory;
  }
  Result r = SetupWriter(writer);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    DeleteWriter(writer);
    return r;
  }
  int32_t n = 0;
  Result fetched;
  Result c = rc::kOk;
  // Counts the result of the next record in record order: false when it ends the loop (r holds
  // the record's code, c that of a failed checkpoint).
  const auto count = [&](Result result) {
    r = result;
    if (r == rc::kWarning) {
      app->resultCode = rc::kWarning;
      ++failed;
    } else if (r != rc::kOk) {
      return false;
    }
    c = Checkpoint(dstConn, ++n, false);
    return c == rc::kOk;
  };
  LxOrderedTasks tasks(recordHelpers, recordBatch);
  const size_t window = 4 * recordHelpers * recordBatch;
  bool going = true;
  for (;;) {
    // What a fetch reports waits for the reports of the records before it.
    LxHeldOutput fetchOutput;
    if (tasks.Waiting() > 0) LxHoldOutputIn(&fetchOutput);
    fetched = reader->Fetch();
    LxHoldOutputIn(nullptr);
    const bool idle = fetched > 0 && RecordNeedsNoWork(reader->record);
    LxOrderedTasks::Task task = fetched > 0 && !idle ? RecordTask(reader->record) : nullptr;
    if (!task && !idle) {
      while (going && tasks.Waiting() > 0) going = count(tasks.TakeOldest());
    }
    if (!going) break;
    for (const auto& write : fetchOutput) write();
    if (fetched <= 0) break;
    if (task || (idle && tasks.Waiting() > 0)) {
      if (task) {
        tasks.Add(std::move(task));
      } else {
        tasks.AddDone(rc::kOk);
      }
      while (going && tasks.Waiting() > 0 && (tasks.Waiting() >= window || tasks.OldestDone())) {
        going = count(tasks.TakeOldest());
      }
    } else {
      going = count(idle ? rc::kOk : ProcessRecord(writer, reader->record));
    }
    if (!going) break;
  }
  // The tasks of the records after one that ended the loop are waited for, not counted.
  tasks.Drop();
  if (c != rc::kOk) {
    ARC_REPORT(app, c, nullptr, false, nullptr);
    DeleteWriter(writer);
    return c;
  }
  // A fetch error has been reported by the reader; it ends the loop as a failed record does.
  if (going && fetched < 0) r = fetched;
  if (r == rc::kOk || r == rc::kWarning) r = AfterRecords(writer);
  DeleteWriter(writer);
  if (r != rc::kOk && r != rc::kWarning) {
    Abort(dstConn, r);
    return r;
  }
  c = Checkpoint(dstConn, n, true);
  if (c != rc::kOk) {
    ARC_REPORT(app, c, nullptr, false, nullptr);
    return c;
  }
  return rc::kOk;
}

Result ConvExEnt::SetupWriter(ConvDBEntry* writer) {
  writer->stopOnError = writerStop;
  // An empty map is not handed over, so the writer keeps whatever map it was built with.
  if (!keyMap.empty()) writer->keyMap = keyMap;
  return rc::kOk;
}

Result ConvExEnt::ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) {
  Result r = writer->WriteRecord(name, record);
  if (r != rc::kOk && r != rc::kWarning) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

LxOrderedTasks::Task ConvExEnt::RecordTask(const ConvDBRecord&) { return nullptr; }

bool ConvExEnt::RecordNeedsNoWork(const ConvDBRecord&) { return false; }

Result ConvExEnt::AfterRecords(ConvDBEntry*) { return rc::kOk; }

ConvDBRead* ConvExEnt::NewReader() { return new (std::nothrow) ConvDBRead(app, srcConn); }

void ConvExEnt::DeleteReader(ConvDBRead* doomed) { delete doomed; }

ConvDBEntry* ConvExEnt::NewWriter() { return new (std::nothrow) ConvDBEntry(app, dstConn, app); }

void ConvExEnt::DeleteWriter(ConvDBEntry* writer) { delete writer; }

// With commitInterval 100 and 250 records, the loop passes the interval test at 100 and 200, and
// the final call handles the remaining 50. With 200 records, n is 200 twice: once in the loop and
// once in the final call.
Result ConvExEnt::Checkpoint(CqDBConnection* conn, int32_t n, bool final) {
  if (conn == nullptr) return rc::kOk;
  const int32_t interval = app->commitInterval;
  // This test has to precede the modulo below, which would divide by zero.
  if (interval == 0) return rc::kOk;
  if (!final && n % interval != 0) return rc::kOk;
  if (useTransaction) {
    Result r = conn->Commit();
    if (r != rc::kOk) {
      ARC_REPORT(app, r, nullptr, true, kTextCommitFailed);
      return r;
    }
  }
  if (total < 0) return rc::kOk;
  // The end form carries the number of failed records where the progress form carries n. It can
  // already appear inside the loop when the total is a multiple of the interval.
  if (n == total) {
    (void)app->ShowProgress(nullptr, ConvApp::kWorkEndCount, total, failed);
  } else {
    (void)app->ShowProgress(nullptr, ConvApp::kWorkProgress, total, n);
  }
  // Progress of the loop may wait for a later write; its last one is on disk before the
  // entry goes on.
  if (final) app->FlushProgress();
  return rc::kOk;
}

void ConvExEnt::Abort(CqDBConnection* conn, Result code) {
  // Only work since the last commit is undone: with an interval of 100 and a failure at record
  // 250, the first 200 records stay committed.
  if (conn != nullptr && useTransaction) (void)conn->Rollback(code);
}

size_t ConvExEnt::KernelBoundHelpers() {
  return std::clamp(std::thread::hardware_concurrency(), kFewestKernelHelpers, kMostKernelHelpers);
}
