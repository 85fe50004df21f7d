// File operations the installer uses, with the platform's semantics hidden.
// Paths are UTF-8. Functions that can fail throw orva::Error with a message
// naming the file and the system's reason, unless they say otherwise.
#pragma once

#include <string>

#include "core/error.h"

namespace orva::os {

// A failed file operation: the message names the file, Reason() is the
// system's reason alone, for callers that word their own message.
class TFileError : public Error {
 public:
  TFileError(const std::string& message, std::string reason)
      : Error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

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

// The hidden name under which a new version of `name` is written beside it
// before it takes that name: "." + name + ".orva~" + suffix (six letters or
// digits). IsHiddenTempName recognises such a name, for removing what an
// interrupted run left behind.
std::string HiddenTempName(const std::string& name, const std::string& suffix);
bool IsHiddenTempName(const std::string& name);

// Writes `content` to `path` through a hidden temporary file beside it that
// is flushed to disk and renamed over `path`: the file holds the old content
// or the new one, never a part. A new file gets `mode` less the umask; an
// existing one keeps its mode. Throws TFileError "Unable to write to <path>:
// <reason>".
void WriteFileReplacing(const std::string& path, const std::string& content, int mode = 0666);

}  // namespace orva::os
