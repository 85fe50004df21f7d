// File operations the installer uses, with the platform's semantics hidden.
// Paths are UTF-8. Functions that can fail throw orva::Error with a message
// naming the file and the system's reason, unless they say otherwise.
#pragma once

#include <string>

namespace orva::os {

// Creates a new, empty, uniquely named file in the user's temporary folder
// (TMPDIR on POSIX, GetTempPathW on Windows) and returns its path.
std::string CreateTempFile();

// A regular file. On POSIX a symbolic link is never followed: it is no file,
// so nothing under the install root is read or run through one.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);        // false when it could not be removed
void ForceDirectories(const std::string& path);  // creates every missing folder

// Moves `from` to `to`, replacing `to`. The file appears under `to` only when
// complete: across filesystems it is copied to a temporary name in the target's
// folder, flushed, then renamed into place.
void MoveFileReplacing(const std::string& from, const std::string& to);

// Path pieces, "\" and "/" both counting as separators (and ":" after a drive):
// the last component; its extension from the last "." on (dot included, empty
// when there is none); the folder part with its trailing separator.
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ExtractFilePath(const std::string& path);

// Joins a folder and a name with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace orva::os
