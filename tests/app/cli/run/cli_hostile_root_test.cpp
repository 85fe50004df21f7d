// Links planted in the install root, through the real `orva-install run`: a
// link is never followed, so nothing outside the root is opened for writing,
// created, changed or removed. A link to a file counts as the file being
// there, so a kept file may be one; a dangling link, a link to a folder and a
// link that the run would have to replace are errors naming it. No link is
// ever replaced.
// The outside tree is compared by a checksum listing before and after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "installer/file_digest.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/installer/zip_builder.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Path -> type, mode, size and SHA-256 of every entry below `folder`, links
// not followed.
std::map<std::string, std::string> ChecksumListing(const fs::path& folder) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
    std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode)) line += " " + FileSha256(entry.path().string());
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(entry.path()).string();
    listing[entry.path().lexically_relative(folder).string()] = line;
  }
  return listing;
}

struct HostileCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> symlinks;   // under the root -> target
  std::vector<std::pair<std::string, std::string>> hardLinks;  // under the root -> outside file
  bool overwrite = false;                                      // of every module
  std::vector<std::string> args;                               // after "run ... --main Desk"
  int status = 0;
  const char* message = nullptr;  // in standard error
  bool deskArchive = false;       // Desk comes as an archive holding Desk.exe
  std::vector<std::pair<std::string, mode_t>> specials = {};  // under the root, made by mknod
};

class CliHostileRootTest : public CliRunTest {
 protected:
  fs::path Outside() const { return Dir() / "outside"; }

  // A fresh root and outside tree.
  void SetScene(const HostileCase& c) {
    fs::remove_all(Root());
    fs::create_directories(Root());
    fs::remove_all(Outside());
    fs::create_directories(Outside() / "dir");
    WriteFile("outside/victim", "victim bytes");
    ::chmod((Outside() / "victim").c_str(), 0640);
    WriteFile("outside/dir/inner.dll", "inner bytes");
    for (const auto& [name, target] : c.symlinks) fs::create_symlink(target, Root() / name);
    for (const auto& [name, target] : c.hardLinks)
      fs::create_hard_link(Outside() / target, Root() / name);
    for (const auto& [name, mode] : c.specials)
      ASSERT_EQ(::mknod((Root() / name).c_str(), mode | 0600, makedev(1, 3)), 0) << name;
  }
};

TEST_F(CliHostileRootTest, NothingOutsideTheRootChanges) {
  // Charts is an archive with a file at the top and one in a folder. Every
  // module has a version no file here carries, so every one has work.
  Entry("Charts").fileName = "Charts.zip";
  for (CatalogueEntry& entry : catalogue_) entry.extra += R"(,"version":"1.0.0.0")";
  const std::string outside = (Dir() / "outside").string();
  std::vector<HostileCase> cases = {
      {"LinkToOutsideFileAtAKeptPlacedFile", {{"Desk.exe", outside + "/victim"}}, {}, false, {}, 0},
      {"LinkToOutsideFileAtAReplacedPlacedFile",
       {{"Desk.exe", outside + "/victim"}},
       {},
       true,
       {},
       1,
       "Desk.exe is a symbolic link"},
      {"RelativeLinkToOutsideFile", {{"Desk.exe", "../outside/victim"}}, {}, false, {}, 0},
      {"LinkToOutsideFolderAtAPlacedName",
       {{"Reports.dll", outside + "/dir"}},
       {},
       false,
       {},
       1,
       "Reports.dll is a symbolic link"},
      {"DanglingLinkAtAPlacedName",
       {{"Log.fdb", outside + "/created.fdb"}},
       {},
       false,
       {},
       1,
       "Log.fdb is a symbolic link"},
      {"DanglingLinkAtAReplacedName",
       {{"Log.fdb", outside + "/created.fdb"}},
       {},
       true,
       {},
       1,
       "Log.fdb is a symbolic link"},
      {"HardLinkAtAKeptPlacedFile", {}, {{"Desk.exe", "victim"}}, false, {}, 0},
      {"HardLinkAtAReplacedPlacedFile", {}, {{"Desk.exe", "victim"}}, true, {}, 0},
      {"HardLinkAtAKeptUnpackedProgram",
       {},
       {{"Desk.exe", "victim"}},
       true,
       {},
       1,
       "Desk.exe has other hard links",
       true},
      {"HardLinkAtAReplacedUnpackedProgram",
       {},
       {{"Desk.exe", "victim"}},
       false,
       {},
       0,
       nullptr,
       true},
      {"LinkAsAFolderOnAnEntryPath",
       {{"lib", outside + "/dir"}},
       {},
       false,
       {"--module", "Charts"},
       1,
       "Cannot extract through symlink"},
      {"LinkAtAnUnpackedName",
       {{"Charts.dll", outside + "/victim"}},
       {},
       false,
       {"--module", "Charts"},
       1,
       "Charts.dll is a symbolic link"},
      {"DanglingLinkAtOrvaIni",
       {{"ORVA.ini", outside + "/created.ini"}},
       {},
       false,
       {"--server", "db", "--database", "ORVA"},
       1,
       "ORVA.ini is a symbolic link"},
      {"LinkToOutsideFileAtOrvaIni",
       {{"ORVA.ini", outside + "/victim"}},
       {},
       false,
       {"--server", "db", "--database", "ORVA"},
       1,
       "ORVA.ini is a symbolic link"},
      // A FIFO is never opened, so it holds nothing up; it is no file to keep.
      {"FifoAtAKeptPlacedFile",
       {},
       {},
       false,
       {},
       1,
       "Desk.exe is a FIFO, not a file",
       false,
       {{"Desk.exe", S_IFIFO}}},
      {"FifoAtAReplacedPlacedFile", {}, {}, true, {}, 0, nullptr, false, {{"Desk.exe", S_IFIFO}}},
  };
  // Device nodes need the privilege to make them.
  if (::geteuid() == 0)
    cases.push_back({"DeviceAtAKeptPlacedFile",
                     {},
                     {},
                     false,
                     {},
                     1,
                     "Reports.dll is a device, not a file",
                     false,
                     {{"Reports.dll", S_IFCHR}}});
  for (const HostileCase& c : cases) {
    for (CatalogueEntry& entry : catalogue_) {
      entry.extra.erase(entry.extra.find(R"(,"overwrite":)") == std::string::npos
                            ? entry.extra.size()
                            : entry.extra.find(R"(,"overwrite":)"));
      entry.extra += c.overwrite ? R"(,"overwrite":true)" : R"(,"overwrite":false)";
    }
    Entry("Desk").fileName = c.deskArchive ? "Desk.zip" : "Desk.exe";
    Publish();
    server_.Route("/files/Desk.zip",
                  HttpResponse::Text(ZipBytes(Temp().string(), {{"Desk.exe", "Desk contents"}})));
    server_.Route("/files/Charts.zip",
                  HttpResponse::Text(ZipBytes(Temp().string(), {{"Charts.dll", "Charts contents"},
                                                                {"lib/x.dll", "x contents"}})));
    SetScene(c);
    const auto before = ChecksumListing(Outside());

    std::vector<std::string> args = c.args;
    if (args.empty() || args[0] != "--server") args.push_back("--no-db-check");
    const ChildResult run = Run(args);

    EXPECT_EQ(ChecksumListing(Outside()), before) << c.label;
    EXPECT_EQ(run.status, c.status) << c.label << ": " << run.err;
    if (c.message != nullptr) {
      EXPECT_THAT(run.err, HasSubstr(c.message)) << c.label;
    }
    for (const auto& [name, target] : c.symlinks)
      EXPECT_TRUE(fs::is_symlink(Root() / name)) << c.label << ": " << name << " was replaced";
    // A special file the run had to replace is the module's file now; one it
    // refused is left as it was.
    for (const auto& [name, mode] : c.specials) {
      struct stat st {};
      ASSERT_EQ(::lstat((Root() / name).c_str(), &st), 0) << c.label;
      EXPECT_EQ(st.st_mode & S_IFMT, c.status == 0 ? S_IFREG : mode) << c.label << ": " << name;
    }
  }
}

TEST_F(CliHostileRootTest, ReportAndLogAreOwnersOnlyAndNeverWrittenThroughALink) {
  Publish();
  SetScene({});
  // Links at the report's name and at the name its temporary file once had.
  fs::create_symlink(Outside() / "victim", ReportPath());
  fs::create_symlink(Outside() / "victim", ReportPath().string() + ".tmp");
  const auto before = ChecksumListing(Outside());
  const ChildResult run =
      Run({"--no-db-check", "--report", ReportPath().string(), "--log", LogPath().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ChecksumListing(Outside()), before);
  for (const fs::path& file : {ReportPath(), LogPath()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(ReportOutcome(Report()), "success");
}

}  // namespace
}  // namespace orva::test
