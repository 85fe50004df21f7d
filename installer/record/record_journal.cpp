/*
 * Writes the run's entries to the record file and keeps current_ in step with it. Each public call
 * takes mutex_, builds its lines, writes them through Append, and only then applies the same
 * entries to current_, so current_ never runs ahead of the disk. Append opens the file whenever it
 * holds no descriptor, cuts off an unfinished last line left by an earlier run once, adds the
 * header when the file is empty, and fsyncs every write. Compaction replaces the file with
 * current_.Text() and drops the descriptor, so the next append opens the new file.
 */
#include "installer/record/record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/file_replacement.h"

namespace orva::record {
namespace {

namespace sys = os::posix::sys;

// The mode both a newly created record and a compacted one get.
constexpr mode_t kRecordMode = 0644;

}  // namespace

TRecordJournal::TRecordJournal(const os::TRootFolder& root)
    : root_(root), found_(TInstallRecord::Read(root)), current_(found_) {}

void TRecordJournal::Append(const std::string& lines) {
  const std::string file = root_.FullPath(kRecordFileName);
  auto fail = [&file](int error) {
    throw TRecordError("Unable to write the record of installed modules " + file + ": " +
                       os::posix::Reason(error));
  };
  if (!file_) {
    file_ = os::posix::UniqueFd(sys::OpenAt(
        root_.Folder("", false)->get(), kRecordFileName,
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kRecordMode));
    if (!file_) fail(errno);
    struct stat st {};
    if (sys::Fstat(file_.get(), &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode))
      throw TRecordError("The record of installed modules " + file + " is not a regular file.");
    // An append a kill cut short (install_record.h) goes before the next.
    if (!tailChecked_ && static_cast<uint64_t>(st.st_size) > found_.WholeBytes()) {
      if (::ftruncate(file_.get(), static_cast<off_t>(found_.WholeBytes())) != 0) fail(errno);
      if (sys::Fsync(file_.get()) != 0) fail(errno);
    }
    tailChecked_ = true;
  }
  std::string text = lines;
  // A new record starts with its header, in the same write as its first entries.
  struct stat st {};
  if (sys::Fstat(file_.get(), &st) != 0) fail(errno);
  // Checking the open file's size rather than found_ also gives a header to a file found empty.
  if (st.st_size == 0) text = HeaderLine() + "\n" + text;
  if (!os::posix::WriteAll(file_.get(), text.data(), text.size())) fail(errno);
  if (sys::Fsync(file_.get()) != 0) fail(errno);
  // A record made just now needs its folder entry on disk as well.
  if (st.st_size == 0 && !os::posix::SyncFolder(root_.Folder("", false)->get())) fail(errno);
  // Tells Compact there is something to rewrite; a run that appended nothing leaves the file
  // untouched.
  appended_ = true;
}

void TRecordJournal::Begin(const std::vector<std::pair<std::string, std::string>>& modules) {
  std::lock_guard lock(mutex_);
  std::string lines;
  for (const auto& [module, version] : modules) lines += BegunLine(module, version) + "\n";
  // An empty list writes nothing and opens no file.
  if (lines.empty()) return;
  Append(lines);
  for (const auto& [module, version] : modules)
    current_.Apply({module, version, TEntryKind::Begun, {}, {}});
}

void TRecordJournal::FlushPlacements() {
  try {
    placements_.Flush();
  } catch (const os::TFileError& e) {
    // Stays set, so a later Compact refuses even if its own flush then succeeds.
    placementsFailed_ = true;
    throw TRecordError("Files of the run may not survive a power loss: " + std::string(e.what()));
  }
}

void TRecordJournal::Complete(TModuleRecord module) {
  module.Last = TEntryKind::Completed;
  // The folder flush precedes the "completed" line, so the line never reaches disk ahead of the
  // renames it vouches for. It runs outside mutex_.
  FlushPlacements();
  std::lock_guard lock(mutex_);
  Append(CompletedLine(module) + "\n");
  current_.Apply(std::move(module));
}

void TRecordJournal::OpenTransaction(
    const TTransaction& transaction,
    const std::vector<std::pair<std::string, std::string>>& modules) {
  std::lock_guard lock(mutex_);
  std::string lines = TransactionLine(transaction) + "\n";
  for (const auto& [module, version] : modules) lines += BegunLine(module, version) + "\n";
  Append(lines);
  // The transaction is applied before its "begun" entries, so before_ holds the modules without
  // them and a rollback removes them.
  current_.ApplyTransaction(transaction);
  for (const auto& [module, version] : modules)
    current_.Apply({module, version, TEntryKind::Begun, {}, {}});
}

void TRecordJournal::MarkCommitted() {
  std::lock_guard lock(mutex_);
  Append(CommittedLine() + "\n");
  current_.ApplyCommitted();
}

void TRecordJournal::CloseTransaction(bool rolledBack) {
  std::lock_guard lock(mutex_);
  if (!current_.Open()) return;
  current_.CloseTransaction(rolledBack);
  appended_ = true;  // the file holds the transaction: it is rewritten
  CompactLocked();
}

TInstallRecord TRecordJournal::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void TRecordJournal::Compact() {
  FlushPlacements();
  if (placementsFailed_)
    throw TRecordError("Files of the run may not survive a power loss: a folder flush failed");
  std::lock_guard lock(mutex_);
  // An open transaction's entries are what its recovery reads.
  if (!appended_ || current_.Open()) return;
  CompactLocked();
}

void TRecordJournal::CompactLocked() {
  try {
    os::posix::TFileReplacement replacement = root_.Replace(kRecordFileName, kRecordMode);
    const std::string text = current_.Text();
    replacement.Write(text.data(), text.size());
    replacement.Commit();
  } catch (const TRecordError&) {
    throw;
  } catch (const std::exception& e) {
    throw TRecordError(std::string("The record of installed modules could not be compacted: ") +
                       e.what());
  }
  // Later appends go to the compacted file, not the one it replaced.
  file_.Reset();
}

}  // namespace orva::record
