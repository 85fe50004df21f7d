// Mirror maintainers' tools end to end: `orva-install mirror build` turns a
// folder of PE files and zips into a catalogue, `mirror sign` signs it so that
// minisign and the installer both accept it, and a run from that mirror
// installs everything, then finds everything up to date.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "installer/file_digest.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/minisign_tool.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Reads a fixture's bytes whole. A file that cannot be opened yields an empty string, since the
// unopened stream reads as at its end.
std::string Fixture(const char* name) {
  std::ifstream in(fs::path(ORVA_PE_FIXTURE_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Serves folder_ under "/m/" from the same test server as the deployment, so a built catalogue's
// URLs can point back at it.
class CliMirrorTest : public CliRunTest {
 protected:
  // Publish runs first so the deployment file exists; the mirror folder starts empty and each test
  // fills it.
  void SetUp() override {
    CliRunTest::SetUp();
    Publish();  // the deployment file; the mirror below is served apart
    folder_ = Dir() / "mirror";
    fs::create_directories(folder_);
    server_.ServeDirectory("/m/", folder_);
  }

  std::string MirrorUrl() const { return server_.BaseUrl() + "/m"; }
  // Where `mirror build` writes the catalogue inside the folder; the signature lands beside it.
  fs::path Catalogue() const { return folder_ / "download/orvadll/meta.json"; }

  // Creates parent folders, then writes the bytes, replacing any file already there.
  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << bytes;
  }
  void PutZip(const std::string& relative, const std::vector<ZipEntry>& entries) {
    fs::create_directories((folder_ / relative).parent_path());
    BuildZip((folder_ / relative).string(), entries);
  }

  // The base URL prefixes every module's address, e.g. db/Log.zip becomes MirrorUrl() +
  // "/db/Log.zip".
  ChildResult Build(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"mirror", "build", folder_.string(), "--base-url", MirrorUrl()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunOrvaInstall(args, Dir());
  }
  // Installs from the served mirror with Desk as main; the report path is reused, so each call's
  // report replaces the last.
  ChildResult Install() {
    return RunOrvaInstall(
        {"run", "--deployment", DeploymentPath().string(), "--mirror", MirrorUrl(), "--main",
         "Desk", "--no-db-check", "--report", ReportPath().string()},
        Dir());
  }

  fs::path folder_;
};

TEST_F(CliMirrorTest, BuiltAndSignedMirrorInstallsEverythingThenIsUpToDate) {
  // Signing and verifying need the minisign binary, so the test is skipped without it.
  if (!MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
  // Five module files plus ".notes", which the build must skip; the "5 modules" message checks the
  // count.
  PutZip("files/Desk.zip",
         {{"Desk.exe", Fixture("version_3_1_5_0_x86.exe")}, {"help/index.txt", "help"}});
  Put("files/Reports.dll", Fixture("version_65535_0_7_65534.dll"));
  Put("files/Charts.dll", Fixture("version_65535_0_7_65534.dll"));
  Put("viewers/LogViewer.exe", Fixture("version_10_0_19041_1.exe"));
  PutZip("db/Log.zip", {{"Log.fdb", "database pages"}});
  Put(".notes", "not a module");
  // The template gives names, descriptions and types. The viewer's url and version here are
  // replaced by the build: the checks below expect the mirror's URL and 10.0.19041.1 read from the
  // file, not 0.0.0.1.
  const auto templateFile = WriteFile("template.json", R"({
    "emptyDB": {"name": "Log", "description": "Log database", "moduleType": "database"},
    "viewers": [{"name": "LogViewer", "description": "Log viewer", "moduleType": "viewer",
                 "url": "http://old.example/LogViewer.exe", "version": "0.0.0.1"}],
    "modules": [{"name": "Desk", "description": "Front desk", "moduleType": "exe", "isMain": true},
                {"name": "Reports", "description": "Reports", "moduleType": "dll",
                 "required": true}]})");

  const ChildResult built = Build({"--template", templateFile.string()});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.out.find("Wrote " + Catalogue().string() + " (5 modules)"), std::string::npos)
      << built.out;
  const TMeta meta = TMetaManager::GetMetaFromFile(Catalogue().string());
  EXPECT_EQ(meta.DataBase.url, MirrorUrl() + "/db/Log.zip");
  // Log.fdb inside the zip has no PE version, so the database's version stays empty.
  EXPECT_EQ(meta.DataBase.version, "");
  ASSERT_EQ(meta.Viewers.size(), 1u);
  EXPECT_EQ(meta.Viewers[0].url, MirrorUrl() + "/viewers/LogViewer.exe");
  EXPECT_EQ(meta.Viewers[0].version, "10.0.19041.1");
  EXPECT_EQ(meta.Viewers[0].description, "Log viewer");
  // Desk and Reports come in template order; Charts, which the template does not name, is appended
  // third and typed from its file.
  ASSERT_EQ(meta.Modules.size(), 3u);
  EXPECT_EQ(meta.Modules[0].version, "3.1.5.0");  // the program inside the zip
  EXPECT_TRUE(meta.Modules[0].isMain);
  // The digest is of the zip as served, not of the program inside it, whose version is what the
  // catalogue shows.
  EXPECT_EQ(meta.Modules[0].sha256, FileSha256((folder_ / "files/Desk.zip").string()));
  EXPECT_EQ(meta.Modules[2].name, "Charts");  // not in the template: a module typed by its file
  EXPECT_EQ(meta.Modules[2].moduleType, "dll");
  EXPECT_EQ(meta.Modules[2].version, "65535.0.7.65534");

  const MinisignKeyPair key = MinisignGenerate(Dir(), "maintainer");
  const ChildResult sign = RunOrvaInstall(
      {"mirror", "sign", Catalogue().string(), "--key", key.SecretKeyFile.string()}, Dir());
  ASSERT_EQ(sign.status, 0) << sign.err;
  // The minisign binary checks the signature independently; its output must show the trusted
  // comment naming the file and that it was hashed.
  const CommandResult checked = MinisignVerify(key, Catalogue());
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  EXPECT_NE(checked.output.find("\tfile:meta.json\thashed"), std::string::npos) << checked.output;

  // With the public key in the deployment, the installer checks the catalogue's signature before
  // installing.
  deploymentExtra_ = "[Security]\nCatalogueKey=" + key.PublicKey + "\n";
  Publish();
  const ChildResult first = Install();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReportOutcome(Report()), "success");
  // The zip is unpacked, so help/index.txt appears; Charts is absent because no --module names it.
  EXPECT_EQ(Installed(),
            (std::vector<std::string>{"Desk.exe", "Log.fdb", "LogViewer.exe", "Reports.dll",
                                      "catalogue.state", "help/index.txt"}));
  // A second run against the unchanged mirror must find nothing to do.
  const ChildResult second = Install();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(ReportOutcome(Report()), "up-to-date") << second.out;
}

TEST_F(CliMirrorTest, BuildRefusesWhatAnInstallWouldRefuse) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  const std::string program = Fixture("version_3_1_5_0_x86.exe");
  // Each case builds a folder the build must refuse, with a substring its standard error must
  // hold.
  const std::vector<Case> cases = {
      {"archive leaving the root",
       [&] {
         // An entry path with ".." would land outside the install root.
         PutZip("Desk.zip", {{"Desk.exe", program}, {"../outside.txt", "x"}});
       },
       "Desk.zip"},
      {"archive with a link",
       [&] {
         // A zip entry stored as a symbolic link, given by its S_IFLNK mode.
         PutZip("Desk.zip", {{"Desk.exe", program}, {"link", "/etc", S_IFLNK | 0777}});
       },
       "Desk.zip"},
      {"device name", [&] { Put("AUX.dll", program); },
       "AUX.dll: the module name is a Windows device name"},
      {"character Windows refuses", [&] { Put("a|b.dll", program); },
       "holds a character no Windows file name may hold"},
      {"saved under another name", [&] { Put("Reports.DLL", program); },
       "Reports.DLL: an install would save it as \"Reports.DLL\" but look for the module's file "
       "as \"Reports.dll\""},
      {"two files for one module",
       [&] {
         Put("Desk.exe", program);
         PutZip("Desk.zip", {{"Desk.exe", program}});
       },
       "are both module \"Desk\""},
      {"zip without its program",
       [&] {
         PutZip("Data.zip", {{"readme.txt", "x"}});
       },
       "Data.zip: cannot tell the module's type from the file"},
      {"unknown file type", [&] { Put("notes.txt", "x"); },
       "notes.txt: cannot tell the module's type"},
  };
  // Each case starts from an empty folder; the build must exit 1 and leave no catalogue behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.prepare();
    const ChildResult r = Build();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Catalogue()));
  }

  // With a template, the folder is checked against it. The first build fails on the zip lacking
  // its program; once the zip is fixed, the next failure is the template's module that has no
  // file.
  fs::remove_all(folder_);
  PutZip("Desk.zip", {{"help.txt", "x"}});
  const auto templateFile = WriteFile("template.json", R"({"modules": [
      {"name": "Desk", "moduleType": "exe"}, {"name": "Ghost", "moduleType": "dll"}]})");
  ChildResult r = Build({"--template", templateFile.string()});
  EXPECT_NE(r.err.find("Desk.zip holds no \"Desk.exe\" at its top"), std::string::npos) << r.err;
  PutZip("Desk.zip", {{"Desk.exe", program}});
  r = Build({"--template", templateFile.string()});
  EXPECT_NE(r.err.find("The template names module \"Ghost\" but"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Catalogue()));
}

TEST_F(CliMirrorTest, SignRefusesACatalogueInstallersWouldRefuseAndAsksForNoPasswordItCannotRead) {
  if (!MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
  const MinisignKeyPair key = MinisignGenerate(Dir(), "maintainer");
  // A module without a sha256 digest is refused, and no signature file is written.
  const auto unsigned_ = WriteFile("meta.json", R"({"modules":[{"name":"Desk"}]})");
  ChildResult r = RunOrvaInstall(
      {"mirror", "sign", unsigned_.string(), "--key", key.SecretKeyFile.string()}, Dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("carry no sha256 digest (\"Desk\")"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(unsigned_.string() + ".minisig"));

  // A public key is no secret key.
  const auto good = WriteFile(
      "good.json", R"({"modules":[{"name":"Desk","sha256":")" + std::string(64, '0') + "\"}]}");
  // Passing the public key file as --key is refused before any signature file appears.
  r = RunOrvaInstall({"mirror", "sign", good.string(), "--key", key.PublicKeyFile.string()}, Dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a minisign secret key"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(good.string() + ".minisig"));
}

}  // namespace
}  // namespace orva::test
