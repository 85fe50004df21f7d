// A run's hold on the record of installed modules (install_record.h). Opened
// under the run's root lock, it reads the record as the run found it, then
// appends to it: Begin once, before the run writes anything under the root,
// for every row that has work; Complete for each module as it is finished;
// Compact once at the end, which rewrites the journal as each module's last
// entry (a new file beside it, flushed and renamed over it). Each append is a
// single write of whole lines, flushed to disk before it returns. A kill can
// cut a long write short; the reader takes such a last line as not written,
// and the first append of the next run cuts it off, so the journal holds each
// entry whole or not at all.
//
// A staged run adds its commit's entries (install_record.h): OpenTransaction
// in place of Begin, MarkCommitted at the commit point, and CloseTransaction
// once the commit is rolled back or finished, which compacts the record.
// Compact leaves a record with an open transaction as it is: its recovery
// needs the entries.
//
// Files the run puts in place leave their folder flushes to Placements(): a
// module's "completed" entry is appended only after the folders renamed into
// so far are flushed, and Compact flushes what is left, so every file a run
// reports done survives a power loss, with each folder flushed once per batch
// rather than once per file.
//
// Threads: Begin, the transaction's calls and Compact on one thread at a
// time; Complete and Placements from any installer thread (appends are
// serialised here).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "installer/record/install_record.h"
#include "os/posix/file_replacement.h"
#include "os/posix/unique_fd.h"
#include "os/root_folder.h"

namespace orva::record {

class TRecordJournal {
 public:
  // Reads the record under `root` (throws TRecordError when it is damaged).
  // Nothing is written until Begin.
  explicit TRecordJournal(const os::TRootFolder& root);

  // The record as the run found it.
  const TInstallRecord& Found() const { return found_; }

  // Appends "begun" for each (module, version) in one flushed write. Throws
  // TRecordError; nothing of the run may be written under the root then.
  void Begin(const std::vector<std::pair<std::string, std::string>>& modules);
  // The batch a placement's Commit leaves its folder flush to.
  os::posix::TFolderFlushes& Placements() { return placements_; }
  // Flushes the placements' folders, then appends the module's "completed"
  // entry, flushed. Throws TRecordError.
  void Complete(TModuleRecord module);
  // Appends the transaction and a "begun" entry for each (module, version)
  // in one flushed write. Throws TRecordError.
  void OpenTransaction(const TTransaction& transaction,
                       const std::vector<std::pair<std::string, std::string>>& modules);
  // Appends the commit mark, flushed. Throws TRecordError.
  void MarkCommitted();
  // Ends the open transaction and compacts the record: rolled back, every
  // module is recorded as before the transaction. Throws TRecordError.
  void CloseTransaction(bool rolledBack);
  // The record with this run's entries applied.
  TInstallRecord Current() const;

  // Flushes the placements' folders, then rewrites the record as each
  // module's last entry. Throws TRecordError; the journal as it stands stays
  // valid then.
  void Compact();

 private:
  void Append(const std::string& lines);
  void CompactLocked();
  void FlushPlacements();

  const os::TRootFolder& root_;
  const TInstallRecord found_;
  os::posix::TFolderFlushes placements_;
  std::atomic<bool> placementsFailed_ = false;  // a flush failed during the run
  mutable std::mutex mutex_;                    // the members below
  TInstallRecord current_;                      // found_ with this run's entries applied
  os::posix::UniqueFd file_;
  bool appended_ = false;
  bool tailChecked_ = false;  // the file as found was cut back to whole lines
};

}  // namespace orva::record
