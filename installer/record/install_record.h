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
// Every entry carries an "entry" kind, so that later kinds (a transaction's
// commit entries) can join the journal under a new format version.
//
// The text is parsed strictly: a line that is not one complete entry of a
// known kind with exactly its members, or a record larger than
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
inline constexpr int kRecordFormatVersion = 1;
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

// One line of the journal, as written.
std::string BegunLine(const std::string& module, const std::string& version);
std::string CompletedLine(const TModuleRecord& module);
std::string HeaderLine();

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
  // The module's state (its last entry), or nullptr when it has no entry.
  const TModuleRecord* Find(const std::string& module) const;
  bool Incomplete(const std::string& module) const;
  const std::map<std::string, TModuleRecord>& Modules() const { return modules_; }

  // Applies one entry, as the journal would.
  void Apply(TModuleRecord entry);
  // The compacted journal: the header, then each module's last entry.
  std::string Text() const;

 private:
  bool exists_ = false;
  std::map<std::string, TModuleRecord> modules_;
};

}  // namespace orva::record
