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

#include "installer/row_state.h"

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
  // The row's state changed (row_state.h): the engine's one call for what a
  // row is doing or became. The default shows it in the grid's cells
  // (ShowRowCells); a view that words rows itself overrides it and calls
  // ShowRowCells when it keeps cells too. Called on the main thread, in the
  // order the row changed; a transfer's percents may be folded (the latest
  // wins), no other change is left out.
  virtual void RowChanged(int32_t record, const TRowState& state);
  // The row's module was begun by an earlier run that did not finish it (the
  // record of installed modules says so): it is installed again, whatever
  // its file says. Called when the plan is built.
  virtual void RowUnfinished(int32_t record) { (void)record; }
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

// The grid's cells for `state`: the status code (GridStatus) and, once the
// row failed, 0 in the error cell, written through the view's SetValue only
// where they differ from what the view holds. The one place the cells are
// made from a row's state; `columns` says where they are.
void ShowRowCells(IProgressView& view, const TColumnMap& columns, int32_t record,
                  const TRowState& state);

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
