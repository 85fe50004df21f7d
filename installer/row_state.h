// What one plan row is doing or became, as one value: the engine keeps one
// per row, changes it as the row's work goes on and hands a copy to the front
// end's view (IProgressView::RowChanged) with each change. Everything a front
// end tells of a row comes from it: the grid's status and error cells
// (GridStatus, ShowRowCells in progress_view.h), and every word of the
// console, the log, the run report and the wizard (row_wording.h).
//
// The phases a row goes through, in order: queued, downloading (a transfer's
// percent once its length is known; before that the row is working on its
// start), placing or unpacking, staged (a staged run's row whose files wait
// for the commit), running set-up, installing service, starting service, and
// one final phase: done, kept, up to date, failed or cancelled. A row that
// fails is never done first, and a row that finished is never cancelled
// afterwards (MayFollow).
//
// Plain values: usable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "installer/row_step.h"

namespace orva {

// The grid's status codes, as GridStatus derives them from a row's state; a
// code from 0 to 100 is a transfer's percent.
inline constexpr int32_t STATUS_DONE = 200;
inline constexpr int32_t STATUS_WORKING = 202;
inline constexpr int32_t STATUS_QUEUED = 203;
inline constexpr int32_t STATUS_CANCELLED = 404;
inline constexpr int32_t STATUS_FAILED = 501;

enum class TRowPhase {
  Queued,
  Downloading,
  Placing,
  Unpacking,
  Staged,
  SettingUp,
  InstallingService,
  StartingService,
  Done,
  Kept,
  UpToDate,
  Failed,
  Cancelled,
};

struct TRowState {
  using TTime = std::chrono::system_clock::time_point;

  TRowPhase Phase = TRowPhase::Queued;
  // Downloading: the transfer's percent, once its length is known.
  std::optional<int32_t> Percent;
  // The transfer's latest retry, of how many it may have; 0 before any.
  int32_t Retry = 0;
  int32_t Retries = 0;
  // The step under way; for a failed row the step it failed at.
  TRowStep Step = TRowStep::Transfer;
  // The module's download address, credentials masked; empty for a row
  // without work.
  std::string Address;
  // Failed: why, as the engine reported it first.
  std::string Message;
  // Kept: the kept file's version (empty without one) and the catalogue's.
  std::string InstalledVersion;
  std::string CatalogueVersion;
  // A staged run's row whose files went to the staging area.
  bool FilesStaged = false;
  // Transfers begun: 1 once the row's work began, one more per retry.
  int32_t Attempts = 0;
  // What the download held when its transfer ended (a resumed transfer's
  // kept part included), and the length it declared (0 while unknown).
  uint64_t Bytes = 0;
  uint64_t Length = 0;
  // When the row's work began; when it reached its final phase.
  std::optional<TTime> StartedAt;
  std::optional<TTime> EndedAt;

  bool operator==(const TRowState&) const = default;
};

// Done, kept, up to date, failed or cancelled: the row's work has ended
// (only cancelled may still follow failed, MayFollow).
constexpr bool IsFinal(TRowPhase phase) {
  return phase == TRowPhase::Done || phase == TRowPhase::Kept || phase == TRowPhase::UpToDate ||
         phase == TRowPhase::Failed || phase == TRowPhase::Cancelled;
}

// Whether the row ended with its module in place (done, kept, up to date).
constexpr bool IsFinished(TRowPhase phase) {
  return phase == TRowPhase::Done || phase == TRowPhase::Kept || phase == TRowPhase::UpToDate;
}

// Whether `later` tells the same step as `earlier`, so that a front end that
// has not yet shown `earlier` may show `later` alone: the same phase, and for
// a transfer the same as to its percent (a transfer's start before its first
// percent is a step of its own, its percents fold into the latest).
constexpr bool SameStep(const TRowState& earlier, const TRowState& later) {
  return earlier.Phase == later.Phase && earlier.Percent.has_value() == later.Percent.has_value();
}

// Whether a row in phase `from` may go on to phase `to`. Nothing follows
// done, kept or up to date: a row that finished is never cancelled or failed
// afterwards. Only cancelled follows failed: a failure the run's cancel
// brought about (a transfer it aborted, a program it left running) is told,
// and the row then ends cancelled; a failed row never becomes done. Any
// other phase may follow any phase of work.
constexpr bool MayFollow(TRowPhase from, TRowPhase to) {
  if (IsFinished(from)) return false;
  if (from == TRowPhase::Failed) return to == TRowPhase::Cancelled;
  if (from == TRowPhase::Cancelled) return false;
  return true;
}

// The grid's status cell for the state: 203 queued, the percent of a
// transfer that knows it, 202 for every other phase of work, 200 done, kept
// or up to date, 501 failed, 404 cancelled.
constexpr int32_t GridStatus(const TRowState& state) {
  switch (state.Phase) {
    case TRowPhase::Queued:
      return STATUS_QUEUED;
    case TRowPhase::Downloading:
      return state.Percent ? *state.Percent : STATUS_WORKING;
    case TRowPhase::Placing:
    case TRowPhase::Unpacking:
    case TRowPhase::Staged:
    case TRowPhase::SettingUp:
    case TRowPhase::InstallingService:
    case TRowPhase::StartingService:
      return STATUS_WORKING;
    case TRowPhase::Done:
    case TRowPhase::Kept:
    case TRowPhase::UpToDate:
      return STATUS_DONE;
    case TRowPhase::Failed:
      return STATUS_FAILED;
    case TRowPhase::Cancelled:
      return STATUS_CANCELLED;
  }
  return STATUS_WORKING;
}

}  // namespace orva
