// The record of installed modules: what this program finished under an
// install root, kept in one hidden file there (kRecordFileName) as an
// append-only journal of JSON lines. The first line names the format and its
// version; each further line is one entry about one module:
//
//   {"format":"orva-install-record","formatVersion":1}
//   {"entry":"begun","module":"Desk","version":"3.1.5.0"}
//   {"entry":"completed","module":"Desk","version":"3.1.5.0",
//    "files":[{"path":"/Desk.exe","size":123,"mode":"0755","sha256":"..."}],
//    "services":["orva-desk"]}
//
// "begun" is written before a run writes anything of the module under the
// root, "completed" after the module's files are on disk under their final
// names and its set-up and service steps succeeded. A module's state is its
// last entry: one whose last entry is "begun" was interrupted or failed and is
// never taken as up to date. File paths are relative to the root and written
// with a leading "/", so that no name is ever read back as something else.
// Every entry carries an "entry" kind. Format version 2 adds the entries of
// a staged run's commit (staged_commit.h); a version 1 record is read as well:
//
//   {"entry":"transaction","renames":["/Desk.exe","/help/a.txt"],
//    "backups":["/Desk.exe"],"folders":["/help"],"stop":["orva-desk"],
//    "start":["orva-desk"]}
//   {"entry":"committed"}
//
// "transaction" is written, flushed, before the commit stops a service or
// moves a file: the staged files that take their final names ("renames"),
// those whose old file is moved to the backup area first ("backups"), the
// folders the commit makes under the root ("folders", parents first), the
// services it stops and those that were running and are owed a start. The
// "begun" entries of the transaction's modules follow it in the same write.
// "committed" is the commit point: written once every staged file has its
// final name and the folders are flushed. A transaction without it is rolled
// back, one with it is finished (recovery.h). A record is compacted only
// when no transaction is open, and compaction ends the transaction: the
// record then holds each module's last entry again.
//
// The text is parsed strictly: a last line without its line break is an
// append cut short and counts as not written; any other line that is not one
// complete entry of a known kind with exactly its members, or a record larger than
// kMaxRecordBytes, throws TRecordError naming the file. Values are plain data;
// use them from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/root_folder.h"

namespace orva::record {

inline constexpr const char* kRecordFileName = ".orva-install.record";
inline constexpr int kRecordFormatVersion = 2;
// A record of 40,000 files takes a few MiB; this leaves room for far more.
inline constexpr size_t kMaxRecordBytes = 64u << 20;

class TRecordError : public Error {
 public:
  using Error::Error;
};

struct TRecordedFile {
  std::string Path;  // relative to the root, "/" between folders, no leading "/"
  uint64_t Size = 0;
  mode_t Mode = 0;     // permission bits
  std::string Sha256;  // lower-case hex

  bool operator==(const TRecordedFile&) const = default;
};

enum class TEntryKind { Begun, Completed };

struct TModuleRecord {
  std::string Module;  // the catalogue's `name`
  std::string Version;
  TEntryKind Last = TEntryKind::Begun;
  std::vector<TRecordedFile> Files;   // Completed only
  std::vector<std::string> Services;  // Completed only

  bool Incomplete() const { return Last == TEntryKind::Begun; }
  bool operator==(const TModuleRecord&) const = default;
};

// A staged run's commit as its journal holds it. Paths are relative to the
// root, as in TRecordedFile.
struct TTransaction {
  std::vector<std::string> Renames;  // staged files taking their final names
  std::vector<std::string> Backups;  // those whose old file is kept aside
  std::vector<std::string> Folders;  // made under the root, parents first
  std::vector<std::string> Stop;     // services the commit stops
  std::vector<std::string> Start;    // services that ran before: started again
  bool Committed = false;            // the commit point was passed

  bool operator==(const TTransaction&) const = default;
};

// One line of the journal, as written.
std::string BegunLine(const std::string& module, const std::string& version);
std::string CompletedLine(const TModuleRecord& module);
std::string HeaderLine();
std::string TransactionLine(const TTransaction& transaction);
std::string CommittedLine();

class TInstallRecord {
 public:
  // Reads the record under `root`; without one, an empty record. Throws
  // TRecordError naming the file when it cannot be read, is not a regular
  // file, is too large or is damaged.
  static TInstallRecord Read(const os::TRootFolder& root);
  // The same for the root at `path`; a missing root holds no record.
  static TInstallRecord ReadRoot(const std::string& path);
  // Parses journal text; `file` names it in errors.
  static TInstallRecord Parse(std::string_view text, const std::string& file);

  // Whether a record file was there.
  bool Exists() const { return exists_; }
  // How many bytes of the text are whole lines: the rest, if any, is an
  // append cut short, which counts as not written.
  size_t WholeBytes() const { return wholeBytes_; }
  // The module's state (its last entry), or nullptr when it has no entry.
  const TModuleRecord* Find(const std::string& module) const;
  bool Incomplete(const std::string& module) const;
  const std::map<std::string, TModuleRecord>& Modules() const { return modules_; }

  // The transaction the journal opened and no compaction ended, if any.
  const std::optional<TTransaction>& Open() const { return open_; }
  // The modules' states as they were when that transaction was opened.
  const std::map<std::string, TModuleRecord>& BeforeOpen() const { return before_; }

  // Applies one entry, as the journal would.
  void Apply(TModuleRecord entry);
  void ApplyTransaction(TTransaction transaction);
  void ApplyCommitted();
  // Ends the open transaction: rolled back, the modules return to their
  // states before it; otherwise they keep what it wrote.
  void CloseTransaction(bool rolledBack);
  // The compacted journal: the header, then each module's last entry. An
  // open transaction is not part of it (see CloseTransaction).
  std::string Text() const;

 private:
  bool exists_ = false;
  size_t wholeBytes_ = 0;
  std::map<std::string, TModuleRecord> modules_;
  std::optional<TTransaction> open_;
  std::map<std::string, TModuleRecord> before_;  // modules_ when open_ began
};

}  // namespace orva::record
