// Signed catalogues end to end: orva-install run against a mirror whose
// catalogue is signed by Debian's minisign, with the deployment's catalogue
// key. Every tampering is refused with its message before anything is
// installed or written under the install root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

#include "installer/catalogue_state.h"
#include "installer/file_digest.h"
#include "integrity/crypto.h"
#include "integrity/minisign.h"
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
    Serve(text, signature);
  }

  // Publishes the catalogue signed by `orva-install mirror sign` with
  // `--channel channel`; gives what the command printed.
  std::string PublishForChannel(const std::string& channel) {
    Publish();
    const auto file = WriteFile("published/meta.json", CatalogueText());
    const ChildResult r = RunOrvaInstall({"mirror", "sign", file.string(), "--key",
                                          key_.SecretKeyFile.string(), "--channel", channel},
                                         Dir());
    EXPECT_EQ(r.status, 0) << r.err;
    Serve(CatalogueText(), ReadFile(file.string() + ".minisig"));
    return r.out;
  }

  void Serve(const std::string& text, const std::string& signature) {
    server_.Route("/download/orvadll/meta.json", HttpResponse::Text(text, "application/json"));
    server_.Route("/download/orvadll/meta.json.minisig", HttpResponse::Text(signature));
  }

  static std::string KeyId(const MinisignKeyPair& key) {
    return integrity::KeyIdText(integrity::ParsePublicKey(key.PublicKey).KeyId);
  }
  std::string State() const { return ReadFile(CatalogueStateFile(Root().string())); }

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

// A mirror shedding load answers a document's first request with 503: list
// comes through it whether the catalogue is signed or not, and whichever
// document was busy.
TEST_F(CliSignedTest, ListRetriesTheCatalogueAndItsSignatureAlike) {
  const std::string catalogue = "/download/orvadll/meta.json";
  const std::string signature = catalogue + ".minisig";
  struct Case {
    const char* name;
    bool signedCatalogue;
    std::string busy;
  };
  const Case cases[] = {{"unsigned", false, catalogue},
                        {"signed, catalogue busy", true, catalogue},
                        {"signed, signature busy", true, signature}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetKey(c.signedCatalogue ? key_.PublicKey : "");
    PublishSigned(key_);
    for (const std::string& path : {catalogue, signature}) {
      const std::string body =
          ReadFile(Dir() / ("published/meta.json" + path.substr(catalogue.size())));
      auto busy = std::make_shared<std::atomic<bool>>(path == c.busy);
      server_.Route(path, [body, busy](const HttpRequest&) {
        if (busy->exchange(false)) {
          HttpResponse response = HttpResponse::Failure(503, "Service Unavailable");
          response.Headers.push_back({"Retry-After", "1"});
          return response;
        }
        return HttpResponse::Text(body, "application/json");
      });
    }
    const size_t before = server_.RequestCount(c.busy);
    const ChildResult r = RunOrvaInstall(
        {"list", "--deployment", DeploymentPath().string(), "--mirror", "working"}, Dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find(server_.Url(c.busy) + ": HTTP/1.1 503 Service Unavailable; attempt 2 of 4"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(server_.RequestCount(c.busy) - before, 2u);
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
  EXPECT_NE(
      r.err.find(", before the catalogue last accepted with key " + KeyId(key_) + " (signed at "),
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

// A signing time far ahead of the clock would outrank every later catalogue:
// it is refused with both times, stores nothing, and the next catalogue
// signed now installs.
TEST_F(CliSignedTest, AFutureSigningTimeIsRefusedAndFreezesNothing) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  PublishSigned(key_, now - 4102444800);  // signed for 2100-01-01
  ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("was signed at 2100-01-01 00:00:00 UTC, later than now ("),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("by more than the 24 hours a clock may be off ([Security] "
                       "ClockSkewHours=24)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Installed(), std::vector<std::string>{});

  // The clock may tick while the catalogue is signed: its time lies between
  // the readings taken around the signing.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  PublishSigned(key_, 60);
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string state = State();
  bool matched = false;
  for (int64_t signedAt = before - 60; signedAt <= after - 60; ++signedAt)
    matched = matched || state == "orva-catalogue-state 2\n" + std::to_string(signedAt) + " " +
                                      KeyId(key_) + "\n";
  EXPECT_TRUE(matched) << state;
}

// The rollback state is kept per signing key: after CatalogueKey changes, the
// new key's catalogues have a history of their own, which a catalogue signed
// before the last one of the old key starts; the old key's history stays.
TEST_F(CliSignedTest, ANewCatalogueKeyStartsANewHistory) {
  PublishSigned(key_, 60);
  ASSERT_EQ(Run({"--no-db-check"}).status, 0);

  SetKey(other_.PublicKey);
  PublishSigned(other_, 7200);
  ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string state = State();
  EXPECT_NE(state.find(" " + KeyId(key_) + "\n"), std::string::npos) << state;
  EXPECT_NE(state.find(" " + KeyId(other_) + "\n"), std::string::npos) << state;

  // Within the new history, an older catalogue is refused as ever.
  PublishSigned(other_, 3 * 3600);
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("before the catalogue last accepted with key " + KeyId(other_)),
            std::string::npos)
      << r.err;
  // And so is the old key's, back in place.
  SetKey(key_.PublicKey);
  PublishSigned(key_, 3600);
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("before the catalogue last accepted with key " + KeyId(key_)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(State(), state);
}

// An offline layout's index is not signed: the catalogue address it gives
// names the catalogue in messages and chooses nothing. A week-old layout
// stays older than the catalogue accepted online, whatever its index says,
// and a line break in that address reaches no state file.
TEST_F(CliSignedTest, ALayoutIndexCannotChooseTheRollbackState) {
  namespace fs = std::filesystem;
  const fs::path layout = Dir() / "layout";
  PublishSigned(key_, 7 * 86400);
  const ChildResult pull =
      RunOrvaInstall({"mirror", "pull", "--deployment", DeploymentPath().string(), "--mirror",
                      "working", "--to", layout.string()},
                     Dir());
  ASSERT_EQ(pull.status, 0) << pull.err;
  PublishSigned(key_, 60);
  ASSERT_EQ(Run({"--no-db-check"}).status, 0);
  const std::string state = State();
  const std::vector<std::string> installed = Installed();

  const fs::path index = layout / "layout.json";
  const std::string original = ReadFile(index);
  const std::string address = server_.Url("/download/orvadll/meta.json");
  const std::string port = std::to_string(server_.Port());
  struct Forgery {
    const char* name;
    std::string address;  // as written into the JSON text
  };
  const std::vector<Forgery> forgeries = {
      {"host with a trailing dot", "http://127.0.0.1.:" + port + "/download/orvadll/meta.json"},
      {"line break", address + "\\n4102444800 " + address},
      {"unchanged", address},
  };
  for (const Forgery& f : forgeries) {
    SCOPED_TRACE(f.name);
    std::string text;
    size_t from = 0, replaced = 0;
    for (size_t at; (at = original.find(address, from)) != std::string::npos;
         from = at + address.size(), ++replaced)
      text += original.substr(from, at - from) + f.address;
    text += original.substr(from);
    ASSERT_GE(replaced, 2u) << original;  // the catalogue and its file entry
    WriteFile(index.string(), text);
    const ChildResult r =
        RunOrvaInstall({"run", "--deployment", DeploymentPath().string(), "--mirror",
                        layout.string(), "--main", "Desk", "--no-db-check"},
                       Dir());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("before the catalogue last accepted with key " + KeyId(key_)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(State(), state);
    EXPECT_EQ(Installed(), installed);
  }
  // The mirror's next catalogue is taken as ever.
  PublishSigned(key_, 30);
  const ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// `mirror sign --channel` puts the channel into the trusted comment; a
// deployment that requires a channel of the mirror takes only that one, and
// keeps its history under the key id and the channel.
TEST_F(CliSignedTest, ARequiredChannelIsTheOnlyOneTaken) {
  security_ = "WorkingChannel=stable\n";
  SetKey(key_.PublicKey);
  PublishSigned(key_, 60);
  ChildResult r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("is signed for no channel, but this mirror must serve channel \"stable\" "
                       "([Security] WorkingChannel=stable)"),
            std::string::npos)
      << r.err;

  EXPECT_NE(PublishForChannel("beta").find(" for channel beta at "), std::string::npos);
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("is signed for channel \"beta\", but"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(CatalogueStateFile(Root().string())));

  PublishForChannel("stable");
  r = Run({"--no-db-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(State().find(" " + KeyId(key_) + " channel:stable\n"), std::string::npos) << State();

  // A name the installers would refuse is not signed at all.
  const ChildResult bad =
      RunOrvaInstall({"mirror", "sign", (Dir() / "published/meta.json").string(), "--key",
                      key_.SecretKeyFile.string(), "--channel", "a b"},
                     Dir());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--channel: a channel name is"), std::string::npos) << bad.err;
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
