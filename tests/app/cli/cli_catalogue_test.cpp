/*
 * Runs the orva-install binary as a child process on catalogue files and checks its exit status,
 * standard output and standard error. A parameterised suite feeds each fixture file to the
 * catalogue command. It compares the printed JSON with a document built by DocJson, ListJson and
 * ModuleJson, after removing warning lines from standard error. Error fixtures expect status 3 and
 * a message that places the fault by line and column. The plain tests cover unreadable files, the
 * size limit from a deployment file, warnings with and without --strict, control characters in
 * warnings, usage errors with status 2, and help and version output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/app/cli/cli_child.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/param_names.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

// Fixture directory inside the source tree, so the tests read the checked-in files wherever they
// are built.
const std::string kFixtures = std::string(ORVA_SOURCE_DIR) + "/tests/catalogue/fixtures/";

struct CatalogueCase {
  const char* fixture;
  // Expected exit status: 0 when the catalogue is printed, 3 when the file cannot be read as one.
  int status;
  std::string out;  // stdout, without the final line break
  std::string err;  // stderr, without the final line break
};

// Parameterised over CatalogueCase. Sandbox gives each test the directory Dir() that the child
// runs in.
class CliCatalogueTest : public Sandbox, public ::testing::WithParamInterface<CatalogueCase> {};

// Standard error without the checker's warnings, which the reading fixtures
// draw plenty of (no url, no moduleType) and CatalogueWarnings covers.
std::string WithoutWarnings(const std::string& err) {
  std::string kept;
  size_t start = 0;
  while (start < err.size()) {
    // end points one past the line's newline. When no newline is left, find returns npos and min
    // picks size()-1, so the last line is kept whole. For "a\nb", start 0 gives end 2 and the line
    // "a\n"; start 2 gives min(npos, 2)+1 = 3 and the line "b".
    const size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
    const std::string line = err.substr(start, end - start);
    // rfind at position 0 only tests whether the line starts with the prefix. A matching line is
    // dropped together with its newline.
    if (line.rfind("orva-install: warning: ", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

TEST_P(CliCatalogueTest, PrintsTheCatalogueOrTheError) {
  const CatalogueCase& c = GetParam();
  const ChildResult r = RunOrvaInstall({"catalogue", kFixtures + c.fixture}, Dir());
  EXPECT_EQ(r.status, c.status);
  // Expected texts are stored without the final line break, so one is added unless the case
  // expects nothing at all.
  EXPECT_EQ(r.out, c.out.empty() ? "" : c.out + "\n");
  EXPECT_EQ(WithoutWarnings(r.err), c.err.empty() ? "" : c.err + "\n");
}

// A quoted JSON string holding a module url on the fixtures' mirror, in the raw form that
// ModuleJson values take.
std::string Url(const std::string& file) {
  return "\"https://mirror.example.com/download/orvadll/" + file + "\"";
}

// Expected first line of standard error for the wrongly typed fixtures. It comes before
// orva-install's own line, which names the field, line and column.
const std::string kTypecast = "Invalid class typecast";

// The final argument names each instance after its fixture member, so a failing case reports which
// file it read.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CliCatalogueTest,
    ::testing::Values(
        CatalogueCase{
            "full.json", 0,
            DocJson(ModuleJson({{"name", R"("Log")"},
                                {"description", R"("Log database")"},
                                {"url", Url("Log.zip")},
                                {"version", R"("1.0.0.0")"},
                                {"moduleType", R"("database")"},
                                {"autoremove", "true"}}),
                    "[]",
                    ListJson({ModuleJson({{"name", R"("ReportService")"},
                                          {"description", R"("Report service")"},
                                          {"url", Url("ReportService.zip")},
                                          {"version", R"("2.4.0.17")"},
                                          {"minServiceCompability", R"("2.0.0.0")"},
                                          {"moduleType", R"("service")"},
                                          {"winservicename", R"("ReportService")"},
                                          {"serviceinstallcmd", R"("/install")"},
                                          {"serviceuninstallcmd", R"("/uninstall")"},
                                          {"dependencyServices", R"(["MSSQLSERVER"])"}})}),
                    ListJson({ModuleJson({{"name", R"("LogViewer")"},
                                          {"description", R"("Log viewer")"},
                                          {"url", Url("LogViewer.exe")},
                                          {"version", R"("1.2.0.0")"},
                                          {"moduleType", R"("viewer")"}})}),
                    ListJson({ModuleJson({{"name", R"("Desk")"},
                                          {"description", R"("Front desk")"},
                                          {"url", Url("Desk.zip")},
                                          {"version", R"("3.1.5.0")"},
                                          {"isMain", "true"},
                                          {"moduleType", R"("exe")"}}),
                              ModuleJson({{"name", R"("Reports")"},
                                          {"description", R"("Reports")"},
                                          {"url", Url("Reports.dll")},
                                          {"version", R"("3.1.5.0")"},
                                          {"required", "true"},
                                          {"moduleType", R"("dll")"}}),
                              ModuleJson({{"name", R"("Setup")"},
                                          {"description", R"("Setup helper")"},
                                          {"url", Url("Setup.exe")},
                                          {"moduleType", R"("exe")"},
                                          {"autorun", "true"},
                                          {"runparams", R"("/silent")"},
                                          {"hidden", "true"}})})),
            ""},
        CatalogueCase{"case_variants.json", 0,
                      DocJson(ModuleJson({{"name", R"("Log")"}, {"moduleType", R"("database")"}}),
                              "[]", "[]", "[]",
                              ListJson({ModuleJson({{"name", R"("Desk")"},
                                                    {"description", R"("Front desk")"},
                                                    {"minServiceCompability", R"("3.0")"},
                                                    {"isMain", "true"}}),
                                        ModuleJson({{"name", R"("Reports")"},
                                                    {"required", "true"},
                                                    {"dependencyServices", R"(["Spooler"])"}})})),
                      ""},
        CatalogueCase{"duplicates.json", 0,
                      DocJson(ModuleJson({{"name", R"("Log")"}}), "[]", "[]",
                              ListJson({ModuleJson({{"name", R"("LogViewer")"}})}),
                              ListJson({ModuleJson({{"name", R"("Desk")"},
                                                    {"version", R"("3.1.5.0")"},
                                                    {"isMain", "true"}})})),
                      ""},
        CatalogueCase{
            "tolerant.json", 0,
            DocJson(ModuleJson({{"name", R"("Log")"}, {"autoremove", "true"}}), "[]", "[]", "[]",
                    ListJson({ModuleJson({{"name", R"("Desk")"},
                                          {"isMain", "true"},
                                          {"dependencyServices", R"(["Spooler","MSSQLSERVER"])"}}),
                              ModuleJson({{"name", R"("Reports")"}})})),
            ""},
        CatalogueCase{"nulls.json", 0,
                      DocJson(ModuleJson(), "[]", ListJson({ModuleJson()}), "[]",
                              ListJson({ModuleJson(),
                                        ModuleJson({{"name", R"("Desk")"}, {"isMain", "true"}})})),
                      ""},
        CatalogueCase{"dates.json", 0,
                      DocJson(ModuleJson(), "[]", "[]", "[]",
                              ListJson({ModuleJson({{"name", R"("Desk")"},
                                                    {"description", R"("2024-03-09T08:15:30.000")"},
                                                    {"url", R"("2024-03-09 10:15")"},
                                                    {"version", R"("2.4.0.17")"},
                                                    {"minServiceCompability", R"("10:15:00.000")"},
                                                    {"runparams", R"("2024-03-09")"},
                                                    {"checkWinService", R"("20240309")"}})})),
                      ""},
        CatalogueCase{
            "non_ascii.json", 0,
            DocJson(ModuleJson(), "[]", "[]", "[]",
                    ListJson({ModuleJson({{"name", R"("Deskt\u00f6p")"},
                                          {"description",
                                           R"("\u041f\u0440\u0438\u0451\u043c\u043d\u0430\u044f )"
                                           R"(\u20ac \u524d\u53f0 \ud83d\ude00")"},
                                          {"isMain", "true"}}),
                              ModuleJson({{"name", R"("Bad")"},
                                          {"description", R"("caf\ufffd \u00e9")"}})})),
            ""},
        CatalogueCase{"wrong_type.json", 3, "",
                      kTypecast + "\norva-install: modules[0].isMain (Line: 3 Col: 32) must be "
                                  "true, false or null"},
        CatalogueCase{"null_element.json", 3, "",
                      kTypecast +
                          "\norva-install: modules[0].dependencyServices[1] (Line: 3 Col: 56) "
                          "must be a string"},
        CatalogueCase{"top_array.json", 3, "",
                      "The catalogue's top-level JSON value is not an object"},
        CatalogueCase{"syntax_error.json", 3, "", "Expected :. (Line: 4 Col: 13)"},
        CatalogueCase{"truncated.json", 3, "", "Unexpected end of input. (Line: 3 Col: 35)"}),
    test::ByMember<&CatalogueCase::fixture>{});

class CliTest : public Sandbox {};

TEST_F(CliTest, FileProblemsExitWithThree) {
  // A file in the sandbox that is never created, so the open fails with the system's no-such-file
  // text.
  const std::string missing = (Dir() / "missing.json").string();
  ChildResult r = RunOrvaInstall({"catalogue", missing}, Dir());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Cannot open file \"" + missing + "\". No such file or directory\n");

  // An empty file gets its own message, separate from the one for a missing file.
  const std::string empty = WriteFile("empty.json", "").string();
  r = RunOrvaInstall({"catalogue", empty}, Dir());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "The catalogue file \"" + empty + "\" is empty\n");

  // An endless input ends at the size limit.
  r = RunOrvaInstall({"catalogue", "/dev/zero"}, Dir());
  EXPECT_EQ(r.status, 3);
  // Without a deployment file the limit is 64 MiB. The message names the setting that changes it.
  EXPECT_EQ(r.err,
            "The catalogue file \"/dev/zero\" is larger than the limit of 64 MiB (MaxCatalogueMiB "
            "in the deployment file's [Network] section)\n");
}

TEST_F(CliTest, CatalogueWarningsGoToStandardErrorAndStrictMakesThemFail) {
  // Prefix of the url values. Each file name is appended together with its closing quote.
  const std::string url = "\"https://mirror.example.com/files/";
  const std::string clean = WriteFile("clean.json", R"({"modules":[{"name":"Desk","url":)" + url +
                                                        R"(Desk.exe","moduleType":"exe"}]})")
                                .string();
  // The second module triggers two checks: its saved name Charts-v2.dll differs from the
  // Charts.dll that the version check looks for, and it is both hidden and required. The two
  // warnings are expected in that order.
  const std::string flawed =
      WriteFile("flawed.json",
                R"({"modules":[{"name":"Desk","url":)" + url +
                    R"(Desk.exe","moduleType":"exe"},{"name":"Charts","url":)" + url +
                    R"(Charts-v2.dll","moduleType":"dll","hidden":true,"required":true}]})")
          .string();
  const std::string warnings =
      "orva-install: warning: modules[1] \"Charts\" is saved as \"Charts-v2.dll\" but the "
      "version check looks for \"Charts.dll\": it is downloaded again on every run and never up "
      "to date\n"
      "orva-install: warning: modules[1] \"Charts\" is both hidden and required: hidden modules "
      "are never listed, so it is never installed\n";
  struct Case {
    std::string file;
    bool strict;
    int status;
    std::string err;
  };
  // Warnings alone leave status 0, and --strict turns them into 3. The clean file stays at 0
  // either way.
  for (const Case& c : {Case{clean, false, 0, ""}, Case{clean, true, 0, ""},
                        Case{flawed, false, 0, warnings}, Case{flawed, true, 3, warnings}}) {
    std::vector<std::string> args = {"catalogue", c.file};
    if (c.strict) args.push_back("--strict");
    const ChildResult r = RunOrvaInstall(args, Dir());
    EXPECT_EQ(r.status, c.status) << c.file << " " << c.strict;
    EXPECT_EQ(r.err, c.err) << c.file << " " << c.strict;
    // The catalogue is printed even when --strict fails the run; the output starts with its first
    // key.
    EXPECT_EQ(r.out.rfind("{\"emptyDB\":", 0), 0u) << r.out;  // the catalogue all the same
  }
}

// A catalogue file is read within the deployment's MaxCatalogueMiB, named
// by --deployment or $ORVA_DEPLOYMENT, as a mirror's catalogue is.
TEST_F(CliTest, AFileIsReadWithinTheDeploymentsSizeLimit) {
  std::string text = R"({"modules":[]})";
  // Pads the valid JSON with spaces to 1048577 bytes, one past 1 MiB. A limit of 1 MiB refuses the
  // file and a limit of 2 MiB accepts it.
  text.resize((1 << 20) + 1, ' ');
  const std::string file = WriteFile("big.json", text).string();
  const std::string one = WriteFile("one.ini", "[Network]\nMaxCatalogueMiB=1\n").string();
  const std::string two = WriteFile("two.ini", "[Network]\nMaxCatalogueMiB=2\n").string();
  const std::string refusal = "The catalogue file \"" + file +
                              "\" is larger than the limit of 1 MiB (MaxCatalogueMiB in the "
                              "deployment file's [Network] section)\n";
  ChildResult r = RunOrvaInstall({"catalogue", "--deployment", one, file}, Dir());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, refusal);
  r = RunOrvaInstall({"catalogue", "--deployment", two, file}, Dir());
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --deployment the limit comes from the file named by $ORVA_DEPLOYMENT. The variable is
  // removed right after, so later tests run without it.
  setenv("ORVA_DEPLOYMENT", one.c_str(), 1);
  r = RunOrvaInstall({"catalogue", file}, Dir());
  unsetenv("ORVA_DEPLOYMENT");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, refusal);
}

// A warning quotes the catalogue's names: their control characters would
// reach the terminal.
TEST_F(CliTest, WarningsCarryNoControlCharacters) {
  const std::string file =
      WriteFile("controls.json",
                R"({"modules":[{"name":"Ch\u001b[2Jarts\u0007\u009b","moduleType":"dll"}]})")
          .string();
  const ChildResult r = RunOrvaInstall({"catalogue", file}, Dir());
  EXPECT_EQ(r.status, 0) << r.err;
  // The three control characters are dropped and the printable "[2J" between them stays, so the
  // quoted name reads Ch[2Jarts. The module has no url, which is why this one warning appears.
  EXPECT_EQ(r.err,
            "orva-install: warning: modules[0] \"Ch[2Jarts\" has no url: a run cannot "
            "download it\n");
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndShowTheUsage) {
  // The cases are: no arguments, a subcommand without a file, a misspelt subcommand, two files,
  // and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"catalogue"}, {"catalog", "x.json"}, {"catalogue", "a.json", "b.json"}, {"--bogus"}};
  for (const auto& args : cases) {
    const ChildResult r = RunOrvaInstall(args, Dir());
    // The first argument labels the case; the empty case gets a label of its own.
    const std::string label = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << label << ": " << r.err;
  }
}

// Mistakes are told in plain words, never by the parser's class names, and
// the usage of the command concerned follows.
TEST_F(CliTest, UsageErrorsSpeakPlainly) {
  struct Case {
    std::vector<std::string> args;
    std::string first;  // first line of standard error
  };
  const Case cases[] = {
      {{}, "orva-install: a subcommand is required"},
      {{"run"}, "orva-install: --mirror is required"},
      {{"run", "--mirror", "working", "--main"}, "orva-install: --main needs a value"},
      {{"catalogue", "x.json", "--mirror", "working"},
       "orva-install: FILE and --mirror cannot be used together"},
      {{"list", "--mirror", "working", "--bogus"},
       "orva-install: not an option or argument of this command: --bogus"},
      {{"catalogue", "--deployment", "d.ini"}, "orva-install: name a catalogue FILE or a --mirror"},
  };
  for (const Case& c : cases) {
    const ChildResult r = RunOrvaInstall(c.args, Dir());
    // Renders the argument vector for failure messages.
    const std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << label;
    // Only the first line is compared; the usage follows on later lines.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first) << label;
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << label;
    // None of the argument parser's internal wording may reach the user.
    for (const char* internal : {"Error:", "ERROR", "ArgumentMismatch", "TEXT missing"})
      EXPECT_EQ(r.err.find(internal), std::string::npos) << label << ": " << r.err;
  }
}

TEST_F(CliTest, HelpAndVersion) {
  ChildResult r = RunOrvaInstall({"--help"}, Dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
  EXPECT_NE(r.out.find("catalogue"), std::string::npos);
  EXPECT_EQ(r.err, "");

  // Subcommand help goes to standard output with status 0 and names the FILE argument.
  r = RunOrvaInstall({"catalogue", "--help"}, Dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("FILE"), std::string::npos);

  r = RunOrvaInstall({"--version"}, Dir());
  EXPECT_EQ(r.status, 0);
  // The version output is the program name followed by the built version string and a newline.
  EXPECT_EQ(r.out, std::string("orva-install ") + ORVA_VERSION_STRING + "\n");
}

}  // namespace
}  // namespace orva::test
