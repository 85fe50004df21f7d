// File operations and path pieces on the Win32 API.

#include "os/files.h"

#include <filesystem>

#include "core/error.h"
#include "os/win32/file_ops.h"
#include "os/win32/wide_text.h"
#include "tests/win32/win_sandbox.h"

namespace orva::test {
namespace {

using namespace orva::os;

// The folder is widened first so names with non-ASCII characters such as "ä" resolve on Win32.
size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(win32::Widen(folder))) {
    (void)entry;
    ++count;
  }
  return count;
}

class FilesTest : public WinSandbox {};

TEST_F(FilesTest, TempFilesAreNewEmptyAndDistinct) {
  wchar_t folder[MAX_PATH + 1] = {};
  // The expected folder for the temp files is the text GetTempPathW returns, as narrowed back to
  // UTF-8.
  GetTempPathW(MAX_PATH + 1, folder);
  const std::string first = CreateTempFile();
  const std::string second = CreateTempFile();
  EXPECT_NE(first, second);
  for (const auto& path : {first, second}) {
    EXPECT_TRUE(FileExists(path)) << path;
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ExtractFilePath(path), win32::Narrow(folder));
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
  }
  // The file was already deleted in the loop, so a second delete must report false.
  EXPECT_FALSE(DeleteFile(first));
}

TEST_F(FilesTest, ExistenceTellsFilesFromFolders) {
  const std::string file = WriteFile("ä folder\\file.txt", "x");
  const std::string folder = Path("ä folder");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(DirectoryExists(Path("missing")));
}

TEST_F(FilesTest, ForceDirectoriesMakesEveryMissingLevel) {
  // Mixed backslash and slash separators, a space and non-ASCII text, and a trailing separator
  // must all be handled.
  const std::string deep = Path("a\\b/c ü\\d\\");
  ForceDirectories(deep);
  EXPECT_TRUE(DirectoryExists(Path("a\\b\\c ü\\d")));
  // A second call on existing folders must not throw.
  ForceDirectories(deep);  // already there
  const std::string file = WriteFile("blocker", "x");
  // A file standing where a folder level must go has to raise Error rather than be skipped.
  EXPECT_THROW(ForceDirectories(file + "\\below"), Error);
}

// Both ways a file is moved: the rename within a volume, and the copy into
// the target's folder that MoveFileReplacing falls back to across volumes.
TEST_F(FilesTest, MoveReplacesTheTargetAndLeavesNothingBehind) {
  using Move = void (*)(const std::string&, const std::string&);
  // Runs each check once through the rename path and once through CopyThenReplace, which
  // MoveFileReplacing uses across volumes.
  const struct {
    const char* name;
    Move move;
  } ways[] = {{"rename", &MoveFileReplacing}, {"copy", &win32::CopyThenReplace}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string root = std::string("root ö ") + way.name;
    const std::string from = WriteFile("src\\module.dll", std::string(100000, 'n'));
    const std::string to = WriteFile(root + "\\module.dll", "old");
    way.move(from, to);
    EXPECT_EQ(ReadFile(to), std::string(100000, 'n'));
    EXPECT_FALSE(FileExists(from));
    // Exactly one entry left means the move left no temporary file beside the target.
    EXPECT_EQ(EntriesIn(Path(root)), 1u);  // no temporary file left
    // A missing target is created the same way.
    const std::string fresh = Path(root + "\\fresh.dll");
    way.move(WriteFile("src\\fresh.dll", "f"), fresh);
    EXPECT_EQ(ReadFile(fresh), "f");
  }
}

TEST_F(FilesTest, FailedMoveNamesTheFileAndKeepsTheTarget) {
  using Move = void (*)(const std::string&, const std::string&);
  // The source is missing, so each way must throw Error naming it and leave the existing target
  // unchanged.
  for (Move move : {Move(&MoveFileReplacing), Move(&win32::CopyThenReplace)}) {
    const std::string to = WriteFile("root\\module.dll", "old");
    const std::string from = Path("src\\missing.dll");
    try {
      move(from, to);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(from), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(to), "old");
    // The target folder must still hold only the old file, with nothing left over from the failed
    // attempt.
    EXPECT_EQ(EntriesIn(Path("root")), 1u);
  }
}

TEST(PathPiecesTest, JoinUsesTheBackslash) {
  // A separator is added only when the folder lacks one; a trailing slash is kept as given, and an
  // empty folder yields the bare name.
  EXPECT_EQ(JoinPath("C:\\ORVA", "ORVA.ini"), "C:\\ORVA\\ORVA.ini");
  EXPECT_EQ(JoinPath("C:\\ORVA\\", "ORVA.ini"), "C:\\ORVA\\ORVA.ini");
  EXPECT_EQ(JoinPath("C:/ORVA/", "ORVA.ini"), "C:/ORVA/ORVA.ini");
  EXPECT_EQ(JoinPath("", "ORVA.ini"), "ORVA.ini");
}

}  // namespace
}  // namespace orva::test
