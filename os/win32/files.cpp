// File operations on the Win32 API.

#include "core/error.h"
#include "os/win32/file_ops.h"
#include "os/win32/handles.h"
#include "os/win32/wide_text.h"

namespace orva::os {
namespace {

using win32::Narrow;
using win32::SystemMessage;
using win32::Widen;

// Both moves replace an existing target and do not return until the move is written through to
// disk.
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// A new empty file with a unique name in `folder` (GetTempFileNameW makes it).
std::wstring NewTempFileIn(const std::wstring& folder) {
  wchar_t name[MAX_PATH + 1] = {};
  // A unique number of 0 makes GetTempFileNameW choose the name and create the empty file, so the
  // name is taken when this returns.
  if (GetTempFileNameW(folder.c_str(), L"orv", 0, name) == 0) {
    const DWORD error = GetLastError();
    throw Error("Unable to create a temporary file in " + Narrow(folder) + ": " +
                SystemMessage(error));
  }
  return name;
}

[[noreturn]] void ThrowMoveError(const std::string& from, const std::string& to, DWORD error) {
  throw Error("Unable to move " + from + " to " + to + ": " + SystemMessage(error));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string CreateTempFile() {
  wchar_t folder[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // A result above the buffer size is the size GetTempPathW would need, so a temporary path too
  // long for the buffer fails here as well.
  if (length == 0 || length > MAX_PATH + 1) {
    const DWORD error = GetLastError();
    throw Error("Unable to find the temporary folder: " + SystemMessage(error));
  }
  return Narrow(NewTempFileIn(folder));
}

bool FileExists(const std::string& path) {
  try {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  } catch (const Error&) {
    return false;
  }
}

bool DirectoryExists(const std::string& path) {
  try {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (const Error&) {
    return false;
  }
}

bool DeleteFile(const std::string& path) {
  try {
    // The result is false both when the file cannot be deleted and when the path cannot be
    // converted.
    return ::DeleteFileW(Widen(path).c_str()) != 0;
  } catch (const Error&) {
    return false;
  }
}

void ForceDirectories(const std::string& path) {
  // Trailing separators are stripped first, down to one character, so "C:\a\b\" and "C:\a\b" make
  // the same folder; an empty path does nothing.
  std::string folder = path;
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  if (folder.empty() || DirectoryExists(folder)) return;
  const std::string parent = ExtractFilePath(folder);
  // Parents are created first, recursively; the size check stops the recursion when
  // ExtractFilePath returns no shorter path.
  if (!parent.empty() && parent.size() < folder.size()) ForceDirectories(parent);
  if (!CreateDirectoryW(Widen(folder).c_str(), nullptr)) {
    const DWORD error = GetLastError();
    // Another process may create the folder between the check and the call; that still counts as
    // success if a folder is there now.
    if (error == ERROR_ALREADY_EXISTS && DirectoryExists(folder)) return;
    throw Error("Unable to create folder " + folder + ": " + SystemMessage(error));
  }
}

void MoveFileReplacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), kMoveFlags)) return;
  const DWORD error = GetLastError();
  // Only a move across volumes falls back to copying; any other failure throws at once.
  if (error != ERROR_NOT_SAME_DEVICE) ThrowMoveError(from, to, error);
  win32::CopyThenReplace(from, to);
}

namespace win32 {

void CopyThenReplace(const std::string& from, const std::string& to) {
  const std::wstring source = Widen(from);
  const std::wstring target = Widen(to);
  std::string folder = ExtractFilePath(to);
  // A target with no folder part gets its temporary file in the current folder.
  if (folder.empty()) folder = ".";
  const std::wstring temp = NewTempFileIn(Widen(folder));
  DWORD error = ERROR_SUCCESS;
  // FALSE lets CopyFileW overwrite the empty file that NewTempFileIn made.
  if (!CopyFileW(source.c_str(), temp.c_str(), FALSE)) {
    error = GetLastError();
  } else {
    // The copy is complete and on disk before it takes the target's name.
    const KernelHandle file = OpenFileHandle(CreateFileW(
        temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Both an open failure and a flush failure are recorded, and the handle is closed when the
    // block ends, before the rename.
    if (!file || !FlushFileBuffers(file.get())) error = GetLastError();
  }
  // The rename runs only after the copy and flush succeed, so the error reported is the first one
  // that occurred.
  if (error == ERROR_SUCCESS && !MoveFileExW(temp.c_str(), target.c_str(), kMoveFlags))
    error = GetLastError();
  // The temporary file is deleted on every failure, and the target keeps its old content.
  if (error != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    ThrowMoveError(from, to, error);
  }
  // The target is complete; a source that cannot be removed is left behind.
  ::DeleteFileW(source.c_str());
}

}  // namespace win32
}  // namespace orva::os
