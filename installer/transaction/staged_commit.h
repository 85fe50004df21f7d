// A staged run: how it changes the installed product in one short commit or
// not at all. Every row of the run downloads, verifies and unpacks into the
// staging area (transaction_area.h) with the same checks as an ordinary run,
// while the product keeps running: no service is stopped, no file under the
// root changes and no set-up program runs. Each row then hands its staged
// files over (Arrive) and waits, without a thread, until the commit is
// decided; a row that ends without its files staged (a failure, a cancel)
// says so (Leave). The last row to do either decides, on its own thread:
//
// - a row failed or the run was cancelled: the staging area is removed, and
//   nothing under the root was changed;
// - otherwise it commits: it writes the journal's transaction (with the
//   rows' "begun" entries) and flushes it, stops the services an ordinary run
//   stops, moves each replaced file into the backup area and each staged file
//   into its place, flushes the folders and writes the commit mark. A failure
//   before the mark rolls the files back, starts again the services that were
//   running and ends the transaction: the root is as before.
//
// After the mark the rows go on as in an ordinary run, on the root itself:
// set-up programs and service installs in the same order, each module's
// "completed" entry, then the catalogue's services. Finish, once the rows
// have ended, removes the backups and the staging area and ends the
// transaction in the record. A kill anywhere is repaired by recovery.h with
// the same rule: before the mark roll back, after it roll forward.
//
// Threads: Arrive and Leave from the rows' threads (the deciding one does the
// commit); Finish from the thread that ends the run.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "installer/record/record_journal.h"
#include "os/root_folder.h"

namespace orva::transaction {

// What the commit needs of the run that owns it.
struct TCommitHooks {
  // The catalogue's services an ordinary run stops before its first row.
  std::vector<std::string> CatalogueServices;
  std::function<bool(const std::string&)> Running;
  std::function<void(const std::string&)> Stop;   // waits for the stop
  std::function<void(const std::string&)> Start;  // waits for the start
  std::function<bool()> Cancelled;
  std::function<void()> Cancel;
  // A message for the run's error list.
  std::function<void(const std::string&)> Report;
};

// One row whose files wait in the staging area.
struct TStagedRow {
  std::string Module;
  std::string Version;
  // The staged files (paths relative to the root). The commit takes out the
  // files it left as they were (KeepExisting).
  std::vector<record::TRecordedFile>* Files = nullptr;
  // An existing file under the root stays as it is (an archive whose
  // `overwrite` asks to keep what is there).
  bool KeepExisting = false;
  // The row's own service, stopped by an ordinary run's row before its
  // download; empty when there is none or it is not installed yet.
  std::string Service;
  // Set by the commit: the row's service was running when it was stopped.
  bool* ServiceWasRunning = nullptr;
};

class TStagedCommit {
 public:
  // `rows`: how many rows will Arrive or Leave.
  TStagedCommit(const os::TRootFolder& root, record::TRecordJournal& journal, TCommitHooks hooks,
                size_t rows);

  // The folder the rows write their files into. Made fresh by the
  // constructor; throws orva::Error when it cannot be.
  const std::shared_ptr<const os::TRootFolder>& Staging() const { return staging_; }

  // The row is staged. True when this call decided the commit (every row
  // is in): Committed or NothingChanged then says how.
  bool Arrive(TStagedRow row);
  // The row ended without its files staged; true when this call decided.
  bool Leave();

  // True once the commit mark is written.
  bool Committed() const;
  // True when the run ended without changing the root: staging discarded
  // or the commit rolled back. False while undecided.
  bool NothingChanged() const;
  // The catalogue's services that ran before the commit stopped them.
  std::vector<std::string> StoppedCatalogueServices() const;

  // After the last row's end: removes the backups and the staging area and
  // ends the transaction in the record. Reports what fails; the next run's
  // recovery finishes it then.
  void Finish();

 private:
  // Broken: a roll-back that could not restore every file; the journal and
  // the backups stay for recovery.
  enum class TState { Staging, Committed, Unchanged, Broken };
  // Under mutex_, by the deciding thread.
  void Decide(bool failed);
  void Discard();
  TState Commit();

  const os::TRootFolder& root_;
  record::TRecordJournal& journal_;
  const TCommitHooks hooks_;
  std::shared_ptr<const os::TRootFolder> staging_;

  mutable std::mutex mutex_;
  size_t waiting_ = 0;  // rows that have neither arrived nor left
  bool failed_ = false;
  TState state_ = TState::Staging;
  std::vector<TStagedRow> rows_;
  std::vector<std::string> stoppedCatalogue_;
};

}  // namespace orva::transaction
