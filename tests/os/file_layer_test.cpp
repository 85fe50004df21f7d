// The file layer under failure: a replacement that fails at any step leaves
// the old file whole and no temporary file; the root object keeps every path
// beneath the root; the lock and the clean-up of an interrupted run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "core/error.h"
#include "os/files.h"
#include "os/posix/file_replacement.h"
#include "os/posix/unique_fd.h"
#include "os/root_folder.h"
#include "tests/support/engine/file_faults.h"
#include "tests/support/sandbox.h"

namespace orva::os {
namespace {

namespace fs = std::filesystem;
using posix::TFileCall;

// Helpers. Names lists the entries directly inside one folder, without recursion, as a set. Mode
// returns the permission bits, including setuid, setgid and sticky, of the file that path leads
// to.
class FileLayer : public test::Sandbox {
 protected:
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
  mode_t Mode(const fs::path& path) const {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
};

TEST_F(FileLayer, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    TFileCall Call;
    int Error;
  };
  // One case for each step of a replacement, with a plausible errno for each: opening, writing,
  // flushing and closing the temporary, and renaming it over the target.
  const Case cases[] = {{TFileCall::Open, EACCES},
                        {TFileCall::Write, ENOSPC},
                        {TFileCall::Fsync, EIO},
                        {TFileCall::Close, EIO},
                        {TFileCall::Rename, EXDEV}};
  const fs::path target = WriteFile("data/ORVA.ini", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(posix::FileCallName(c.Call));
    // A fresh TFileFaults for each case, and Failed() below confirms that the injected fault fired
    // exactly once.
    test::TFileFaults faults;
    faults.FailOn(c.Call, c.Error, "", 1, 1);
    try {
      WriteFileReplacing(target.string(), std::string(100000, 'n'));
      ADD_FAILURE() << "no failure reported";
    } catch (const Error& e) {
      // The message names the target and the errno text, but not which step failed.
      EXPECT_EQ(std::string(e.what()),
                "Unable to write to " + target.string() + ": " + std::strerror(c.Error));
    }
    EXPECT_EQ(faults.Failed(), 1);
    EXPECT_EQ(ReadFile(target), "old");
    // Only the original name is left in the folder, so no temporary survived the failure.
    EXPECT_EQ(Names(target.parent_path()), std::set<std::string>{"ORVA.ini"});
  }
  // With no faults in place, the same call replaces the file normally.
  WriteFileReplacing(target.string(), "new");
  EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(FileLayer, ANewFileGetsTheUsualModeAnExistingOneKeepsItsOwn) {
  const mode_t umask = posix::ProcessUmask();
  const fs::path fresh = Dir() / "fresh.json";
  WriteFileReplacing(fresh.string(), "{}");
  // A new file gets 0666 with the process umask removed; with umask 022 that is 0644.
  EXPECT_EQ(Mode(fresh), 0666 & ~umask);

  const fs::path kept = WriteFile("kept.ini", "x");
  fs::permissions(kept, fs::perms(0640));
  WriteFileReplacing(kept.string(), "y");
  // An existing file keeps its own mode through the replacement, here 0640.
  EXPECT_EQ(Mode(kept), 0640u);
  EXPECT_EQ(ReadFile(kept), "y");
}

TEST_F(FileLayer, ADownloadWrittenThroughItsDescriptorIsCommittedOrDiscarded) {
  const TRootFolder root(Root().string());
  {
    // The temporary is a hidden name in the target's own folder. Commit puts it in place under the
    // target name.
    posix::TFileReplacement download = root.Replace("sub/Module.dll", 0666);
    EXPECT_TRUE(IsHiddenTempName(download.TempName()));
    EXPECT_EQ(fs::path(download.TempPath()), Root() / "sub" / download.TempName());
    ASSERT_TRUE(posix::WriteAll(download.fd(), "payload", 7));
    download.Commit();
  }
  EXPECT_EQ(ReadFile(Root() / "sub" / "Module.dll"), "payload");
  {
    // Destroyed without Commit: the folder afterwards holds only Module.dll, so the temporary was
    // removed.
    posix::TFileReplacement dropped = root.Replace("sub/Module.dll", 0666);
    ASSERT_TRUE(posix::WriteAll(dropped.fd(), "half", 4));
  }
  EXPECT_EQ(Names(Root() / "sub"), std::set<std::string>{"Module.dll"});
}

// An account that can write in the root swaps a link to a file outside it
// over the temporary name just before the first write. The bytes still go
// into the file that was created, never through the link, and the link is
// not renamed into the module's place.
TEST_F(FileLayer, ALinkSwappedOverTheTemporaryRedirectsNothing) {
  const fs::path victim = WriteFile("victim.conf", "outside the root");
  WriteFile("root/Module.dll", "old");
  const TRootFolder root(Root().string());
  posix::TFileReplacement download = root.Replace("Module.dll", 0666);
  const fs::path temp = Root() / download.TempName();
  int swaps = 0;
  // On the first Write the hook removes the temporary and puts a symbolic link to victim under its
  // name; later calls are left alone.
  const posix::TFileFaultScope swapper([&](TFileCall call, const std::string&) {
    if (call == TFileCall::Write && swaps++ == 0) {
      ::unlink(temp.c_str());
      ::symlink(victim.c_str(), temp.c_str());
    }
    return 0;
  });
  // The bytes go through the descriptor opened before the swap, so victim keeps its text, as
  // checked below.
  download.Write("module bytes", 12);
  ASSERT_EQ(swaps, 1);
  try {
    // Commit must notice that the name no longer leads to the file it created, and refuse to
    // rename it into place.
    download.Commit();
    ADD_FAILURE() << "the swapped temporary was put in place";
  } catch (const TFileError& e) {
    EXPECT_EQ(e.Reason(),
              "its temporary file " + temp.string() + " was replaced while it was written");
  }
  EXPECT_EQ(ReadFile(victim), "outside the root");
  EXPECT_EQ(ReadFile(Root() / "Module.dll"), "old");
  EXPECT_FALSE(fs::is_symlink(Root() / "Module.dll"));
  // Discard reports success and removes the link left under the temporary name, so only Module.dll
  // remains in the root.
  EXPECT_TRUE(download.Discard());
  EXPECT_EQ(Names(Root()), std::set<std::string>{"Module.dll"});
}

// Renames whose folder flush is put off: each folder is flushed once, and a
// flush that fails names the folder.
TEST_F(FileLayer, DeferredFolderFlushesAreFlushedOnceEach) {
  const TRootFolder root(Root().string());
  posix::TFolderFlushes flushes;
  // Three renames in two folders, lib and the root, so two flushes are pending.
  for (const char* name : {"lib/a.dll", "lib/b.dll", "c.dll"}) {
    posix::TFileReplacement file = root.Replace(name, 0666);
    file.Write("x", 1);
    file.Commit(&flushes);
  }
  EXPECT_EQ(flushes.Pending(), 2u);
  EXPECT_EQ(ReadFile(Root() / "lib" / "b.dll"), "x");
  {
    test::TFileFaults faults;
    faults.FailOn(TFileCall::Fsync, EIO);
    try {
      // Both folder flushes fail. The error gives the errno text, and both folders are still
      // tried.
      flushes.Flush();
      ADD_FAILURE() << "no failure reported";
    } catch (const TFileError& e) {
      EXPECT_EQ(e.Reason(), std::strerror(EIO));
      EXPECT_EQ(faults.Failed(), 2) << "every folder is tried";
    }
  }
  // The pending list is emptied even after a failed Flush, so a second Flush does nothing and does
  // not throw.
  EXPECT_EQ(flushes.Pending(), 0u);
  EXPECT_NO_THROW(flushes.Flush());
}

// Whatever stands where a file is read whole: only a regular file within
// the limit is read, and nothing blocks.
TEST_F(FileLayer, AWholeFileReadRefusesSpecialFilesLinksAndExcess) {
  const fs::path fifo = Dir() / "state.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path file = WriteFile("settings.ini", std::string(1000, 's'));
  const fs::path link = Dir() / "link.ini";
  fs::create_symlink(file, link);
  struct Case {
    std::string Path;
    uint64_t Limit;
    TLinks Links;
    std::string Reason;  // "" when it is read
  };
  // The FIFO, the device and the folder are refused by type. A FIFO refused that way is never
  // opened for reading, which could block. The 1000-byte file exceeds a limit of 999 but fits a
  // limit of 1000 exactly. The link is followed by default and refused with TLinks::Refuse.
  const Case cases[] = {
      {fifo.string(), 1 << 20, TLinks::Follow, "it is a FIFO, not a file"},
      {"/dev/zero", 1 << 20, TLinks::Follow, "it is a device, not a file"},
      {Dir().string(), 1 << 20, TLinks::Follow, "it is a folder, not a file"},
      {file.string(), 999, TLinks::Follow, "it is larger than the limit of 999 bytes"},
      {file.string(), 1000, TLinks::Follow, ""},
      {link.string(), 1000, TLinks::Follow, ""},
      {link.string(), 1000, TLinks::Refuse, "it is a symbolic link, which is not followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path + " limit " + std::to_string(c.Limit));
    try {
      EXPECT_EQ(ReadWholeFile(c.Path, c.Limit, c.Links), std::string(1000, 's'));
      EXPECT_EQ(c.Reason, "") << "read";
    } catch (const TFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to read " + c.Path + ": " + c.Reason);
    }
  }
  // A missing file gives an empty result from ReadWholeFileIfPresent but throws TFileError from
  // ReadWholeFile.
  EXPECT_FALSE(ReadWholeFileIfPresent((Dir() / "missing").string(), 10));
  EXPECT_THROW(ReadWholeFile((Dir() / "missing").string(), 10), TFileError);
}

TEST_F(FileLayer, TheRootObjectStaysBeneathTheRoot) {
  WriteFile("outside.txt", "secret");
  fs::create_directories(Root());
  fs::create_symlink(Dir(), Root() / "up");
  const TRootFolder root(Root().string());
  // Three ways out of the root: a parent step, an absolute path, and a link inside the root that
  // points to its parent. Each is refused for reading and for replacing.
  for (const char* escape : {"../outside.txt", "/etc/hostname", "up/outside.txt"}) {
    SCOPED_TRACE(escape);
    EXPECT_FALSE(root.OpenRead(escape));
    EXPECT_THROW(root.Replace(std::string(escape), 0666), Error);
  }
  // The refused Folder call creates nothing outside the root.
  EXPECT_THROW(root.Folder("../elsewhere", true), Error);
  EXPECT_FALSE(fs::exists(Dir() / "elsewhere"));
  EXPECT_EQ(ReadFile(Dir() / "outside.txt"), "secret");

  // A file standing where a folder is needed is named in the message.
  WriteFile("root/lib", "file");
  try {
    root.Folder("lib/sub", true);
    ADD_FAILURE() << "no failure reported";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create folder " + (Root() / "lib").string() +
                                         ": a file of that name exists");
  }
  // A path that runs through a file has no status, rather than throwing.
  EXPECT_FALSE(root.Stat("lib/sub/x.dll"));
  EXPECT_TRUE(root.FileExists("lib"));
  // DeleteFile returns true when it removed something and false when the name was already gone.
  EXPECT_TRUE(root.DeleteFile("lib"));
  EXPECT_FALSE(root.DeleteFile("lib"));
}

TEST_F(FileLayer, OneLockHolderAtATime) {
  const TRootFolder root(Root().string());
  // While the first descriptor is open, a second TryLock from the same process fails. Reset
  // releases the lock for the next caller.
  posix::UniqueFd first = root.TryLock(".orva.lock");
  ASSERT_TRUE(first);
  EXPECT_FALSE(root.TryLock(".orva.lock"));
  first.Reset();
  EXPECT_TRUE(root.TryLock(".orva.lock"));
  // The lock is never inherited by programs the run starts.
  EXPECT_NE(fcntl(root.TryLock(".orva.lock").get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FileLayer, TheCleanUpRemovesOnlyHiddenTemporariesWithoutFollowingLinks) {
  // HiddenTempName gives ".<name>.orva~<suffix>", as the test at the end shows.
  const std::string stale = HiddenTempName("Module.dll", "Ab3xY9");
  WriteFile("root/" + stale, "part");
  WriteFile("root/lib/deep/" + HiddenTempName("file.res", "000000"), "part");
  WriteFile("root/.hidden", "keep");
  WriteFile("root/Module.dll", "keep");
  WriteFile("root/lib/x.orva~abcdef", "keep: not hidden");
  WriteFile("elsewhere/" + stale, "not ours");
  fs::create_directory_symlink(Dir() / "elsewhere", Root() / "link");

  // Exactly two files are removed: the stale temporary in the root and the one in lib/deep.
  // .hidden and Module.dll are ordinary names. x.orva~abcdef lacks the leading dot. The copy
  // reached through link is not touched, because links are not followed.
  EXPECT_EQ(TRootFolder(Root().string()).RemoveStaleTemporaries(), 2u);
  EXPECT_EQ(Names(Root()), (std::set<std::string>{".hidden", "Module.dll", "lib", "link"}));
  EXPECT_TRUE(fs::is_empty(Root() / "lib" / "deep"));
  EXPECT_TRUE(fs::exists(Root() / "lib" / "x.orva~abcdef"));
  EXPECT_TRUE(fs::exists(Dir() / "elsewhere" / stale));
}

TEST(HiddenTempNames, AreRecognisedExactly) {
  // The format is a dot, the file name, ".orva~" and a six-character suffix.
  EXPECT_EQ(HiddenTempName("a.dll", "Q1w2E3"), ".a.dll.orva~Q1w2E3");
  // A 300-character name is shortened so the result fits in 255 bytes, and it is still recognised.
  EXPECT_TRUE(IsHiddenTempName(HiddenTempName(std::string(300, 'n'), "abcdef")));
  EXPECT_LE(HiddenTempName(std::string(300, 'n'), "abcdef").size(), 255u);
  // Refused: a missing leading dot, a suffix of five or seven characters, a '-' in the suffix, an
  // empty file name, an ordinary hidden name and empty text.
  for (const char* other : {"a.dll.orva~Q1w2E3", ".a.dll.orva~Q1w2E", ".a.dll.orva~Q1w2E3x",
                            ".a.dll.orva~Q1w2-3", ".orva~", ".hidden", ""})
    EXPECT_FALSE(IsHiddenTempName(other)) << other;
}

}  // namespace
}  // namespace orva::os
