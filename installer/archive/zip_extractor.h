// Unpacking a module's zip archive under the install root. Every entry is
// checked before the first byte is written, and one bad entry refuses the whole
// archive with nothing written: a hostile name (see entry_name.h), a
// symbolic-link entry, an entry that would be written through a symbolic link
// already under the root, a name that is a file for one entry and a folder for
// another, a file entry over an existing folder or a folder over an existing
// file. The entries' declared sizes must fit the root's free space with a
// margin, and no entry may hold more (or less) than it declares. Each file is
// written to a temporary name in its target's folder; when every file of the
// archive is written, they are flushed to disk together and only then renamed
// into place, so no half-written file ever carries a final name, not even
// after a power loss. The file named as the archive's last to place (the
// module's version-bearing file) takes its name after every other, so an
// unpack cut short leaves the old version there and the module outdated.
// Names and path lengths are checked against the limits of the root's
// filesystem before the first write. The files are written by several threads at once (see
// core_budget.h); a failure in any of them stops the others and leaves no
// file written. Unix permission bits stored in the archive are kept,
// less the process's umask (set-id and sticky bits are dropped).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "installer/archive/core_budget.h"
#include "os/root_folder.h"

namespace orva::archive {

enum class TOverwriteMode {
  omNever,   // an existing file stays as it is
  omAlways,  // an existing file is replaced
};

// Unpacking stopped by the caller's cancel check; nothing was written.
class TExtractionCancelled : public Error {
 public:
  using Error::Error;
};

// A file the unpack wrote, as it went to disk: its digest is of the bytes
// written, never read back.
struct TWrittenFile {
  std::string Path;  // relative to the root, "/" between folders
  uint64_t Size = 0;
  mode_t Mode = 0;     // permission bits
  std::string Sha256;  // lower-case hex
};

// Unpacks `zipFile` under `root` (which must exist). `displayName` names the
// archive in messages. Throws orva::Error with a message naming the archive
// and, where there is one, the entry. `cancelled`, when given, is asked before
// each file is written, from any of the threads writing them; when it says
// so, the files written so far are removed and TExtractionCancelled is thrown.
// `placeLast`, when not empty, is the path (relative to the root) of the file
// that takes its name last. `reserve`, when given, is told the declared bytes
// of the files the unpack will write, once every check has passed and before
// the first write; it may throw orva::Error to refuse the archive, with
// nothing written. The extra writer threads borrow their cores from `cores`
// (nullptr: a budget of this unpack's own, for a caller that unpacks one
// archive at a time). Returns the files written, in the order they took
// their names (files kept as they were are not among them).
std::vector<TWrittenFile> ExtractZip(const std::string& zipFile, const std::string& displayName,
                                     const os::TRootFolder& root, TOverwriteMode mode,
                                     const std::function<bool()>& cancelled = {},
                                     const std::string& placeLast = {},
                                     const std::function<void(uint64_t)>& reserve = {},
                                     TCoreBudget* cores = nullptr);
// The same for the root folder at the path `root`.
std::vector<TWrittenFile> ExtractZip(const std::string& zipFile, const std::string& displayName,
                                     const std::string& root, TOverwriteMode mode,
                                     TCoreBudget* cores = nullptr);

}  // namespace orva::archive
