#include "installer/archive/zip_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

// Restores the process's umask when a test has changed it.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved_;
};

TEST_F(ZipExtractorTest, StoredModesAreMaskedByTheUmaskAndLoseSetId) {
  const UmaskScope mask(027);
  struct Case {
    const char* name;
    uint32_t stored;  // 0: no Unix attributes
    mode_t expected;
  };
  const Case cases[] = {{"world.exe", S_IFREG | 0777, 0750},
                        {"setid.exe", S_IFREG | 06755, 0750},
                        {"ro.txt", S_IFREG | 0440, 0440},
                        {"plain.dll", 0, 0640}};
  std::vector<ZipEntry> entries;
  for (const Case& c : cases) entries.push_back({c.name, "x", c.stored});
  Extract(Zip(entries));
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat((Root() / c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
  }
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

// What is on disk under the root before an archive with a conflict arrives.
struct ConflictCase {
  const char* label;
  std::vector<ZipEntry> entries;
  const char* existingFile;    // under the root, or nullptr
  const char* existingFolder;  // under the root, or nullptr
  const char* reason;
};

class ConflictTest : public ZipExtractorTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(ConflictTest, IsFoundBeforeAnyWriteAndChangesNothing) {
  const ConflictCase& c = GetParam();
  if (c.existingFile != nullptr) WriteFile(std::string("root/") + c.existingFile, "old");
  if (c.existingFolder != nullptr) fs::create_directories(Root() / c.existingFolder);
  // Harmless entries first: a partial extraction would show.
  std::vector<ZipEntry> entries = {{"first.dll", "1"}, {"new/second.dll", "2"}};
  entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  const auto zip = Zip(entries);
  const auto before = Tree();
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("pack.zip"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
  }
  EXPECT_EQ(Tree(), before);
  if (c.existingFile != nullptr) {
    EXPECT_EQ(ReadFile(Root() / c.existingFile), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConflictTest,
                         ::testing::Values(ConflictCase{"FileThenFolder",
                                                        {{"a", "f"}, {"a/b", "x"}},
                                                        nullptr,
                                                        nullptr,
                                                        "both a file and a folder"},
                                           ConflictCase{"FolderThenFile",
                                                        {{"a/b", "x"}, {"a", "f"}},
                                                        nullptr,
                                                        nullptr,
                                                        "both a file and a folder"},
                                           ConflictCase{"FolderEntryAndFile",
                                                        {{"a/", ""}, {"a", "f"}},
                                                        nullptr,
                                                        nullptr,
                                                        "both a file and a folder"},
                                           ConflictCase{"FileOverExistingFolder",
                                                        {{"lib", "f"}},
                                                        nullptr,
                                                        "lib/sub",
                                                        "exists and is a folder"},
                                           ConflictCase{"FolderEntryOverExistingFile",
                                                        {{"lib/", ""}},
                                                        "lib",
                                                        nullptr,
                                                        "exists and is not a folder"},
                                           ConflictCase{"PathThroughExistingFile",
                                                        {{"lib/x.dll", "x"}},
                                                        "lib",
                                                        nullptr,
                                                        "exists and is not a folder"}),
                         [](const ::testing::TestParamInfo<ConflictCase>& param) {
                           return std::string(param.param.label);
                         });

TEST_F(ZipExtractorTest, AnEntryHoldingOtherThanItsDeclaredSizeIsRefused) {
  const std::string payload(50000, 'Q');
  for (const uint32_t declared : {10u, 60000u}) {
    // Compressed: for a stored entry libzip compares the sizes itself.
    const auto zip = Zip({{"ok.dll", "1"}, {"liar.bin", payload}});
    test::SetDeclaredSize(zip, "liar.bin", declared);
    try {
      Extract(zip);
      FAIL() << "archive accepted, declared " << declared;
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("pack.zip"), std::string::npos) << message;
      EXPECT_NE(message.find("declared size of " + std::to_string(declared)), std::string::npos)
          << message;
    }
    EXPECT_TRUE(fs::is_empty(Root())) << "declared " << declared;
  }
}

TEST_F(ZipExtractorTest, AnArchiveDeclaringMoreThanTheFreeSpaceIsRefusedBeforeWriting) {
  // Entries of almost 4 GiB each (declared; the data is one byte), enough of
  // them to exceed what this filesystem has free.
  struct statvfs space {};
  ASSERT_EQ(::statvfs(Root().c_str(), &space), 0);
  const uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  const uint32_t declared = 0xFFFFFFFEu;
  std::vector<ZipEntry> entries = {{"small.dll", "1"}};
  for (uint64_t i = 0; i <= available / declared; ++i)
    entries.push_back({"big" + std::to_string(i) + ".bin", "x", 0, true});
  const auto zip = Zip(entries);
  for (size_t i = 1; i < entries.size(); ++i) test::SetDeclaredSize(zip, entries[i].Name, declared);
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Archive pack.zip cannot be unpacked: its files need ", 0), 0u)
        << message;
    EXPECT_NE(message.find("bytes free"), std::string::npos) << message;
  }
  EXPECT_TRUE(fs::is_empty(Root()));
}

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
