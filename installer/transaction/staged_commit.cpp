#include "installer/transaction/staged_commit.h"

#include <map>
#include <set>
#include <utility>

#include "core/ascii.h"
#include "core/error.h"
#include "installer/transaction/transaction_area.h"

namespace orva::transaction {
namespace {

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

TStagedCommit::TStagedCommit(const os::TRootFolder& root, record::TRecordJournal& journal,
                             TCommitHooks hooks, size_t rows)
    : root_(root),
      journal_(journal),
      hooks_(std::move(hooks)),
      staging_(MakeStagingArea(root)),
      waiting_(rows) {}

bool TStagedCommit::Arrive(TStagedRow row) {
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
  if (--waiting_ != 0) return false;
  Decide(failed_ || hooks_.Cancelled());
  return true;
}

bool TStagedCommit::Leave() {
  std::lock_guard lock(mutex_);
  failed_ = true;
  if (--waiting_ != 0) return false;
  Decide(true);
  return true;
}

bool TStagedCommit::Committed() const {
  std::lock_guard lock(mutex_);
  return state_ == TState::Committed;
}

bool TStagedCommit::NothingChanged() const {
  std::lock_guard lock(mutex_);
  return state_ == TState::Unchanged;
}

std::vector<std::string> TStagedCommit::StoppedCatalogueServices() const {
  std::lock_guard lock(mutex_);
  return stoppedCatalogue_;
}

void TStagedCommit::Decide(bool failed) {
  state_ = failed ? TState::Unchanged : Commit();
  // The staging area goes with a staging that never reached the root; a
  // roll-back removed it itself, or left it for recovery.
  if (failed || (state_ == TState::Unchanged && AreaExists(root_))) Discard();
  if (state_ != TState::Committed) hooks_.Cancel();
}

void TStagedCommit::Discard() {
  try {
    RemoveArea(root_);
  } catch (const std::exception& e) {
    // Left for the next run, which removes it before anything else.
    hooks_.Report(e.what());
  }
}

TStagedCommit::TState TStagedCommit::Commit() {
  // Each staged file once; a file of a row that keeps what is there stays
  // out when the root has one.
  std::vector<std::string> paths;
  std::set<std::string> seen;
  record::TTransaction transaction;
  std::vector<std::pair<std::string, std::string>> modules;
  try {
    for (TStagedRow& row : rows_) {
      if (row.Files == nullptr) continue;
      if (row.KeepExisting)
        std::erase_if(*row.Files, [this](const record::TRecordedFile& file) {
          return root_.Stat(file.Path).has_value();
        });
      for (const record::TRecordedFile& file : *row.Files)
        if (seen.insert(file.Path).second) paths.push_back(file.Path);
    }
    PlanMoves(root_, paths, transaction);
    std::set<std::string> named;
    auto add = [&](const std::string& name) {
      if (name.empty() || !named.insert(ascii::ToLower(name)).second) return;
      transaction.Stop.push_back(name);
      if (hooks_.Running(name)) transaction.Start.push_back(name);
    };
    for (const std::string& name : hooks_.CatalogueServices) add(name);
    for (const TStagedRow& row : rows_) add(row.Service);
    for (const TStagedRow& row : rows_) modules.emplace_back(row.Module, row.Version);
    journal_.OpenTransaction(transaction, modules);
  } catch (const std::exception& e) {
    hooks_.Report(std::string(e.what()) + " Nothing was changed.");
    return TState::Unchanged;
  }

  // From the journal on, anything short of the commit mark is rolled back.
  std::string failure;
  bool committed = false;
  try {
    for (const std::string& name : transaction.Stop) hooks_.Stop(name);
    // A cancel while the services stopped still ends before any file moves.
    if (!hooks_.Cancelled()) {
      MoveIntoPlace(root_, transaction);
      journal_.MarkCommitted();
      committed = true;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (committed) {
    std::set<std::string> running;
    for (const std::string& name : transaction.Start) running.insert(ascii::ToLower(name));
    for (const std::string& name : hooks_.CatalogueServices)
      if (running.count(ascii::ToLower(name)) != 0) stoppedCatalogue_.push_back(name);
    for (TStagedRow& row : rows_)
      if (row.ServiceWasRunning != nullptr && !row.Service.empty())
        *row.ServiceWasRunning = running.count(ascii::ToLower(row.Service)) != 0;
    return TState::Committed;
  }

  std::string undone;
  bool restored = true;
  try {
    const size_t files = RollBack(root_, transaction);
    undone = std::to_string(files) + " replaced files restored";
  } catch (const std::exception& e) {
    // The journal stays open: the next run's recovery finishes the roll-back.
    restored = false;
    undone = std::string("not every file could be restored (") + e.what() +
             "); the next run restores them";
  }
  std::vector<std::string> started;
  for (const std::string& name : transaction.Start) {
    try {
      hooks_.Start(name);
      started.push_back(name);
    } catch (const std::exception& e) {
      hooks_.Report(e.what());
    }
  }
  if (!started.empty()) undone += ", services started again: " + List(started);
  if (restored) {
    try {
      RemoveArea(root_);
      journal_.CloseTransaction(true);
    } catch (const std::exception& e) {
      hooks_.Report(e.what());
    }
  }
  // A cancel is no failure: the cancelled run says what it left.
  if (!failure.empty() || !restored)
    hooks_.Report("The update could not be put in place: " + failure +
                  " It was rolled back: " + undone + ".");
  return restored ? TState::Unchanged : TState::Broken;
}

void TStagedCommit::Finish() {
  if (!Committed()) return;
  try {
    RemoveArea(root_);
    journal_.CloseTransaction(false);
  } catch (const std::exception& e) {
    hooks_.Report(e.what());
  }
}

}  // namespace orva::transaction
