// File operations the installer uses, with the platform's semantics hidden.
// Paths are UTF-8. Functions that can fail throw orva::Error with a message
// naming the file and the system's reason, unless they say otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Checks that a new version of `path` could be written beside it: a hidden
// temporary is created in its folder and removed again. Throws TFileError
// "Unable to write to <path>: <reason>".
void CheckReplaceable(const std::string& path);

// Whether a symbolic link in a file's own place is followed.
enum class TLinks { Follow, Refuse };

// The bytes of the regular file `path`, read whole. The file is opened without
// blocking and checked to be a regular file first: a FIFO, socket, device or
// folder is a TFileError naming it ("Unable to read <path>: it is a FIFO, not
// a file"), as is a file of more than `limit` bytes ("...: it is larger than
// the limit of 1 MiB") and, with TLinks::Refuse, a symbolic link at `path`.
std::string ReadWholeFile(const std::string& path, uint64_t limit, TLinks links = TLinks::Follow);
// The same, but nothing when there is no file at `path`.
std::optional<std::string> ReadWholeFileIfPresent(const std::string& path, uint64_t limit,
                                                  TLinks links = TLinks::Follow);

// The mode a file written by WriteFileReplacing gets: `mode` less the umask
// for a new file and the old file's own mode for an existing one
// (KeepExisting), or `mode` exactly, whatever was there (Exact).
enum class TModeRule { KeepExisting, Exact };

// Writes `content` to `path` through a hidden temporary file beside it
// (HiddenTempName, so a killed run's leftover is swept), written through the
// descriptor that created it, flushed to disk and renamed over `path`; the
// folder is flushed after the rename. The file holds the old content or the
// new one, never a part; a link at `path` is replaced, never written
// through. Throws TFileError "Unable to write to <path>: <reason>" and leaves
// no temporary file behind.
void WriteFileReplacing(const std::string& path, std::string_view content, int mode = 0666,
                        TModeRule rule = TModeRule::KeepExisting);

}  // namespace orva::os
