// Recovery of a staged run that ended before its transaction did (a kill, a
// power loss, a roll-back that could not finish). Under the root's run lock,
// before anything else touches the root, it applies the commit's one rule
// (staged_commit.h) to what the record and the transaction area hold:
//
// - a transaction without its commit mark is rolled back: every backed-up
//   file returns to its place, the staged files that took a place of their
//   own are removed, the services that were running are started again, and
//   the record says again what it said before the transaction;
// - a committed one is finished: the services it stopped that were running
//   are started, and the record keeps what the run wrote (a module whose
//   set-up did not finish stays "begun", so the next run installs it again);
// - a staging area without a transaction (the kill struck while staging) is
//   removed: nothing under the root had been changed.
//
// Either way the backups and the staging area are removed and the record is
// compacted. Applying it again after a kill during recovery gives the same
// end. Any thread, with the run lock held.
#pragma once

#include <string>

#include "os/os_layer.h"
#include "os/root_folder.h"

namespace orva::transaction {

enum class TRecoveryAction { Nothing, Discarded, RolledBack, RolledForward };

struct TRecovery {
  TRecoveryAction Action = TRecoveryAction::Nothing;
  std::string Summary;  // one sentence on what was done; empty for Nothing
};

// Throws orva::Error (the record's TRecordError included) saying what could
// not be recovered; what could be is done.
TRecovery Recover(const os::TRootFolder& root, os::IOperatingSystem& system);

}  // namespace orva::transaction
