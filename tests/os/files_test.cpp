/*
 * Tests the file helpers from os/files.h on real files inside a test::Sandbox folder. They cover
 * temporary file creation under TMPDIR, existence checks that do not follow symbolic links,
 * deletion, recursive folder creation, moving a file over an existing one (within one filesystem
 * and across two), and joining path pieces.
 */
#include "os/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/error.h"
#include "tests/support/sandbox.h"

namespace orva::os {
namespace {

namespace fs = std::filesystem;

class Files : public test::Sandbox {};

TEST_F(Files, TempFilesAreNewEmptyAndInTmpdir) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Twenty calls in a row must each give a new, empty file in the temporary folder; the set then
    // proves that all the names differ.
    const std::string name = CreateTempFile();
    EXPECT_EQ(fs::path(name).parent_path(), Temp());
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);

  // With TMPDIR pointing to a missing folder, CreateTempFile must throw rather than fall back to
  // another folder.
  setenv("TMPDIR", (Dir() / "no such folder").c_str(), 1);
  EXPECT_THROW(CreateTempFile(), Error);
}

TEST_F(Files, ExistsAndDelete) {
  const std::string file = WriteFile("a/file.txt", "x").string();
  fs::create_symlink(file, Dir() / "link");
  fs::create_symlink(Dir() / "gone", Dir() / "dangling");

  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists((Dir() / "link").string()));  // links are never followed
  EXPECT_FALSE(FileExists((Dir() / "dangling").string()));
  // A folder is not a file, and DirectoryExists is false for a file.
  EXPECT_FALSE(FileExists((Dir() / "a").string()));
  EXPECT_TRUE(DirectoryExists((Dir() / "a").string()));
  EXPECT_FALSE(DirectoryExists(file));

  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  // Deleting a second time reports false, and a folder is never deleted by DeleteFile.
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_FALSE(DeleteFile((Dir() / "a").string()));
}

TEST_F(Files, ForceDirectories) {
  const std::string nested = (Dir() / "x" / "y" / "z").string();
  ForceDirectories(nested);
  EXPECT_TRUE(DirectoryExists(nested));
  // Calling it on a folder that already exists must not throw.
  ForceDirectories(nested);  // already there

  WriteFile("file", "x");
  // A path that runs through a regular file cannot be created and throws.
  EXPECT_THROW(ForceDirectories((Dir() / "file" / "sub").string()), Error);
}

TEST_F(Files, MoveReplacesTheTarget) {
  const std::string from = WriteFile("new.bin", "new content").string();
  const std::string to = WriteFile("dest/old.bin", "old").string();
  MoveFileReplacing(from, to);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadFile(to), "new content");

  // Once the source is gone, the move throws and leaves the target's content untouched.
  EXPECT_THROW(MoveFileReplacing(from, to), Error);
  EXPECT_EQ(ReadFile(to), "new content");
}

TEST_F(Files, MoveAcrossFilesystems) {
  // Shared memory is a filesystem of its own on most Linux systems.
  const fs::path other = "/dev/shm";
  struct stat a {};
  struct stat b {};
  // The test is skipped unless /dev/shm exists and sits on a different device from the sandbox
  // folder, since only then does the move really cross filesystems.
  if (stat(other.c_str(), &a) != 0 || stat(Dir().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second filesystem at " << other << " to move across";
  std::string base = (other / "orva-move-XXXXXX").string();
  const int fd = mkstemp(base.data());
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string content(300000, 'q');
  { std::ofstream(base, std::ios::binary) << content; }
  // The owner-execute bit is set here so the check after the move can show that it was kept.
  fs::permissions(base, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  const std::string to = WriteFile("module.exe", "old").string();
  MoveFileReplacing(base, to);
  EXPECT_FALSE(fs::exists(base));
  EXPECT_EQ(ReadFile(to), content);
  EXPECT_NE(fs::status(to).permissions() & fs::perms::owner_exec, fs::perms::none);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Dir())) left.push_back(e.path().filename());
  // Only these three names may remain in the sandbox folder, so the move must leave no partial or
  // temporary copy behind.
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"module.exe", "root", "tmp"}));
}

TEST(PathPieces, JoinUsesTheSlash) {
  // A slash is added only when the folder lacks one, and an empty folder gives the name alone.
  EXPECT_EQ(JoinPath("/a/b", "c.ini"), "/a/b/c.ini");
  EXPECT_EQ(JoinPath("/a/b/", "c.ini"), "/a/b/c.ini");
  EXPECT_EQ(JoinPath("", "c.ini"), "c.ini");
}

}  // namespace
}  // namespace orva::os
