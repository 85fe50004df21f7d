// Pieces of the Win32 file operations that tests reach directly.
#pragma once

#include <string>

namespace orva::os::win32 {

// The cross-volume half of MoveFileReplacing: copies `from` to a new
// temporary file in the folder of `to`, flushes it, renames it over `to` and
// deletes `from`. On failure the temporary file is removed and `to` is left
// as it was. Throws orva::Error naming the files and the system's reason.
void CopyThenReplace(const std::string& from, const std::string& to);

}  // namespace orva::os::win32
