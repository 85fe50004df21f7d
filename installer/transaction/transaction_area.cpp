/*
 * Manages the area under the root that holds staged files and backups, and performs a
 * transaction's file moves with POSIX *at calls on folder descriptors. PlanMoves records, before
 * anything changes, which paths are renamed, which folders must be created and which existing
 * files are backed up. MoveIntoPlace carries out that plan, and RollBack undoes it in reverse.
 * Both go through TFolders, which opens each folder once and flushes only those written to.
 */
#include "installer/transaction/transaction_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "core/error.h"
#include "os/posix/file_calls.h"
#include "os/posix/file_replacement.h"
#include "os/posix/unique_fd.h"

namespace orva::transaction {
namespace {

namespace sys = os::posix::sys;
using os::posix::Reason;
using os::posix::UniqueFd;

// "a/b/c" -> ("a/b", "c"); "c" -> ("", "c").
std::pair<std::string, std::string> SplitLast(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& relative) {
  // An empty relative path means the folder itself, so no trailing slash appears.
  return relative.empty() ? folder : folder + "/" + relative;
}

// Removes `name` in the folder `parent` and, for a folder, all it holds,
// never following a link.
void RemoveTreeAt(int parent, const std::string& name, const std::string& shown) {
  // O_DIRECTORY with O_NOFOLLOW makes the open fail on a link or a plain file instead of entering
  // it; that is how the cases below are told apart.
  const UniqueFd fd(
      sys::OpenAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Already gone counts as done, so a repeated removal succeeds.
    if (errno == ENOENT) return;
    if (errno != ENOTDIR && errno != ELOOP)
      throw Error("Unable to remove " + shown + ": " + Reason(errno));
    if (sys::UnlinkAt(parent, name.c_str(), 0) != 0 && errno != ENOENT)
      throw Error("Unable to remove " + shown + ": " + Reason(errno));
    return;
  }
  std::vector<std::string> names;
  {
    // fdopendir takes ownership of the descriptor it is given and closedir closes it. A duplicate
    // is therefore handed over, and fd stays open for the *at removals below.
    const int copy = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
      const int error = errno;
      if (copy >= 0) close(copy);
      throw Error("Unable to remove " + shown + ": " + Reason(error));
    }
    while (const dirent* entry = readdir(dir)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    closedir(dir);
  }
  // Children go first, because AT_REMOVEDIR only removes an empty folder.
  for (const std::string& child : names) RemoveTreeAt(fd.get(), child, shown + "/" + child);
  if (sys::UnlinkAt(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    throw Error("Unable to remove " + shown + ": " + Reason(errno));
}

// The open folders of one pass, each opened once; those written to are
// flushed at the end.
class TFolders {
 public:
  explicit TFolders(const os::TRootFolder& root) : root_(root) {}

  int Get(const std::string& relative, bool create, bool changes) {
    auto found = open_.find(relative);
    if (found == open_.end()) found = open_.emplace(relative, root_.Folder(relative, create)).first;
    if (changes) changed_.insert(relative);
    return found->second->get();
  }

  void Flush() {
    for (const std::string& relative : changed_)
      if (!os::posix::SyncFolder(Get(relative, false, false)))
        throw Error("Unable to flush the folder " + root_.FullPath(relative) + ": " +
                    Reason(errno));
    changed_.clear();
  }

 private:
  const os::TRootFolder& root_;
  std::map<std::string, std::shared_ptr<const UniqueFd>> open_;
  std::set<std::string> changed_;
};

void Move(const os::TRootFolder& root, TFolders& folders, const std::string& from,
          const std::string& to, bool createTarget) {
  const auto [fromParent, fromName] = SplitLast(from);
  const auto [toParent, toName] = SplitLast(to);
  // Both parents are marked changed because a rename alters both folders' entries. Only the
  // target's parent may be created, since a backup path's folders may not exist yet.
  const int fromFd = folders.Get(fromParent, false, true);
  const int toFd = folders.Get(toParent, createTarget, true);
  if (sys::RenameAt(fromFd, fromName.c_str(), toFd, toName.c_str()) != 0)
    throw Error("Unable to move " + root.FullPath(from) + " to " + root.FullPath(to) + ": " +
                Reason(errno));
}

}  // namespace

bool AreaExists(const os::TRootFolder& root) { return root.Stat(kAreaName).has_value(); }

bool RemoveArea(const os::TRootFolder& root) {
  if (!AreaExists(root)) return false;
  const auto folder = root.Folder("", false);
  RemoveTreeAt(folder->get(), kAreaName, root.FullPath(kAreaName));
  // The root folder is synced so the area's removal reaches the disk before the caller goes on.
  if (!os::posix::SyncFolder(folder->get()))
    throw Error("Unable to flush the folder " + root.Path() + ": " + Reason(errno));
  return true;
}

std::shared_ptr<const os::TRootFolder> MakeStagingArea(const os::TRootFolder& root) {
  // Any earlier area is removed first, so staging starts from empty folders.
  RemoveArea(root);
  root.Folder(kStagedFolder, true);
  root.Folder(kBackupFolder, true);
  return std::make_shared<const os::TRootFolder>(root.FullPath(kStagedFolder));
}

void PlanMoves(const os::TRootFolder& root, const std::vector<std::string>& paths,
               record::TTransaction& transaction) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    transaction.Renames.push_back(path);
    // Parents first: each missing folder on the way, from the root down.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      // Only folders missing now are recorded, each once, so roll-back removes just those this
      // transaction made. For "a/b/c.txt" with only "a" present, "a/b" is recorded.
      if (folders.count(folder) == 0 && !root.Stat(folder)) {
        folders.insert(folder);
        transaction.Folders.push_back(folder);
      }
    }
    const auto live = root.Stat(path);
    // Only an existing non-folder entry is moved aside; a new path gets no backup.
    if (live && !S_ISDIR(live->st_mode)) transaction.Backups.push_back(path);
  }
}

void MoveIntoPlace(const os::TRootFolder& root, const record::TTransaction& transaction) {
  TFolders folders(root);
  for (const std::string& folder : transaction.Folders) {
    folders.Get(folder, true, false);
    folders.Get(SplitLast(folder).first, false, true);
  }
  const std::set<std::string> backups(transaction.Backups.begin(), transaction.Backups.end());
  for (const std::string& path : transaction.Renames) {
    // The old file goes into the backup tree first, creating its folders there. Then the staged
    // file is renamed into the freed place.
    if (backups.count(path) != 0) Move(root, folders, path, Join(kBackupFolder, path), true);
    Move(root, folders, Join(kStagedFolder, path), path, false);
  }
  folders.Flush();
}

size_t RollBack(const os::TRootFolder& root, const record::TTransaction& transaction) {
  TFolders folders(root);
  const std::set<std::string> backups(transaction.Backups.begin(), transaction.Backups.end());
  size_t restored = 0;
  std::string failure;
  // The renames are walked in reverse order. Each step checks what is on disk, so a move that
  // stopped midway, or a repeated roll-back, only undoes what happened.
  for (auto path = transaction.Renames.rbegin(); path != transaction.Renames.rend(); ++path) {
    try {
      if (backups.count(*path) != 0) {
        // Moved aside, then perhaps replaced: the old file takes its place again.
        if (!root.Stat(Join(kBackupFolder, *path))) continue;
        Move(root, folders, Join(kBackupFolder, *path), *path, true);
        ++restored;
      } else if (!root.Stat(Join(kStagedFolder, *path)) && root.Stat(*path)) {
        // A new file that took its place: the root had none there.
        root.DeleteFile(*path);
        folders.Get(SplitLast(*path).first, false, true);
      }
    } catch (const std::exception& e) {
      // Only the first error is kept, and the loop goes on, so one stuck file does not stop the
      // others from being restored.
      if (failure.empty()) failure = e.what();
    }
  }
  // Reversing creation order removes children before their parents.
  for (auto folder = transaction.Folders.rbegin(); folder != transaction.Folders.rend(); ++folder) {
    const auto [parent, name] = SplitLast(*folder);
    try {
      // ENOTEMPTY or EEXIST means something else lives there, and ENOENT means it is already gone;
      // neither counts as a failure.
      const int fd = folders.Get(parent, false, false);
      // A folder that holds something not of this transaction stays.
      if (sys::UnlinkAt(fd, name.c_str(), AT_REMOVEDIR) == 0)
        folders.Get(parent, false, true);
      else if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        throw Error("Unable to remove the folder " + root.FullPath(*folder) + ": " + Reason(errno));
    } catch (const std::exception& e) {
      // Its parent is gone as well, or it cannot be removed.
      if (root.Stat(*folder) && failure.empty()) failure = e.what();
    }
  }
  // The flush runs even after failures, so what was restored is durable, before the first error is
  // thrown.
  folders.Flush();
  if (!failure.empty()) throw Error(failure);
  return restored;
}

}  // namespace orva::transaction
