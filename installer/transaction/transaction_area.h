// The hidden folder beneath the install root where a staged run keeps its
// work: "new" holds the staged files under the paths they will have under the
// root, "old" the files the commit moved aside. Being beneath the root, it is
// on the root's filesystem, so the commit is renames and nothing is copied.
// The folder belongs to the transaction: the sweep for stale temporary files
// leaves it alone (its temporaries go with it), and only a staged run's end,
// a discarded staging or recovery (recovery.h) removes it.
//
// The moves follow the journal's transaction (install_record.h) and check
// what is on disk before each step, so applying them again after a kill
// resumes where the kill struck. Nothing is reached through a symbolic link.
// Any thread; the caller holds the root's run lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/record/install_record.h"
#include "os/root_folder.h"

namespace orva::transaction {

inline constexpr const char* kAreaName = ".orva-transaction";
inline constexpr const char* kStagedFolder = ".orva-transaction/new";
inline constexpr const char* kBackupFolder = ".orva-transaction/old";

// Whether the area is under the root.
bool AreaExists(const os::TRootFolder& root);
// Removes the area and everything in it; true when it was there. Throws
// orva::Error naming what could not be removed.
bool RemoveArea(const os::TRootFolder& root);
// A fresh area (what an earlier run left is removed first): the folder for
// the staged files, opened as a root of its own. Throws orva::Error.
std::shared_ptr<const os::TRootFolder> MakeStagingArea(const os::TRootFolder& root);

// The files part of a transaction for the staged `paths` (relative to the
// root, each once): which live files are moved aside first and which folders
// the commit makes. A folder in a file's place is not moved: putting the file
// there fails, and the commit is rolled back.
void PlanMoves(const os::TRootFolder& root, const std::vector<std::string>& paths,
               record::TTransaction& transaction);

// Makes the folders, moves each backed-up live file into the backup area and
// each staged file into its place, then flushes every folder that changed.
// Throws orva::Error naming the file; RollBack undoes what was done.
void MoveIntoPlace(const os::TRootFolder& root, const record::TTransaction& transaction);

// Undoes MoveIntoPlace, whatever part of it was done: every backed-up file
// returns to its place, every staged file that took its place without one is
// removed, and the folders the commit made are removed when empty. Returns
// how many files were restored. Throws orva::Error naming what it could not
// restore (what it could is restored).
size_t RollBack(const os::TRootFolder& root, const record::TTransaction& transaction);

}  // namespace orva::transaction
