// `orva-install run` with many modules on a machine that runs short: too few
// file descriptors, no threads to spare, an address the transfer library
// refuses. Whatever gives way, no row is left "working" or "queued", a row
// that did not end done is failed or cancelled with an error that says why,
// and the run ends 0 only when every row is done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kModules = 62;
constexpr uid_t kNobody = 65534;
// Above what libcurl takes as one URL.
constexpr size_t kHugeUrl = 8u << 20;

struct LimitCase {
  const char* Name;
  std::vector<std::string> Wrapper;  // how orva-install is started
  bool AsNobody = false;             // limits on threads bind only a user other than root
  bool HugeModuleUrl = false;        // the last module's address is over kHugeUrl
  bool HugeMirrorUrl = false;        // the deployment's mirror address is
  int ExitStatus = -1;               // -1: 0 when every row is done, else 1
  const char* Cause = "";            // a text an error holds; "" when none is required
  bool Sanitizable = true;           // meaningful in a sanitizer build
};

// Whether orva-install was built with the address and undefined-behaviour
// sanitizers (they are built together).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const LimitCase kCases[] = {
    // The undefined-behaviour sanitizer's type check probes memory through a
    // pipe, which a process out of descriptors cannot make: it then takes
    // every exception for a bad object and ends the program.
    {.Name = "FortyFileDescriptors",
     .Wrapper = {"/usr/bin/prlimit", "--nofile=40:40", "--"},
     .Sanitizable = false},
    // The process and its first threads fit, not every worker the run would
    // like: the workers it has do the work, and every row ends.
    {.Name = "ThreadsRefused",
     .Wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                 "/usr/bin/prlimit", "--nproc=12:12", "--"},
     .AsNobody = true},
    {.Name = "ModuleAddressOverEightMegabytes",
     .HugeModuleUrl = true,
     .ExitStatus = 1,
     .Cause = "Cannot set up the HTTP request: the address is 8388"},
    {.Name = "MirrorAddressOverEightMegabytes",
     .HugeMirrorUrl = true,
     .ExitStatus = 3,
     .Cause = "Cannot set up the HTTP request: the address is 8388"},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

std::string ModuleName(int i) { return "M" + std::to_string(i); }

class ResourceLimits : public Sandbox, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    mirror_.Start();
  }
  void TearDown() override {
    mirror_.Stop();
    Sandbox::TearDown();
  }

  // kModules required modules (M1 the main one), each a small file.
  void Publish(bool hugeModuleUrl) {
    std::string modules = "[";
    for (int i = 1; i <= kModules; ++i) {
      const std::string file = "/files/" + ModuleName(i) + ".dll";
      mirror_.Route(file, HttpResponse::Text(Body(i), "application/octet-stream"));
      std::string url = mirror_.Url(file);
      if (hugeModuleUrl && i == kModules) url += "?" + std::string(kHugeUrl, 'q');
      if (i > 1) modules += ",";
      modules += ModuleJson({{"name", "\"" + ModuleName(i) + "\""},
                             {"description", "\"" + ModuleName(i) + " module\""},
                             {"url", "\"" + url + "\""},
                             {"version", "\"2.0.0.0\""},
                             {"moduleType", "\"dll\""},
                             {"isMain", i == 1 ? "true" : "false"},
                             {"required", i == 1 ? "false" : "true"}});
    }
    mirror_.Route("/download/orvadll/meta.json",
                  HttpResponse::Text(DocJson(ModuleJson(), "[]", "[]", "[]", modules + "]")));
  }
  static std::string Body(int i) { return PatternBytes(2048, ModuleName(i) + ".dll, new"); }

  HttpFixture mirror_;
};

TEST_P(ResourceLimits, NoRowIsLeftUnfinishedAndTheExitSaysWhetherAllWasDone) {
  const LimitCase& c = GetParam();
  if (c.AsNobody && ::geteuid() != 0) GTEST_SKIP() << "starting a run as another user needs root";
  if (kSanitized && !c.Sanitizable) GTEST_SKIP() << "the sanitizers cannot run out of descriptors";
  Publish(c.HugeModuleUrl);
  fs::create_directories(Root());
  std::ofstream(Root() / "Log.fdb").flush();
  const fs::path tmpdir = Dir() / "child-tmp";
  fs::create_directories(tmpdir);
  WriteDeploymentFile(Dir() / "deployment.ini", Root(), 10, "");
  std::string mirror = mirror_.BaseUrl();
  if (c.HugeMirrorUrl) {
    // Too long for a command line: the deployment file names it.
    mirror += "/?" + std::string(kHugeUrl, 'q');
    std::ofstream(Dir() / "deployment.ini", std::ios::app)
        << "[Mirrors]\nWorking=" << mirror << "\n";
  }
  if (c.AsNobody) {
    for (const auto& entry : fs::recursive_directory_iterator(Dir()))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    ASSERT_EQ(::chown(Dir().c_str(), kNobody, kNobody), 0);
  }
  std::vector<std::string> args{
      "run",           "--deployment", (Dir() / "deployment.ini").string(), "--main", ModuleName(1),
      "--no-db-check", "--report",     (Dir() / "report.json").string()};
  args.insert(args.begin() + 3, {"--mirror", c.HugeMirrorUrl ? "working" : mirror_.BaseUrl()});

  InstallChild child(args, tmpdir, Dir() / "child.out", c.Wrapper);
  const std::optional<int> status = child.WaitFor(120s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  const std::string output = ReadWholeFile(Dir() / "child.out");
  SCOPED_TRACE("orva-install output:\n" + output.substr(0, 4000));
  ASSERT_TRUE(WIFEXITED(*status));
  const int exitStatus = WEXITSTATUS(*status);
  ASSERT_TRUE(fs::exists(Dir() / "report.json")) << "exit status " << exitStatus;
  const RunReport report = ReadRunReport(Dir() / "report.json");
  std::string errors;
  for (const std::string& error : report.Errors) errors += "\n  " + error.substr(0, 400);
  SCOPED_TRACE("errors:" + errors);

  size_t done = 0;
  for (const ReportRow& row : report.Rows) {
    ASSERT_TRUE(row.Status.has_value()) << row.Description;
    EXPECT_TRUE(*row.Status == 200 || *row.Status == 501 || *row.Status == 404)
        << row.Description << " ended " << *row.Status;
    if (*row.Status == 200) ++done;
  }
  const bool allDone = !report.Rows.empty() && done == report.Rows.size();
  if (c.ExitStatus >= 0) {
    EXPECT_EQ(exitStatus, c.ExitStatus);
  } else {
    EXPECT_EQ(exitStatus, allDone ? 0 : 1) << done << " of " << report.Rows.size() << " done";
  }
  if (exitStatus == 0) {
    EXPECT_EQ(report.Outcome, "success");
    EXPECT_TRUE(report.Errors.empty());
  } else {
    EXPECT_EQ(report.Outcome, "failed");
    EXPECT_FALSE(report.Errors.empty()) << "a failed run names no cause";
  }
  if (*c.Cause != '\0') {
    size_t naming = 0;
    for (const std::string& error : report.Errors)
      naming += error.find(c.Cause) != std::string::npos;
    EXPECT_GE(naming, 1u) << "no error names the cause \"" << c.Cause << "\"";
  }
  // Every module file is absent or whole, and nothing else is left.
  RootExpectation expected{{"Log.fdb", {""}}};
  for (int i = 1; i <= kModules; ++i) expected[ModuleName(i) + ".dll"] = {std::nullopt, Body(i)};
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  EXPECT_TRUE(fs::is_empty(tmpdir)) << "files left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Limits, ResourceLimits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace orva::test
