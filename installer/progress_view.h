// What the engine needs of a front end's progress table and of its main thread.
// Cells are written only on the main thread. Worker threads never wait for
// it to take a row change: they post their changes (IMainThread::Post, through
// the run's TProgressRelay), and the main thread applies them when it next
// serves its queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "installer/row_step.h"

namespace orva {

// Empty, an integer (status codes), or text (module type, RTF description).
using TCellValue = std::variant<std::monostate, int32_t, std::string>;

// Positions of the progress table's columns, set once by the front end.
struct TColumnMap {
  int32_t ModuleType = 0;
  int32_t Description = 1;
  int32_t Status = 2;
  int32_t Error = 3;
};

class IProgressView {
 public:
  virtual ~IProgressView() = default;
  virtual int32_t RecordCount() const = 0;
  virtual void SetRecordCount(int32_t count) = 0;
  virtual TCellValue Value(int32_t record, int32_t column) const = 0;
  virtual void SetValue(int32_t record, int32_t column, const TCellValue& value) = 0;
  // Whether the view shows a transfer's percent as it rises. One that does
  // not gets only a transfer's first percent (the row's change to
  // downloading), so a run costs it nothing per tick. Asked once per plan.
  virtual bool ShowsPercent() const { return true; }
  // The row's module left the file already under the root as it was (a plain
  // file whose `overwrite` is off): called before the row's status becomes
  // done, so a front end can tell "kept" from "installed". The versions are
  // the kept file's (empty without one) and the catalogue's.
  virtual void RowKept(int32_t record, const std::string& installedVersion,
                       const std::string& catalogueVersion) {
    (void)record, (void)installedVersion, (void)catalogueVersion;
  }
  // The download address of the module of a row with work, its credentials
  // masked; given when the plan is built, so that a front end can name the
  // address of a row that fails.
  virtual void RowAddress(int32_t record, const std::string& address) {
    (void)record, (void)address;
  }
  // The record failed at `step`; called just before its status becomes
  // failed. Views that name the download address show it only for a failed
  // transfer.
  virtual void RowFailed(int32_t record, TRowStep step) { (void)record, (void)step; }
  // The bytes the record's download holds when its transfer has ended, well
  // or not (a resumed transfer's kept part included). Called on the main
  // thread, once per transfer.
  virtual void RowTransferred(int32_t record, uint64_t bytes) { (void)record, (void)bytes; }
  // The length in bytes the record's download declared as its transfer began
  // (the whole file's when it resumes). Called on the main thread before the
  // transfer's first percentage, for each attempt that declares one; never
  // for a transfer of unknown length.
  virtual void RowLength(int32_t record, uint64_t bytes) { (void)record, (void)bytes; }
  // The row's module was begun by an earlier run that did not finish it (the
  // record of installed modules says so): it is installed again, whatever
  // its file says. Called when the plan is built.
  virtual void RowUnfinished(int32_t record) { (void)record; }
  // A staged run's row has its files in the staging area; its status stays
  // working until the run's commit puts them under the root. Called on the
  // main thread.
  virtual void RowStaged(int32_t record) { (void)record; }
  // The record's download failed in passing and is tried again: retry number
  // `retry` of `retries`, after `reason`. Called on the main thread; views
  // that keep a log or a count override it.
  virtual void NoteRetry(int32_t record, int32_t retry, int32_t retries,
                         const std::string& reason) {
    (void)record, (void)retry, (void)retries, (void)reason;
  }
  // What a program the record's module ran (its set-up program, its service
  // installation command) wrote to its standard output and error, bounded;
  // called on the main thread when its wait has ended, only when it wrote
  // something. Views that keep a log override it.
  virtual void ProgramOutput(int32_t record, const std::string& program,
                             const std::string& output) {
    (void)record, (void)program, (void)output;
  }
};

class IMainThread {
 public:
  virtual ~IMainThread() = default;
  virtual bool IsMainThread() const = 0;
  // Runs `call` on the main thread and returns when it has run (at once when
  // already on the main thread). Exceptions thrown by `call` reach the caller.
  // For what needs the main thread's answer, or its moment: a run's
  // completion, never a row's progress.
  virtual void RunAndWait(const std::function<void()>& call) = 0;
  // Queues `call` to run on the main thread and returns at once, also on the
  // main thread. Calls run in the order they were queued, RunAndWait's
  // included, so a RunAndWait runs after every call its thread posted
  // before. `call` must not throw.
  virtual void Post(std::function<void()> call) = 0;
};

}  // namespace orva
