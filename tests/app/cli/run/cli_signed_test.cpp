// Signed catalogues end to end: orva-install run against a mirror whose
// catalogue is signed by Debian's minisign, with the deployment's catalogue
// key. Every tampering is refused with its message before anything is
// installed or written under the install root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "installer/catalogue_state.h"
#include "installer/file_digest.h"
#include "integrity/crypto.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/support/minisign_tool.h"

namespace orva::test {
namespace {

class CliSignedTest : public CliRunTest {
 protected:
  void SetUp() override {
    CliRunTest::SetUp();
    if (!MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
    key_ = MinisignGenerate(Dir(), "mirror");
    other_ = MinisignGenerate(Dir(), "other");
    for (CatalogueEntry& e : catalogue_) {
      const auto body = WriteFile("bodies/" + e.fileName, e.name + " contents");
      e.extra += R"(,"sha256":")" + FileSha256(body.string()) + "\"";
    }
    SetKey(key_.PublicKey);
  }

  void SetKey(const std::string& key) {
    deploymentExtra_ = "[Security]\nCatalogueKey=" + key + "\n" + security_;
  }

  // Publishes the catalogue and serves a minisign signature of it made with
  // `key`, signed `age` seconds ago; `tamper` may change the catalogue text
  // served and the signature file afterwards.
  void PublishSigned(const MinisignKeyPair& key, int64_t age = 0, bool legacy = false,
                     const std::function<void(std::string&, std::string&)>& tamper = {}) {
    Publish();
    std::string text = CatalogueText();
    const auto file = WriteFile("published/meta.json", text);
    const int64_t at = static_cast<int64_t>(std::time(nullptr)) - age;
    const CommandResult r =
        MinisignSign(key, file, legacy, "timestamp:" + std::to_string(at) + "\tfile:meta.json");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string signature = ReadFile(file.string() + ".minisig");
    if (tamper) tamper(text, signature);
    server_.Route("/download/orvadll/meta.json", HttpResponse::Text(text, "application/json"));
    server_.Route("/download/orvadll/meta.json.minisig", HttpResponse::Text(signature));
  }

  MinisignKeyPair key_;
  MinisignKeyPair other_;
  std::string security_;  // further [Security] lines
};

// Flips one bit of the byte at `index` of base64 line `line` (0-based) of a
// signature file.
void FlipSignatureByte(std::string& signature, int line, size_t index) {
  size_t start = 0;
  for (int i = 0; i < line; ++i) start = signature.find('\n', start) + 1;
  const size_t end = signature.find('\n', start);
  std::string raw = *integrity::Base64Decode(signature.substr(start, end - start));
  raw[index] ^= 0x01;
  signature.replace(start, end - start, integrity::Base64Encode(raw));
}

TEST_F(CliSignedTest, GoodSignaturesInstallAndTheSecondRunIsUpToDate) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::filesystem::remove_all(Root());
    PublishSigned(key_, 0, legacy);
    const ChildResult first = Run({"--no-db-check"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err.find("not verified"), std::string::npos) << first.err;
    EXPECT_EQ(Installed(), (std::vector<std::string>{"Desk.exe", "Log.fdb", "LogViewer.exe",
                                                     "Reports.dll", "catalogue.state"}));
    const ChildResult second = Run({"--no-db-check", "--report", ReportPath().string()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(ReportOutcome(Report()), "up-to-date");
  }
}

TEST_F(CliSignedTest, EveryTamperingIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void()> publish;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"catalogue byte",
       [&] {
         PublishSigned(key_, 0, false, [](std::string& text, std::string&) {
           text[text.find("Front desk")] ^= 0x20;
         });
       },
       "signature does not match the file"},
      {"signature byte",
       [&] {
         PublishSigned(key_, 0, false,
                       [](std::string&, std::string& sig) { FlipSignatureByte(sig, 1, 40); });
       },
       "signature does not match the file"},
      {"trusted comment byte",
       [&] {
         PublishSigned(key_, 0, false, [](std::string&, std::string& sig) {
           sig[sig.find("timestamp:") + 10] ^= 0x01;
         });
       },
       "signature does not match the trusted comment"},
      {"global signature byte",
       [&] {
         PublishSigned(key_, 0, false,
                       [](std::string&, std::string& sig) { FlipSignatureByte(sig, 3, 5); });
       },
       "signature does not match the trusted comment"},
      {"another key", [&] { PublishSigned(other_); }, "is signed with another key"},
      {"missing signature",
       [&] {
         Publish();
         server_.Route("/download/orvadll/meta.json.minisig",
                       HttpResponse::Failure(404, "Not Found"));
       },
       "is not signed"},
      {"module without sha256",
       [&] {
         CatalogueEntry& charts = Entry("Charts");
         const std::string saved = charts.extra;
         charts.extra = "";
         PublishSigned(key_);
         charts.extra = saved;
       },
       "carry no sha256 digest, so their downloads would not be covered: \"Charts\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    const ChildResult r = Run({"--no-db-check", "--report", ReportPath().string()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(server_.BaseUrl() + "/download/orvadll/meta.json"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReportErrors(Report()).size(), 1u);
    EXPECT_EQ(Installed(), std::vector<std::string>{});
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
}

TEST_F(CliSignedTest, AnOlderOrTooOldCatalogueIsRefusedAndTheRootIsLeftAsItWas) {
  PublishSigned(key_, 3600);
  ASSERT_EQ(Run({"--no-db-check"}).status, 0);
  const std::vector<std::string> installed = Installed();
  const std::string state = ReadFile(CatalogueStateFile(Root().string()));

  // A mirror replaying the catalogue signed two hours ago.
  PublishSigned(key_, 7200);
  ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(", before the catalogue last accepted from this mirror (signed at "),
            std::string::npos)
      << r.err;

  // Frozen: a catalogue three days old where one day is the limit.
  security_ = "CatalogueMaxAgeDays=1\n";
  SetKey(key_.PublicKey);
  PublishSigned(key_, 3 * 86400);
  std::filesystem::remove(CatalogueStateFile(Root().string()));
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(", more than 1 days before now ("), std::string::npos) << r.err;
  WriteFile("root/catalogue.state", state);

  EXPECT_EQ(Installed(), installed);
  EXPECT_EQ(ReadFile(CatalogueStateFile(Root().string())), state);

  // A newer catalogue is accepted and moves the recorded time on.
  PublishSigned(key_, 60);
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(CatalogueStateFile(Root().string())), state);
}

// A FIFO at the state file would hold the run, and the root's lock, for
// ever: it is an error naming the file, and nothing is installed.
TEST_F(CliSignedTest, AFifoAtTheStateFileIsAnErrorNamingIt) {
  PublishSigned(key_);
  std::filesystem::create_directories(Root());
  const std::string state = CatalogueStateFile(Root().string());
  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  const ChildResult r = Run({"--no-db-check"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Cannot read " + state + ": it is a FIFO, not a file"), std::string::npos)
      << r.err;
  EXPECT_EQ(Installed(), std::vector<std::string>{"catalogue.state"});
}

TEST_F(CliSignedTest, WithoutAKeyTheRunSaysOnceThatTheCatalogueIsNotVerified) {
  deploymentExtra_.clear();
  Publish();
  const ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string note = "the catalogue is not verified";
  ASSERT_NE(r.err.find(note), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, r.err.find(note) + 1), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(CatalogueStateFile(Root().string())));
}

}  // namespace
}  // namespace orva::test
