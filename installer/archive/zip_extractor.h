// Unpacking a module's zip archive under the install root. Every entry name is
// checked before the first byte is written: one hostile entry (see
// entry_name.h), a symbolic-link entry, or an entry that would be written
// through a symbolic link already under the root refuses the whole archive and
// nothing is written. Each file is written to a temporary name in its target's
// folder; when every file of the archive is written, they are flushed to disk
// together and only then renamed into place, so no half-written file ever
// carries a final name, not even after a power loss. Unix permission bits
// stored in the archive are kept (set-id and sticky bits are dropped).
#pragma once

#include <string>

#include "installer/os/root_folder.h"

namespace orva::archive {

enum class TOverwriteMode {
  omNever,   // an existing file stays as it is
  omAlways,  // an existing file is replaced
};

// Unpacks `zipFile` under `root` (which must exist). `displayName` names the
// archive in messages. Throws orva::Error with a message naming the archive
// and, where there is one, the entry.
void ExtractZip(const std::string& zipFile, const std::string& displayName,
                const os::TRootFolder& root, TOverwriteMode mode);
// The same for the root folder at the path `root`.
void ExtractZip(const std::string& zipFile, const std::string& displayName, const std::string& root,
                TOverwriteMode mode);

}  // namespace orva::archive
