// `orva-install verify` end to end: after a run, each way the root can drift
// from its record of installed modules is found and named, a clean root
// passes, and a root without a record is reported as not recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "installer/record/install_record.h"
#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Adds to the run fixture a helper that runs the verify subcommand against the fixture's
// deployment file, with the test directory as the working directory.
class CliVerifyTest : public CliRunTest {
 protected:
  // With json true the child's output is the JSON document that Findings reads; otherwise it is
  // the plain-text summary.
  ChildResult Verify(bool json) {
    std::vector<std::string> args{"verify", "--deployment", DeploymentPath().string()};
    if (json) args.push_back("--json");
    return RunOrvaInstall(args, Dir());
  }
};

// "module|state|what|problem" for each drift of the JSON document, "module|state"
// for a module without.
std::vector<std::string> Findings(const json::Value& document) {
  std::vector<std::string> out;
  for (const json::Value& module : document.Find("modules")->Elements()) {
    const std::string head = module.Find("name")->Text() + "|" + module.Find("state")->Text();
    // A module with an empty drift list gives only its head, such as "Reports|ok"; a module with
    // drifts gives one line per drift and no bare head.
    if (module.Find("drift")->Elements().empty()) out.push_back(head);
    for (const json::Value& drift : module.Find("drift")->Elements()) {
      // A drift names a file, or a service when it has no file key; for example
      // "Reports|drift|Reports.dll|missing".
      const json::Value* file = drift.Find("file");
      out.push_back(head + "|" + (file ? file->Text() : drift.Find("service")->Text()) + "|" +
                    drift.Find("problem")->Text());
    }
  }
  return out;
}

TEST_F(CliVerifyTest, FindsEachDriftFromTheRecordAndPassesACleanRoot) {
  Publish();
  ASSERT_EQ(Run({"--no-db-check"}).status, 0);
  // The root is copied once after the install so that every case starts from the same installed
  // state.
  const fs::path saved = Dir() / "installed";
  fs::copy(Root(), saved, fs::copy_options::recursive);

  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> change;
    int status;
    const char* finding;  // the Reports module's line
  };
  // Each case changes only the Reports module, and a non-zero status is expected exactly when
  // something drifted.
  const Case cases[] = {
      {"nothing changed", [](const fs::path&) {}, 0, "Reports|ok"},
      {"a changed byte, same size",
       [](const fs::path& root) {
         // Opening for both input and output does not truncate the file, so its size is unchanged
         // and only the digest can reveal the edit.
         std::fstream f(root / "Reports.dll", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(0);
         f.put('r');  // "Reports contents" -> "reports contents"
       },
       1, "Reports|drift|Reports.dll|changed digest"},
      {"a removed file", [](const fs::path& root) { fs::remove(root / "Reports.dll"); }, 1,
       "Reports|drift|Reports.dll|missing"},
      {"a mode change",
       [](const fs::path& root) {
         // Flips the owner execute bit, 0100, within the permission bits; the 07777 mask drops the
         // file-type bits of st_mode.
         struct stat st {};
         ::stat((root / "Reports.dll").c_str(), &st);
         ::chmod((root / "Reports.dll").c_str(), (st.st_mode & 07777) ^ 0100);
       },
       1, "Reports|drift|Reports.dll|changed mode"},
      {"a link in place of the file",
       [](const fs::path& root) {
         // The bytes move aside and a symlink takes the original name, so the path still leads to
         // the same content but is no longer a regular file.
         fs::rename(root / "Reports.dll", root / "elsewhere.dll");
         fs::create_symlink(root / "elsewhere.dll", root / "Reports.dll");
       },
       1, "Reports|drift|Reports.dll|not a file"},
      {"a run that began it and did not finish",
       [](const fs::path& root) {
         // Appends a begun entry for Reports that no later line closes, which verify is expected
         // to report as incomplete rather than as drift.
         std::ofstream(root / record::kRecordFileName, std::ios::app)
             << record::BegunLine("Reports", "9.9.9.9") << "\n";
       },
       1, "Reports|incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's change before the saved root is copied back.
    fs::remove_all(Root());
    fs::copy(saved, Root(), fs::copy_options::recursive);
    c.change(Root());
    const ChildResult result = Verify(true);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const json::Value document = json::Parse(result.out);
    EXPECT_TRUE(document.Find("recorded")->AsBoolean());
    // The top-level drift flag must be true exactly when the status is 1.
    EXPECT_EQ(document.Find("drift")->AsBoolean(), c.status != 0);
    const std::vector<std::string> findings = Findings(document);
    // Only requires that the expected finding is present; the loop below holds every other module
    // to ok.
    EXPECT_NE(std::find(findings.begin(), findings.end(), c.finding), findings.end())
        << testing::PrintToString(findings);
    // Every other module stays as recorded.
    for (const std::string& finding : findings)
      if (finding.rfind("Reports|", 0) != 0) EXPECT_EQ(finding.substr(finding.find('|')), "|ok");
    // Text mode checks the same state; with a single drifted module the summary is expected to
    // start with "Drift in 1 of".
    const ChildResult text = Verify(false);
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.out.find(c.status == 0 ? "No drift" : "Drift in 1 of"), std::string::npos)
        << text.out;
  }
}

TEST_F(CliVerifyTest, ARootWithoutARecordIsNotRecordedNotDrift) {
  Publish();
  ASSERT_EQ(Run({"--no-db-check"}).status, 0);
  // Without a record file, verify exits with 0 and says the modules are not recorded.
  fs::remove(Root() / record::kRecordFileName);
  const ChildResult result = Verify(false);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("are not recorded"), std::string::npos) << result.out;

  // A record file that cannot be read as a record instead gives status 1 and names the file on
  // stderr.
  WriteFile("root/" + std::string(record::kRecordFileName), "not a record\n");
  const ChildResult damaged = Verify(false);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find(record::kRecordFileName), std::string::npos) << damaged.err;
}

}  // namespace
}  // namespace orva::test
