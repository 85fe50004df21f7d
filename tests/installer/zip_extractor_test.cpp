#include "installer/archive/zip_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/sandbox.h"

namespace orva::archive {
namespace {

namespace fs = std::filesystem;
using test::BuildZip;
using test::ZipEntry;

class ZipExtractorTest : public test::Sandbox {
 protected:
  std::string Zip(const std::vector<ZipEntry>& entries) {
    const auto path = (Dir() / "pack.zip").string();
    BuildZip(path, entries);
    return path;
  }
  void Extract(const std::string& zip, TOverwriteMode mode = TOverwriteMode::omAlways) {
    ExtractZip(zip, "pack.zip", Root().string(), mode);
  }
  // Every path in the sandbox except the archive itself.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Dir()))
      if (e.path().filename() != "pack.zip") out.push_back(fs::relative(e.path(), Dir()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ZipExtractorTest, UnpacksFilesAndFoldersWithEitherSeparator) {
  Extract(Zip(
      {{"top.dll", "T"}, {"docs/", ""}, {"lib\\sub\\inner.dll", "I"}, {"./plugins//p.dll", "P"}}));
  EXPECT_EQ(ReadFile(Root() / "top.dll"), "T");
  EXPECT_TRUE(fs::is_directory(Root() / "docs"));
  EXPECT_EQ(ReadFile(Root() / "lib" / "sub" / "inner.dll"), "I");
  EXPECT_EQ(ReadFile(Root() / "plugins" / "p.dll"), "P");
  // No temporary names are left behind.
  for (const auto& e : fs::recursive_directory_iterator(Root()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(ZipExtractorTest, OverwriteModesDecideWhetherExistingFilesAreReplaced) {
  const auto zip = Zip({{"a.dll", "new"}, {"b.dll", "new"}});
  WriteFile("root/a.dll", "old");
  Extract(zip, TOverwriteMode::omNever);
  EXPECT_EQ(ReadFile(Root() / "a.dll"), "old");
  EXPECT_EQ(ReadFile(Root() / "b.dll"), "new");
  Extract(zip, TOverwriteMode::omAlways);
  EXPECT_EQ(ReadFile(Root() / "a.dll"), "new");
}

TEST_F(ZipExtractorTest, KeepsUnixPermissionBitsButNotSetId) {
  Extract(Zip({{"run.exe", "x", S_IFREG | 04755}, {"ro.txt", "r", S_IFREG | 0440}}));
  struct stat st {};
  ASSERT_EQ(::stat((Root() / "run.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((Root() / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

struct HostileCase {
  const char* label;
  ZipEntry entry;
  const char* reason;
};

class HostileEntryTest : public ZipExtractorTest,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileEntryTest, RefusesTheWholeArchiveAndWritesNothing) {
  // The harmless entries come first, so a partial extraction would show.
  const auto zip = Zip({{"first.dll", "1"}, {"dir/second.dll", "2"}, GetParam().entry});
  const auto before = Tree();
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("pack.zip"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
  EXPECT_EQ(Tree(), before);
  EXPECT_FALSE(fs::exists(Dir().parent_path() / "escaped.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, HostileEntryTest,
    ::testing::Values(HostileCase{"DotDot", {"../escaped.dll", "x"}, "'..'"},
                      HostileCase{"DotDotInside", {"dir/../../escaped.dll", "x"}, "'..'"},
                      HostileCase{"DotDotBackslash", {"dir\\..\\..\\escaped.dll", "x"}, "'..'"},
                      HostileCase{"AbsoluteSlash", {"/tmp/escaped.dll", "x"}, "absolute"},
                      HostileCase{"AbsoluteBackslash", {"\\escaped.dll", "x"}, "absolute"},
                      HostileCase{"Unc", {"\\\\server\\share\\escaped.dll", "x"}, "absolute"},
                      HostileCase{"LongPathPrefix", {"\\\\?\\C:\\escaped.dll", "x"}, "absolute"},
                      HostileCase{"DriveLetter", {"C:\\escaped.dll", "x"}, "drive letter"},
                      HostileCase{"DriveRelative", {"C:escaped.dll", "x"}, "drive letter"},
                      HostileCase{"DriveInside", {"dir/D:/escaped.dll", "x"}, "drive letter"},
                      HostileCase{"OnlyDots", {"./.", "x"}, "empty"},
                      HostileCase{
                          "SymlinkEntry", {"link", "/etc", S_IFLNK | 0777}, "Symbolic link"}),
    [](const ::testing::TestParamInfo<HostileCase>& param) {
      return std::string(param.param.label);
    });

TEST_F(ZipExtractorTest, RefusesToWriteThroughALinkUnderTheRoot) {
  fs::create_directories(Dir() / "outside");
  fs::create_directory_symlink(Dir() / "outside", Root() / "lib");
  try {
    Extract(Zip({{"ok.dll", "1"}, {"lib/evil.dll", "x"}}));
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("symlink"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(Dir() / "outside"));
  EXPECT_FALSE(fs::exists(Root() / "ok.dll"));
}

TEST_F(ZipExtractorTest, CorruptDataIsAnErrorAndLeavesNoFileUnderItsName) {
  const std::string payload(4096, 'Q');
  const auto zip = Zip({{"data.bin", payload, 0, true}});
  std::string bytes = ReadFile(zip);
  const auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'R';
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_THROW(Extract(zip), Error);
  EXPECT_FALSE(fs::exists(Root() / "data.bin"));
  EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(ZipExtractorTest, NotAnArchiveNamesTheArchive) {
  const auto bad = WriteFile("pack.zip", "this is not a zip");
  try {
    Extract(bad.string());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Archive pack.zip cannot be opened", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace orva::archive
