// Every way a mirror can fail one module download, run end to end through
// `orva-install run`. A fault that lasts: the run must finish once, with exit
// status 1, the row failed with a message naming the cause. A fault in
// passing: the download is retried (resumed where it broke off) and the run
// succeeds, its report and log counting the retries. Either way the install
// root holds only whole files, no temporary file is left behind, and the
// catalogue's service is stopped for the run and started again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "tests/app/faults/install_scene.h"
#include "tests/catalogue/expected_json.h"
#include "tests/installer/zip_builder.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/http/resumable_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kService = "orvafault";
const std::string kFaultyDescription = "Faulty module";
const std::string kExtraDescription = "Extra module";

// What the mirror would serve if it worked.
struct Payloads {
  std::string Plain;       // the new Faulty.dll
  std::string Archive;     // the new Faulty.zip
  std::string SecondData;  // the content of the archive's second entry
  std::string RedirectTo;  // a working address of the same file
};

enum class Host { Plain, Untrusted, WrongHost, Refused };

struct FaultCase {
  const char* Name;
  Host Server = Host::Plain;
  bool Archive = false;  // the faulty module is a zip archive
  HttpResponse (*Respond)(const Payloads&) = nullptr;
  const char* Cause;       // what the error must say
  int32_t FaultyStatus;    // the faulty row's final status
  long LowSpeedTime = 60;  // seconds
  // A fault in passing: the faults of the first requests for the module's
  // file, which is then served well. The run recovers.
  std::vector<RangeFault> (*Transient)(const Payloads&) = nullptr;
};

RangeFault ResetAfter(size_t bytes) {
  RangeFault f;
  f.ResetAfter = bytes;
  return f;
}

RangeFault Answer(int status, const char* retryAfter) {
  RangeFault f;
  f.Status = status;
  f.RetryAfter = retryAfter;
  return f;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

HttpResponse Serve(const std::string& body) {
  return HttpResponse::Text(body, "application/octet-stream");
}

HttpResponse CorruptSecondEntry(const Payloads& p) {
  // The second entry is stored, so its bytes appear as they are: change one.
  std::string bytes = p.Archive;
  const size_t at = bytes.find(p.SecondData);
  if (at == std::string::npos) throw std::runtime_error("stored entry not found in the archive");
  bytes[at + p.SecondData.size() / 2] ^= 0x20;
  return Serve(bytes);
}

// A download fault ends the row at 501 and cancels the run. A fault found
// after the download (a bad archive) does not cancel: the row's set-up still
// runs afterwards and writes its closing 202/200, so the row ends at 200 with
// the error kept in the run's error list.
const FaultCase kCases[] = {
    {.Name = "ConnectionRefused",
     .Server = Host::Refused,
     .Cause = "Failed to connect",
     .FaultyStatus = 501},
    {.Name = "ResetInTheMiddleOfTheBody",
     .Respond =
         [](const Payloads& p) {
           HttpResponse r = Serve(p.Plain);
           r.ResetAfter = p.Plain.size() / 2;
           return r;
         },
     .Cause = "reset",
     .FaultyStatus = 501},
    {.Name = "BodyShorterThanItsLength",
     .Respond =
         [](const Payloads& p) {
           HttpResponse r = Serve(p.Plain.substr(0, p.Plain.size() / 2));
           r.Framing = HttpResponse::BodyFraming::Close;
           r.Headers.emplace_back("Content-Length", std::to_string(p.Plain.size()));
           return r;
         },
     .Cause = "bytes remaining",
     .FaultyStatus = 501},
    {.Name = "StallPastTheLowSpeedLimit",
     .Respond =
         [](const Payloads& p) {
           HttpResponse r = Serve(p.Plain);
           r.StallAfter = 4096;
           return r;
         },
     .Cause = "too slow",
     .FaultyStatus = 501,
     .LowSpeedTime = 1},
    {.Name = "NotFound",
     .Respond = [](const Payloads&) { return HttpResponse::Failure(404, "Not Found"); },
     .Cause = "404 Not Found",
     .FaultyStatus = 501},
    {.Name = "ServerError",
     .Respond = [](const Payloads&) { return HttpResponse::Failure(500, "Internal Server Error"); },
     .Cause = "500 Internal Server Error",
     .FaultyStatus = 501},
    {.Name = "MovedPermanently",
     .Respond =
         [](const Payloads& p) {
           return HttpResponse::Redirect(301, "Moved Permanently", p.RedirectTo);
         },
     .Cause = "301 Moved Permanently",
     .FaultyStatus = 501},
    {.Name = "UntrustedCertificate",
     .Server = Host::Untrusted,
     .Respond = [](const Payloads& p) { return Serve(p.Plain); },
     .Cause = "certificate",
     .FaultyStatus = 501},
    {.Name = "CertificateForAnotherHost",
     .Server = Host::WrongHost,
     .Respond = [](const Payloads& p) { return Serve(p.Plain); },
     .Cause = "certificate",
     .FaultyStatus = 501},
    {.Name = "EmptyBody",
     .Archive = true,
     .Respond = [](const Payloads&) { return Serve(""); },
     .Cause = "Not a zip archive",
     .FaultyStatus = 200},
    {.Name = "NotAZip",
     .Archive = true,
     .Respond =
         [](const Payloads&) { return Serve("<html><body>Mirror maintenance</body></html>"); },
     .Cause = "Not a zip archive",
     .FaultyStatus = 200},
    {.Name = "TruncatedZip",
     .Archive = true,
     .Respond =
         [](const Payloads& p) { return Serve(p.Archive.substr(0, p.Archive.size() * 2 / 3)); },
     .Cause = "Not a zip archive",
     .FaultyStatus = 200},
    {.Name = "ZipWithACrcError",
     .Archive = true,
     .Respond = CorruptSecondEntry,
     .Cause = "CRC error",
     .FaultyStatus = 200},
    // Faults in passing: retried, and the run succeeds.
    {.Name = "ResetTwiceThenResumed",
     .Cause = "",
     .FaultyStatus = 200,
     .Transient =
         [](const Payloads& p) {
           return std::vector{ResetAfter(p.Plain.size() / 3), ResetAfter(p.Plain.size() / 3)};
         }},
    {.Name = "ArchiveResetOnceThenResumed",
     .Archive = true,
     .Cause = "",
     .FaultyStatus = 200,
     .Transient = [](const Payloads& p) { return std::vector{ResetAfter(p.Archive.size() / 2)}; }},
    {.Name = "ServiceUnavailableThenServed",
     .Cause = "",
     .FaultyStatus = 200,
     .Transient =
         [](const Payloads&) {
           return std::vector{Answer(503, "1"), Answer(502, "")};
         }},
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot bind a loopback port");
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

class FaultMatrixTest : public Sandbox, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // One private systemd for the whole table: the catalogue's service lives
  // there, and every run goes inside it.
  static void SetUpTestSuite() {
    missing_ = SystemdNamespace::Unavailable();
    if (!missing_.empty()) return;
    std::string folder = (fs::temp_directory_path() / "orva-faults-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a folder");
    stateDir_ = folder;
    serviceLog_ = stateDir_ / "service.log";
    const std::string log = serviceLog_.string();
    const std::string unit =
        "[Unit]\nDescription=Fault matrix service\nDefaultDependencies=no\n"
        "[Service]\nExecStart=/bin/sleep infinity\n"
        "ExecStartPost=/bin/sh -c 'echo started >> \"" +
        log +
        "\"'\n"
        "ExecStopPost=/bin/sh -c 'echo stopped >> \"" +
        log + "\"'\n";
    systemd_ = std::make_unique<SystemdNamespace>(
        std::vector<UnitFile>{{std::string(kService) + ".service", unit}});
  }
  static void TearDownTestSuite() {
    systemd_.reset();
    std::error_code ec;
    if (!stateDir_.empty()) fs::remove_all(stateDir_, ec);
  }

  static void ExpectServiceBack();
  void ExpectRecovered(const CommandResult& run, const fs::path& log, const fs::path& report,
                       const RootExpectation& expected, const ResumableFile& served);

  static std::unique_ptr<SystemdNamespace> systemd_;
  static std::string missing_;
  static fs::path stateDir_;
  static fs::path serviceLog_;
};

void FaultMatrixTest::ExpectServiceBack() {
  if (!systemd_) return;
  EXPECT_EQ(ReadWholeFile(serviceLog_), "stopped\nstarted\n");
  EXPECT_EQ(systemd_->Systemctl({"is-active", std::string(kService) + ".service"}).output,
            "active\n");
}

void FaultMatrixTest::ExpectRecovered(const CommandResult& run, const fs::path& log,
                                      const fs::path& report, const RootExpectation& expected,
                                      const ResumableFile& served) {
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(CountOccurrences(run.output, "The software was succesfully installed."), 1u);
  const std::string logText = ReadWholeFile(log);
  EXPECT_EQ(CountOccurrences(logText, "outcome: success"), 1u) << logText;
  // The log names the module and the retry.
  std::istringstream lines(logText);
  bool logged = false;
  for (std::string line; std::getline(lines, line);)
    logged |= line.find(kFaultyDescription) != std::string::npos &&
              line.find(": retry 1 of 3 after: ") != std::string::npos;
  EXPECT_TRUE(logged) << logText;

  const RunReport r = ReadRunReport(report);
  EXPECT_EQ(r.Outcome, "success");
  EXPECT_TRUE(r.Errors.empty()) << ReadWholeFile(report);
  const ReportRow* faulty = r.Row(kFaultyDescription);
  ASSERT_TRUE(faulty != nullptr) << ReadWholeFile(report);
  EXPECT_EQ(faulty->Status, 200);
  const int32_t retries = static_cast<int32_t>(served.Served().size()) - 1;
  EXPECT_GE(retries, 1);
  EXPECT_EQ(faulty->Retries, retries);

  // Every file new and whole.
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  ExpectServiceBack();
}

std::unique_ptr<SystemdNamespace> FaultMatrixTest::systemd_;
std::string FaultMatrixTest::missing_;
fs::path FaultMatrixTest::stateDir_;
fs::path FaultMatrixTest::serviceLog_;

TEST_P(FaultMatrixTest, RowFailsCleanlyAndTheRunCompletesOnce) {
  const FaultCase& c = GetParam();

  const std::string secondData = PatternBytes(48 * 1024, "second entry, new");
  Payloads payloads;
  payloads.Plain = PatternBytes(256 * 1024, "Faulty.dll, new");
  payloads.SecondData = secondData;
  payloads.Archive = ZipBytes(Dir().string(), {{"pack/one.txt", "first entry, new"},
                                               {"pack/two.bin", secondData, 0, true}});
  const std::string oldFaulty = "Faulty.dll, old";
  const std::string oldOne = "first entry, old";
  const std::string oldExtra = "Extra.dll, old";
  const std::string newExtra = PatternBytes(64 * 1024, "Extra.dll, new");

  HttpFixture mirror;
  mirror.Start();
  payloads.RedirectTo = mirror.Url("/files/Elsewhere.dll");
  mirror.Route("/files/Elsewhere.dll", Serve(payloads.Plain));
  mirror.Route("/files/Extra.dll", Serve(newExtra));

  std::unique_ptr<HttpFixture> secure;
  std::unique_ptr<RefusingPort> refusing;
  std::string faultyBase = mirror.BaseUrl();
  std::string caFile;
  if (c.Server == Host::Untrusted || c.Server == Host::WrongHost) {
    secure = std::make_unique<HttpFixture>(c.Server == Host::Untrusted ? TlsMode::Trusted
                                                                       : TlsMode::WrongHost);
    secure->Start();
    faultyBase = secure->BaseUrl();
    // Only the certificate of another host comes from a CA the installer
    // trusts; the untrusted one comes from a CA it has never seen.
    if (c.Server == Host::WrongHost) caFile = secure->CaFile();
  } else if (c.Server == Host::Refused) {
    refusing = std::make_unique<RefusingPort>();
    faultyBase = refusing->BaseUrl();
  }
  const std::string faultyPath = c.Archive ? "/files/Faulty.zip" : "/files/Faulty.dll";
  if (c.Respond != nullptr) (secure ? *secure : mirror).Route(faultyPath, c.Respond(payloads));
  ResumableFile transient(c.Archive ? payloads.Archive : payloads.Plain);
  if (c.Transient != nullptr) {
    transient.Plan(c.Transient(payloads));
    mirror.Route(faultyPath, transient.Handler());
  }

  const std::string services =
      missing_.empty()
          ? "[" +
                ModuleJson({{"name", "\"Backend\""},
                            {"description", "\"Backend service\""},
                            {"url", "\"" + mirror.Url("/files/Backend.exe") + "\""},
                            {"moduleType", "\"service\""},
                            {"winservicename", std::string("\"") + kService + "\""},
                            {"checkWinService", std::string("\"") + kService + "\""}}) +
                "]"
          : "[]";
  const std::string modules =
      "[" +
      ModuleJson({{"name", "\"Faulty\""},
                  {"description", "\"" + kFaultyDescription + "\""},
                  {"url", "\"" + faultyBase + faultyPath + "\""},
                  {"version", "\"2.0.0.0\""},
                  {"moduleType", "\"dll\""},
                  {"isMain", "true"},
                  // Plain: replace the old file. Archive: the reverse, keep nothing.
                  {"overwrite", c.Archive ? "false" : "true"}}) +
      "," +
      ModuleJson({{"name", "\"Extra\""},
                  {"description", "\"" + kExtraDescription + "\""},
                  {"url", "\"" + mirror.Url("/files/Extra.dll") + "\""},
                  {"version", "\"2.0.0.0\""},
                  {"moduleType", "\"dll\""},
                  {"required", "true"},
                  {"overwrite", "true"}}) +
      "]";
  mirror.Route("/download/orvadll/meta.json",
               HttpResponse::Text(DocJson(ModuleJson(), "[]", services, "[]", modules)));

  // The old installation.
  WriteFile("root/Log.fdb", "");
  WriteFile("root/Extra.dll", oldExtra);
  if (c.Archive)
    WriteFile("root/pack/one.txt", oldOne);
  else
    WriteFile("root/Faulty.dll", oldFaulty);
  RootExpectation expected{{"Log.fdb", {""}}, {"Extra.dll", {oldExtra, newExtra}}};
  if (c.Archive) {
    expected["pack/one.txt"] = {oldOne, "first entry, new"};
    expected["pack/two.bin"] = {std::nullopt, secondData};
  } else {
    expected["Faulty.dll"] = {oldFaulty};  // a failed download never reaches the root
  }

  const fs::path childTmp = Dir() / "child-tmp";
  fs::create_directories(childTmp);
  const fs::path deployment = Dir() / "deployment.ini";
  const fs::path report = Dir() / "report.json";
  const fs::path log = Dir() / "run.log";
  WriteDeploymentFile(deployment, Root(), c.LowSpeedTime, caFile);
  const std::vector<std::string> command = {
      ORVA_INSTALL_BIN, "run",    "--deployment", deployment.string(), "--mirror",
      mirror.BaseUrl(), "--main", "Faulty",       "--no-db-check",     "--report",
      report.string(),  "--log",  log.string()};
  const std::vector<std::string> env = {"TMPDIR=" + childTmp.string()};

  CommandResult run;
  if (systemd_) {
    ASSERT_EQ(systemd_->Systemctl({"start", std::string(kService) + ".service"}).exitCode, 0);
    fs::remove(serviceLog_);
    run = systemd_->Run(command, env);
  } else {
    std::cout << "services not checked: " << missing_ << std::endl;
    run = RunCommand(command, env);
  }
  SCOPED_TRACE("orva-install output:\n" + run.output);

  if (c.Transient != nullptr) {
    RootExpectation installed{{"Log.fdb", {""}}, {"Extra.dll", {newExtra}}};
    if (c.Archive) {
      installed["pack/one.txt"] = {"first entry, new"};
      installed["pack/two.bin"] = {secondData};
    } else {
      installed["Faulty.dll"] = {payloads.Plain};
    }
    ExpectRecovered(run, log, report, installed, transient);
    EXPECT_TRUE(fs::is_empty(childTmp)) << "temporary files remain";
    return;
  }

  // The run finished, once, and says it failed.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(CountOccurrences(run.output, "Installation not successful."), 1u);
  const std::string logText = ReadWholeFile(log);
  EXPECT_EQ(CountOccurrences(logText, "outcome: "), 1u) << logText;
  EXPECT_EQ(CountOccurrences(logText, "outcome: failed"), 1u) << logText;

  const RunReport r = ReadRunReport(report);
  EXPECT_EQ(r.Outcome, "failed");
  const ReportRow* faulty = r.Row(kFaultyDescription);
  const ReportRow* extra = r.Row(kExtraDescription);
  ASSERT_TRUE(faulty != nullptr && extra != nullptr) << ReadWholeFile(report);
  EXPECT_EQ(faulty->Status, c.FaultyStatus);

  // One error names the module and the cause; a cancelled neighbour may add
  // its own "Operation aborted", nothing else.
  size_t faultyErrors = 0;
  for (const std::string& error : r.Errors) {
    if (error.find("( " + kFaultyDescription + " )") != std::string::npos) {
      ++faultyErrors;
      std::cout << c.Name << ": " << error << std::endl;
      EXPECT_NE(error.find(c.Cause), std::string::npos) << error;
    } else {
      EXPECT_TRUE(error.starts_with("Operation aborted") &&
                  error.find("( " + kExtraDescription + " )") != std::string::npos)
          << error;
    }
  }
  EXPECT_EQ(faultyErrors, 1u) << ReadWholeFile(report);

  const bool cancels = !c.Archive;
  if (cancels) {
    EXPECT_TRUE(extra->Status == 200 || extra->Status == 404) << ReadWholeFile(report);
  } else {
    EXPECT_EQ(extra->Status, 200);
    expected["Extra.dll"] = {newExtra};
  }
  if (extra->Status == 200) expected["Extra.dll"] = {newExtra};

  // Whole files only, and nothing temporary anywhere.
  for (const std::string& problem : RootProblems(Root(), expected)) ADD_FAILURE() << problem;
  EXPECT_TRUE(fs::is_empty(childTmp)) << "temporary files remain";

  ExpectServiceBack();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace orva::test
