/*
 * Drives ExtractZip end to end on archives built in the sandbox: each test writes pack.zip with
 * BuildZip, sometimes corrupts its bytes or rewrites a declared size, unpacks it under Root() and
 * then checks the files, modes, reported digests and error messages. Refused or failed unpacks are
 * checked by comparing a snapshot of the sandbox tree taken before the call with one taken after,
 * so nothing may appear or change. Hostile names and file/folder conflicts run as parameterised
 * suites that place harmless entries before the bad one, so any partial write would show.
 * TFileFaults makes unlink or rename fail, and a callback cancels the unpack mid-way. Every
 * Extract call lends the fixture's TCoreBudget, and SplitBySize is checked on its own at the end.
 */
#include "installer/archive/zip_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "installer/archive/core_budget.h"
#include "installer/archive/work_split.h"
#include "installer/file_digest.h"
#include "os/root_folder.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/engine/file_faults.h"
#include "tests/support/sandbox.h"

namespace orva::archive {
namespace {

namespace fs = std::filesystem;
using test::BuildZip;
using test::ZipEntry;

class ZipExtractorTest : public test::Sandbox {
 protected:
  // Always writes to the same path, so each call replaces the previous archive; Tree() skips this
  // one name for that reason.
  std::string Zip(const std::vector<ZipEntry>& entries) {
    const auto path = (Dir() / "pack.zip").string();
    BuildZip(path, entries);
    return path;
  }
  // "pack.zip" is the name the unpack reports, which is why every error check below looks for that
  // string.
  void Extract(const std::string& zip, TOverwriteMode mode = TOverwriteMode::omAlways) {
    ExtractZip(zip, "pack.zip", Root().string(), mode, &cores_);
  }
  // Regular files under the root, temporary ones included.
  std::vector<std::string> FilesUnderRoot() const {
    // Collects only regular files, so folders left behind do not count but any leftover temporary
    // file does.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Root()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), Root()).string());
    return out;
  }
  // Every path in the sandbox except the archive itself.
  std::vector<std::string> Tree() const {
    // Walks Dir() rather than Root(), so it also sees anything written beside or above the root;
    // sorting keeps comparisons independent of directory iteration order.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Dir()))
      if (e.path().filename() != "pack.zip") out.push_back(fs::relative(e.path(), Dir()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TCoreBudget cores_;  // the unpacks' cores
};

TEST_F(ZipExtractorTest, UnpacksFilesAndFoldersWithEitherSeparator) {
  // The entries cover a plain name, a folder entry with a trailing slash, backslash separators,
  // and a leading "./" with a doubled slash, all of which must land at the normalised path.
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
  // WriteFile paths are relative to Dir(), so "root/a.dll" is a.dll under Root().
  WriteFile("root/a.dll", "old");
  // With omNever the existing a.dll keeps "old", while b.dll, absent before, is still written.
  Extract(zip, TOverwriteMode::omNever);
  EXPECT_EQ(ReadFile(Root() / "a.dll"), "old");
  EXPECT_EQ(ReadFile(Root() / "b.dll"), "new");
  Extract(zip, TOverwriteMode::omAlways);
  EXPECT_EQ(ReadFile(Root() / "a.dll"), "new");
}

// Restores the process's umask when a test has changed it.
class UmaskScope {
 public:
  // umask returns the previous mask, which is kept for the destructor to restore; copying is
  // deleted so exactly one object restores it.
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved_;
};

TEST_F(ZipExtractorTest, StoredModesAreMaskedByTheUmaskAndLoseSetId) {
  // Mask 027 clears group write and every bit for others, for example 0777 masked gives 0750.
  const UmaskScope mask(027);
  struct Case {
    const char* name;
    uint32_t stored;  // 0: no Unix attributes
    mode_t expected;
  };
  // 06755 loses its setuid and setgid bits to give 0755, which the mask turns into 0750; 0440 has
  // no bit the mask clears; 0640 for the entry with no attributes equals 0666 masked by 027.
  const Case cases[] = {{"world.exe", S_IFREG | 0777, 0750},
                        {"setid.exe", S_IFREG | 06755, 0750},
                        {"ro.txt", S_IFREG | 0440, 0440},
                        {"plain.dll", 0, 0640}};
  std::vector<ZipEntry> entries;
  for (const Case& c : cases) entries.push_back({c.name, "x", c.stored});
  Extract(Zip(entries));
  for (const Case& c : cases) {
    // Only the permission and special bits (07777) are compared, so the file-type bits in st_mode
    // do not matter.
    struct stat st {};
    ASSERT_EQ(::stat((Root() / c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
  }
}

// label becomes the generated test's name; reason is a fragment the refusal message must contain.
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
  // A snapshot taken after the archive is built, so comparing it with Tree() afterwards shows any
  // file or folder the refused unpack created, including "dir".
  const auto before = Tree();
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("pack.zip"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
  EXPECT_EQ(Tree(), before);
  // "../escaped.dll" from the root lands in Dir(), which Tree() already covers; this checks one
  // level higher as well.
  EXPECT_FALSE(fs::exists(Dir().parent_path() / "escaped.dll"));
}

// The reasons group the cases: '..' components with either separator, absolute, UNC and long-path
// forms, drive letters anywhere in the path, a name that reduces to nothing, and a symbolic-link
// entry. The lambda turns each label into the test name, so labels must be unique identifiers.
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
  // The content "old" lets the end of the test prove the file was not replaced.
  if (c.existingFile != nullptr) WriteFile(std::string("root/") + c.existingFile, "old");
  if (c.existingFolder != nullptr) fs::create_directories(Root() / c.existingFolder);
  // Harmless entries first: a partial extraction would show.
  std::vector<ZipEntry> entries = {{"first.dll", "1"}, {"new/second.dll", "2"}};
  // The conflicting entries come after the harmless ones.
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

// The first three cases conflict within the archive in either order; the last three conflict with
// what is already on disk, where "lib/sub" makes lib a non-empty folder.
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
  // The declared sizes 10 and 60000 lie on either side of the 50000 real bytes, so both a short
  // and a long declaration are refused.
  const std::string payload(50000, 'Q');
  for (const uint32_t declared : {10u, 60000u}) {
    // Compressed: for a stored entry libzip compares the sizes itself.
    const auto zip = Zip({{"ok.dll", "1"}, {"liar.bin", payload}});
    // Rewrites the size recorded for liar.bin in the built archive, leaving its data as they are.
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
    // Even ok.dll, which precedes the lying entry, must not remain.
    EXPECT_TRUE(fs::is_empty(Root())) << "declared " << declared;
  }
}

TEST_F(ZipExtractorTest, AnArchiveDeclaringMoreThanTheFreeSpaceIsRefusedBeforeWriting) {
  // Entries of almost 4 GiB each (declared; the data is one byte), enough of
  // them to exceed what this filesystem has free.
  struct statvfs space {};
  ASSERT_EQ(::statvfs(Root().c_str(), &space), 0);
  // f_bavail times f_frsize is the space free to an unprivileged process.
  const uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  const uint32_t declared = 0xFFFFFFFEu;
  std::vector<ZipEntry> entries = {{"small.dll", "1"}};
  // Makes available / declared + 1 big entries, so the declared total exceeds the free space: with
  // 10 GiB free, 10737418240 / 4294967294 = 2, giving 3 entries, about 12 GiB.
  for (uint64_t i = 0; i <= available / declared; ++i)
    entries.push_back({"big" + std::to_string(i) + ".bin", "x", 0, true});
  const auto zip = Zip(entries);
  // Index 0 is small.dll, which keeps its real size.
  for (size_t i = 1; i < entries.size(); ++i) test::SetDeclaredSize(zip, entries[i].Name, declared);
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    const std::string message = e.what();
    // rfind with position 0 returns 0 only when the message starts with the given text.
    EXPECT_EQ(message.rfind("Archive pack.zip cannot be unpacked: its files need ", 0), 0u)
        << message;
    EXPECT_NE(message.find("bytes free"), std::string::npos) << message;
  }
  EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(ZipExtractorTest, RefusesToWriteThroughALinkUnderTheRoot) {
  fs::create_directories(Dir() / "outside");
  // Root()/lib is a link to a folder beside the root, so writing lib/evil.dll through it would
  // escape the root.
  fs::create_directory_symlink(Dir() / "outside", Root() / "lib");
  try {
    Extract(Zip({{"ok.dll", "1"}, {"lib/evil.dll", "x"}}));
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("symlink"), std::string::npos) << e.what();
  }
  // outside stays empty and ok.dll is not written either, so the link is found before any write.
  EXPECT_TRUE(fs::is_empty(Dir() / "outside"));
  EXPECT_FALSE(fs::exists(Root() / "ok.dll"));
}

TEST_F(ZipExtractorTest, CorruptDataIsAnErrorAndLeavesNoFileUnderItsName) {
  const std::string payload(4096, 'Q');
  const auto zip = Zip({{"data.bin", payload, 0, true}});
  std::string bytes = ReadFile(zip);
  // The assertion stops the test if the payload does not appear verbatim in the archive's bytes.
  const auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'R';
  // Rewrites the whole archive with the changed byte.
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

// Enough files, spread over folders, that every writer thread gets some.
std::vector<ZipEntry> ManyFiles(size_t count) {
  std::vector<ZipEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    // i % 5 spreads files over dir0 to dir4, for example i = 7 gives "dir2/f7.bin".
    const std::string name = "dir" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin";
    std::string data;
    while (data.size() < 3000) data += "<" + name + ">";
    entries.push_back({name, data, 0, true});
  }
  return entries;
}

TEST_F(ZipExtractorTest, AFailingFileStopsEveryWriterAndLeavesNoFile) {
  struct Case {
    std::vector<size_t> corrupt;  // positions of stored files with a changed byte
    size_t reported;              // the entry named: the first failing one in the archive
  };
  // With {50, 17} the report names 17, the earliest in archive order, not the first in the list.
  const Case cases[] = {{{0}, 0}, {{40}, 40}, {{63}, 63}, {{50, 17}, 17}};
  const std::vector<ZipEntry> entries = ManyFiles(64);
  for (const Case& c : cases) {
    const auto zip = Zip(entries);
    std::string bytes = ReadFile(zip);
    for (const size_t i : c.corrupt) {
      const auto at = bytes.find(entries[i].Data);
      ASSERT_NE(at, std::string::npos);
      // Flips the low bit of the eighth byte of that entry's data.
      bytes[at + 7] ^= 1;
    }
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    try {
      Extract(zip);
      FAIL() << "archive accepted, corrupt entry " << c.reported;
    } catch (const Error& e) {
      EXPECT_EQ(
          std::string(e.what()).rfind(
              "Archive pack.zip: entry \"" + entries[c.reported].Name + "\" cannot be read: ", 0),
          0u)
          << e.what();
    }
    // An empty list means no regular file at all, temporary ones included, remains.
    EXPECT_EQ(FilesUnderRoot(), std::vector<std::string>{}) << "corrupt entry " << c.reported;
  }
}

// The clean-up after a failure can fail too: the temporary files it could not
// remove are named with the failure instead of being left unsaid.
TEST_F(ZipExtractorTest, TemporaryFilesThatCannotBeRemovedAreNamedWithTheFailure) {
  const std::vector<ZipEntry> entries = ManyFiles(64);
  const auto zip = Zip(entries);
  std::string bytes = ReadFile(zip);
  const auto at = bytes.find(entries[40].Data);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7] ^= 1;
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  test::TFileFaults faults;
  // Makes unlink fail with EACCES for the temporary files, which strerror reports as "Permission
  // denied".
  faults.FailOn(os::posix::TFileCall::Unlink, EACCES, ".orva~");
  try {
    Extract(zip);
    FAIL() << "archive accepted";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_EQ(
        message.rfind("Archive pack.zip: entry \"" + entries[40].Name + "\" cannot be read: ", 0),
        0u)
        << message;
    EXPECT_NE(message.find(
                  "temporary files could not be removed (the next run removes them), the first " +
                  Root().string() + "/"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(": Permission denied"), std::string::npos) << message;
  }
  // More than one removal failed, so clean-up went on after the first failure.
  EXPECT_GT(faults.Failed(), 1);
  EXPECT_FALSE(FilesUnderRoot().empty());  // what the message says stayed
}

// The version-bearing file takes its name after every other: a rename that
// fails half-way leaves the old version in place, whatever the entry order.
TEST_F(ZipExtractorTest, TheFileToPlaceLastKeepsItsOldVersionWhenARenameFails) {
  WriteFile("root/Pack.dll", "old version");
  const auto zip = Zip({{"Pack.dll", "new version"}, {"a.txt", "a"}, {"b.txt", "b"}});
  test::TFileFaults faults;
  // Only the rename of b.txt fails, with EIO.
  faults.FailOn(os::posix::TFileCall::Rename, EIO, "b.txt");
  // The final argument names the file to place last.
  EXPECT_THROW(ExtractZip(zip, "pack.zip", os::TRootFolder(Root().string()),
                          TOverwriteMode::omAlways, {}, "Pack.dll"),
               Error);
  // Exactly one injected failure happened, so it was the b.txt rename that stopped the unpack.
  EXPECT_EQ(faults.Failed(), 1);
  EXPECT_EQ(ReadFile(Root() / "a.txt"), "a");  // renamed before the failure
  EXPECT_EQ(ReadFile(Root() / "Pack.dll"), "old version");
}

// What the unpack reports is what went to disk: sizes, modes and digests
// taken while writing, in the order the files took their names.
TEST_F(ZipExtractorTest, ReportsEachWrittenFileWithTheDigestOfItsBytes) {
  // Pack.dll comes first in the archive but must be reported second, since it takes its name last.
  const auto zip = Zip({{"Pack.dll", "new version", S_IFREG | 0750}, {"lib/a.txt", ""}});
  const auto written = ExtractZip(zip, "pack.zip", os::TRootFolder(Root().string()),
                                  TOverwriteMode::omAlways, {}, "Pack.dll");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Path, "lib/a.txt");
  EXPECT_EQ(written[0].Size, 0u);
  EXPECT_EQ(written[0].Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(written[1].Path, "Pack.dll");
  EXPECT_EQ(written[1].Size, 11u);
  // The digest is checked against the bytes actually on disk rather than a fixed value.
  EXPECT_EQ(written[1].Sha256, FileSha256((Root() / "Pack.dll").string()));
  struct stat st {};
  ASSERT_EQ(::stat((Root() / "Pack.dll").c_str(), &st), 0);
  EXPECT_EQ(written[1].Mode, st.st_mode & 07777);
}

// Names the root's filesystem cannot hold are refused before the first
// write, not at their rename after other files took their names.
TEST_F(ZipExtractorTest, NamesTheFilesystemCannotHoldAreRefusedBeforeWriting) {
  const struct {
    const char* what;
    std::string name;
    const char* says;
  } cases[] = {
      {"a 300-byte name", std::string(300, 'n'), "is 300 bytes long"},
      {"a path beyond the path limit",
       [] {
         std::string path;
         for (int i = 0; i < 20; ++i) path += std::string(250, 'd') + "/";
         return path + "f";
       }(),
       "bytes its filesystem takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Recreating the root for each case keeps the emptiness check about that case alone.
    fs::remove_all(Root());
    fs::create_directories(Root());
    const auto zip = Zip({{"first.txt", "1"}, {c.name, "x"}});
    try {
      Extract(zip);
      // ADD_FAILURE, unlike FAIL, does not return, so the loop still runs the second case.
      ADD_FAILURE() << "archive accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(Root()));
  }
}

TEST_F(ZipExtractorTest, ManySmallFilesAndOneHugeFileAllArriveWhole) {
  std::vector<ZipEntry> entries = ManyFiles(300);
  std::string huge;
  while (huge.size() < (24u << 20)) huge += "huge:" + std::to_string(huge.size()) + ";";
  // Inserted at position 150 of 300, giving 301 entries in all.
  entries.insert(entries.begin() + 150, ZipEntry{"big/huge.bin", huge});
  Extract(Zip(entries));
  for (const ZipEntry& entry : entries)
    ASSERT_EQ(ReadFile(Root() / entry.Name), entry.Data) << entry.Name;
  EXPECT_EQ(FilesUnderRoot().size(), 301u);
}

TEST_F(ZipExtractorTest, CancelBetweenFilesLeavesNoFile) {
  const auto zip = Zip(ManyFiles(64));
  // fetch_add returns the old count, so the callback answers false allowed times and then true:
  // with 0 the first question cancels, with 30 the 31st.
  for (const int allowed : {0, 1, 30}) {
    std::atomic<int> asked{0};
    const os::TRootFolder root(Root().string());
    try {
      ExtractZip(zip, "pack.zip", root, TOverwriteMode::omAlways,
                 [&] { return asked.fetch_add(1) >= allowed; });
      FAIL() << "not cancelled after " << allowed;
    } catch (const TExtractionCancelled& e) {
      EXPECT_EQ(std::string(e.what()),
                "Archive pack.zip was not unpacked: the installation was cancelled");
    }
    // The callback was asked at least once more than allowed, so the cancel really came from it.
    EXPECT_GT(asked.load(), allowed);
    EXPECT_EQ(FilesUnderRoot(), std::vector<std::string>{}) << "cancelled after " << allowed;
  }
}

TEST_F(ZipExtractorTest, AnArchiveUnpacksOnItsOwnThreadWhenNoCoreIsFree) {
  // Asking for more than Size() yields only Size(), and a further borrow of one then gets none.
  TCoreLoan all = cores_.Borrow(cores_.Size() + 5);
  EXPECT_EQ(all.Count(), cores_.Size());
  EXPECT_EQ(cores_.Borrow(1).Count(), 0u);
  Extract(Zip(ManyFiles(20)));
  EXPECT_EQ(FilesUnderRoot().size(), 20u);
  // Once returned, every core can be borrowed again.
  all.Return();
  EXPECT_EQ(cores_.Borrow(cores_.Size()).Count(), cores_.Size());
}

TEST(WorkSplitTest, LargeFilesDoNotShareAWorkerWhileOthersIdle) {
  constexpr uint64_t MiB = 1 << 20;
  struct Case {
    const char* label;
    std::vector<uint64_t> sizes;
    size_t workers;
    std::vector<std::vector<size_t>> expected;
  };
  // Each expected list holds the entry positions one worker takes: a 100 MiB file gets a worker to
  // itself, equal sizes go round-robin, empty files are still assigned, and surplus workers get
  // empty lists.
  const Case cases[] = {
      {"one huge, many small", {1, 1, 100 * MiB, 1, 1, 1}, 2, {{2}, {0, 1, 3, 4, 5}}},
      {"two huge", {100 * MiB, 1, 100 * MiB, 1}, 2, {{0, 1}, {2, 3}}},
      {"equal sizes", {10, 10, 10, 10, 10, 10}, 3, {{0, 3}, {1, 4}, {2, 5}}},
      {"empty files count", {0, 0, 0, 0}, 2, {{0, 2}, {1, 3}}},
      {"one worker", {5, 7}, 1, {{0, 1}}},
      {"more workers than files", {5}, 3, {{0}, {}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitBySize(c.sizes, c.workers), c.expected) << c.label;
}

}  // namespace
}  // namespace orva::archive
