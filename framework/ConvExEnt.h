// ConvExEnt: an entry, one unit of work of a sequence; record-driven by default.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/ConvDB.h"
#include "foundation/LxOrderedTasks.h"
#include "foundation/ResultCodes.h"

class ConvApp;
class ConvDBEntry;
class ConvDBRead;
class CqDBConnection;

// An entry, one unit of work of a sequence. The default Run is record-driven: it reads the entry's
// SQL file, counts and reads its records on the entry connection and hands each to a writer on the
// product connection, committing and showing progress as it goes.
class ConvExEnt {
 public:
  // An entry on the context app (not owned) for the table or job name (not owned, may be
  // null), reading from the context's entDb and writing to its productDb.
  ConvExEnt(ConvApp* app, const char* name);
  ConvExEnt(const ConvExEnt&) = delete;
  ConvExEnt& operator=(const ConvExEnt&) = delete;
  // Deletes the reader, if any.
  virtual ~ConvExEnt();

  // The entry's work: load the SQL file, open the records and process them. Returns 0;
  // kStepFailed when the SQL file or the records cannot be opened; or the code that ended
  // the record loop (all reported).
  [[nodiscard]] virtual Result Run();
  // Deletes the reader, if any.
  virtual void ReleaseReader();
  // Reads the SQL file fileName (GetSqlPath) into sql: 0, or kEntSqlUnreadable when it cannot
  // be opened or read (kFileOpen reported with the path and errno in the main log).
  [[nodiscard]] virtual Result LoadSql(const char* fileName);
  // LoadSql with name: 0 or its code (reported).
  [[nodiscard]] virtual Result LoadOwnSql();
  // Counts the records and runs sql on a new reader: 0, the failing code (reported with its
  // message), or kNoMemory when no reader can be made.
  [[nodiscard]] virtual Result OpenRecords();
  // Sets total from the first column of the first row of the SQL file name + "_count", when
  // that file exists: 0 (also without the file or a row), or the query's or fetch's code.
  [[nodiscard]] virtual Result CountRecords();
  // Hands every record of the reader to ProcessRecord with a new writer, counting failed
  // records and checkpointing after each. Returns 0; kNoMemory when no writer can be made;
  // the code of SetupWriter, of a checkpoint, of a fetch or of a record that ended the loop
  // (the work since the last commit is then rolled back).
  [[nodiscard]] virtual Result ProcessRecords();
  // Prepares the writer: hands it writerStop and keyMap (when not empty). Returns 0.
  [[nodiscard]] virtual Result SetupWriter(ConvDBEntry* writer);
  // Handles one record: the writer's WriteRecord. 0 handled, 1 failed but go on, anything
  // else ends the loop (reported).
  [[nodiscard]] virtual Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record);
  // The work of one record as a task that ProcessRecords runs on one of recordHelpers helper
  // threads, beside the loop and the tasks of the records before and after it, taking its
  // result (as ProcessRecord's) in record order; null (here) to hand the record to
  // ProcessRecord on the loop's thread. The task must not use the record, the writer or the
  // connections, and its reports wait until its result is taken. The tasks of the records
  // after one that ends the loop may have run, but their results and reports are dropped.
  [[nodiscard]] virtual LxOrderedTasks::Task RecordTask(const ConvDBRecord& record);
  // True for a record that needs no work at all: it counts as handled (0) in record order, with
  // neither a task nor ProcessRecord. False here.
  [[nodiscard]] virtual bool RecordNeedsNoWork(const ConvDBRecord& record);
  // Runs after the last record: 0 here.
  [[nodiscard]] virtual Result AfterRecords(ConvDBEntry* writer);
  // A new reader on srcConn, or null when out of memory.
  virtual ConvDBRead* NewReader();
  // Frees a reader of NewReader.
  virtual void DeleteReader(ConvDBRead* reader);
  // A new writer on dstConn, or null when out of memory.
  virtual ConvDBEntry* NewWriter();
  // Frees a writer of NewWriter.
  virtual void DeleteWriter(ConvDBEntry* writer);
  // After record n (final: after the last one): every commitInterval records and at the end,
  // commits conn when useTransaction and shows progress when a count is known (kind 6 when n
  // is total, else kind 4; the final one reaches the status file at once). Returns 0 or the
  // commit's code (reported).
  [[nodiscard]] virtual Result Checkpoint(CqDBConnection* conn, int32_t n, bool final);
  // Rolls conn back when useTransaction.
  virtual void Abort(CqDBConnection* conn, Result code);
  // A number of recordHelpers for record tasks that mostly wait in the kernel (copies,
  // deletions): as many as there are processors, from 2 to 8.
  static size_t KernelBoundHelpers();

  ConvApp* const app;                          // the context
  ConvDBRead* reader = nullptr;                // the record reader, owned
  CqDBConnection* srcConn;                     // where the records are read
  CqDBConnection* dstConn;                     // where the writer works
  std::string sql;                             // the text of the entry's SQL file
  const char* name;                            // table or job name, may be null
  bool useTransaction = false;                 // commit at checkpoints, roll back on failure
  bool writerStop = false;                     // no database error of the writer is continuable
  int32_t total = -1;                          // records the count query gave; -1 = no count
  int32_t failed = 0;                          // records whose handler returned 1
  size_t recordHelpers = 0;                    // helper threads for the tasks of RecordTask
  size_t recordBatch = 1;                      // tasks that wait before a sleeping helper wakes
  std::map<std::string, std::string> keyMap;   // key columns handed to the writer
};
