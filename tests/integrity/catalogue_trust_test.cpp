// The checks a catalogue passes before it is trusted: signing time against
// now, the last accepted one and the maximum age, the channel its signature
// names and the state key that follows from it, digests on every module, and
// the services it may name.
#include "integrity/catalogue_trust.h"

#include <gtest/gtest.h>

#include "catalogue/meta_json.h"
#include "core/error.h"
#include "integrity/catalogue_fetch.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/sandbox.h"

namespace orva::integrity {
namespace {

// Turns a thrown Error into its message and no throw into "(accepted)", so an accepted catalogue
// shows up as a mismatching string; other exception types pass through.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(accepted)";
}

class CatalogueTrustTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // GTEST_SKIP in SetUp skips the test body too.
    if (!test::MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
    key_ = test::MinisignGenerate(Dir(), "mirror");
  }

  // The catalogue signed by minisign with the given signing time and
  // further trusted comment fields.
  std::string SignedAt(int64_t time, const std::string& more = "") {
    // Writes the current bytes_ before signing, so a test that changes bytes_ gets a signature
    // over its new content.
    const auto file = WriteFile("meta.json", bytes_);
    const test::CommandResult r = test::MinisignSign(
        key_, file, false, "timestamp:" + std::to_string(time) + "\tfile:meta.json\thashed" + more);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadFile(file.string() + ".minisig");
  }

  test::MinisignKeyPair key_;
  std::string bytes_ = R"({"modules":[]})";
};

TEST_F(CatalogueTrustTest, SigningTimeIsCheckedAgainstTheLastAcceptedAndTheMaximumAge) {
  const int64_t t = 1765800000;  // 2025-12-15 12:00:00 UTC
  const TPublicKey key = ParsePublicKey(key_.PublicKey);
  const std::string signature = SignedAt(t);
  // The braces give, in the order used throughout, the maximum age in days (0 accepts any age, as
  // the first case shows), the skew in hours, the required channel, the last-accepted lookup and
  // the time taken as now.
  auto verify = [&](long maxAgeDays, std::optional<int64_t> last, int64_t now) {
    const TLastAccepted lookup = [last](const std::string&) { return last; };
    return VerifyCatalogueSignature("M", bytes_, signature, key,
                                    {maxAgeDays, 24, nullptr, lookup, now})
        .SignedAt;
  };
  EXPECT_EQ(verify(0, std::nullopt, t + 400 * 86400), t);
  EXPECT_EQ(verify(0, t, t), t) << "the same catalogue again is no rollback";
  // A last accepted signing time one second earlier is not a rollback.
  EXPECT_EQ(verify(0, t - 1, t), t);
  EXPECT_EQ(verify(30, std::nullopt, t + 30 * 86400), t) << "exactly the maximum age";

  // The last accepted catalogue was signed 60 seconds after this one, so this one is older and
  // refused.
  EXPECT_EQ(MessageOf([&] { verify(0, t + 60, t + 120); }),
            "Catalogue M was signed at 2025-12-15 12:00:00 UTC, before the catalogue last "
            "accepted with key " +
                KeyIdText(key.KeyId) +
                " (signed at 2025-12-15 12:01:00 UTC): an older catalogue is refused");
  // One second past exactly 30 days is refused, while exactly 30 days is accepted above.
  EXPECT_EQ(MessageOf([&] { verify(30, std::nullopt, t + 30 * 86400 + 1); }),
            "Catalogue M was signed at 2025-12-15 12:00:00 UTC, more than 30 days before now "
            "(2026-01-14 12:00:01 UTC; [Security] CatalogueMaxAgeDays=30)");
}

// A signing time far ahead of the clock would outrank every later catalogue
// for good; a clock a little behind the signer's must still work.
TEST_F(CatalogueTrustTest, ASigningTimeLaterThanNowPlusTheSkewIsRefused) {
  const int64_t now = 1765800000;  // 2025-12-15 12:00:00 UTC
  const TPublicKey key = ParsePublicKey(key_.PublicKey);
  auto verify = [&](int64_t signedAt, long skewHours) {
    const std::string signature = SignedAt(signedAt);
    return VerifyCatalogueSignature("M", bytes_, signature, key, {0, skewHours, nullptr, {}, now})
        .SignedAt;
  };
  // A signing time exactly the skew ahead of now is accepted; one second more is refused below.
  EXPECT_EQ(verify(now + 24 * 3600, 24), now + 24 * 3600) << "exactly the skew";
  EXPECT_EQ(verify(now + 3600, 1), now + 3600);
  EXPECT_EQ(MessageOf([&] { verify(now + 24 * 3600 + 1, 24); }),
            "Catalogue M was signed at 2025-12-16 12:00:01 UTC, later than now (2025-12-15 "
            "12:00:00 UTC) by more than the 24 hours a clock may be off ([Security] "
            "ClockSkewHours=24)");
  EXPECT_NE(
      MessageOf([&] { verify(4102444800, 24); }).find("2100-01-01 00:00:00 UTC, later than now"),
      std::string::npos);
  // With no skew allowed, even one second ahead is refused.
  EXPECT_NE(MessageOf([&] { verify(now + 1, 0); }).find("later than now"), std::string::npos);
}

// The rollback state is keyed by what the signature covers: the key id and
// the channel of the trusted comment. A channel is plain text or refused, and
// a deployment may require one.
TEST_F(CatalogueTrustTest, TheStateKeyIsTheKeyIdAndTheSignedChannel) {
  const int64_t now = 1765800000;
  const TPublicKey key = ParsePublicKey(key_.PublicKey);
  const std::string id = KeyIdText(key.KeyId);
  // The third field appears in the refusal as the setting name, as the expected message shows.
  const TChannelRule stable{"https://m", "stable", "WorkingChannel"};
  struct Case {
    const char* name;
    std::string more;  // trusted comment fields after the standard ones
    const TChannelRule* required;
    std::string stateKey;  // empty: refused
    std::string message;   // part of the refusal
  };
  // The state key is the key id alone, or the key id followed by " channel:" and the name when the
  // signature names a channel; a refused channel is any with a control character, a blank, or no
  // name at all.
  const std::vector<Case> cases = {
      {"no channel", "", nullptr, id, ""},
      {"a channel", "\tchannel:stable", nullptr, id + " channel:stable", ""},
      {"the required channel", "\tchannel:stable", &stable, id + " channel:stable", ""},
      {"another channel than required", "\tchannel:beta", &stable, "",
       "is signed for channel \"beta\", but this mirror must serve channel \"stable\" "
       "([Security] WorkingChannel=stable)"},
      {"no channel where one is required", "", &stable, "", "is signed for no channel"},
      {"two channels", "\tchannel:stable\tchannel:beta", nullptr, "", "more than one channel"},
      {"control character", "\tchannel:a\x1b[2Jb", nullptr, "", "whose name is not one"},
      {"C1 control",
       "\tchannel:a\xc2\x9b"
       "b",
       nullptr, "", "whose name is not one"},
      {"blank", "\tchannel:a b", nullptr, "", "whose name is not one"},
      {"empty", "\tchannel:", nullptr, "", "whose name is not one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signature = SignedAt(now, c.more);
    std::vector<std::string> asked;
    // Records every state key asked for, so the test can see which key the rollback check used.
    const TLastAccepted lookup = [&](const std::string& stateKey) -> std::optional<int64_t> {
      asked.push_back(stateKey);
      return std::nullopt;
    };
    const TSignatureChecks checks{0, 24, c.required, lookup, now};
    if (c.stateKey.empty()) {
      EXPECT_NE(MessageOf([&] {
                  VerifyCatalogueSignature("M", bytes_, signature, key, checks);
                }).find(c.message),
                std::string::npos);
      // Refused cases never consult the lookup: the channel is checked before any rollback state
      // is read.
      EXPECT_TRUE(asked.empty());
      continue;
    }
    const TVerifiedSignature verified =
        VerifyCatalogueSignature("M", bytes_, signature, key, checks);
    EXPECT_EQ(verified.StateKey, c.stateKey);
    EXPECT_EQ(asked, std::vector<std::string>{c.stateKey});
    EXPECT_TRUE(IsStateKey(verified.StateKey));
  }
  // Rejected forms: empty, a lowercase id, an id one character short, a trailing blank, an empty
  // channel, line breaks in either place, and a URL.
  for (const char* bad : {"", "b168d735a1a4f410", "B168D735A1A4F41", "B168D735A1A4F410 ",
                          "B168D735A1A4F410 channel:", "B168D735A1A4F410 channel:a\nb",
                          "B168D735A1A4F410\nchannel:a", "http://127.0.0.1.:80/meta.json"})
    EXPECT_FALSE(IsStateKey(bad)) << bad;
}

TEST_F(CatalogueTrustTest, ASignatureWithoutSigningTimeIsRefused) {
  const auto file = WriteFile("meta.json", bytes_);
  // The trusted comment carries no timestamp field.
  ASSERT_EQ(test::MinisignSign(key_, file, false, "release 7").exitCode, 0);
  EXPECT_NE(MessageOf([&] {
              VerifyCatalogueSignature("M", bytes_, ReadFile(file.string() + ".minisig"),
                                       ParsePublicKey(key_.PublicKey), {});
            }).find("Catalogue M is signed without a signing time"),
            std::string::npos);
}

TEST_F(CatalogueTrustTest, ACatalogueFileIsVerifiedWithTheSignatureBesideIt) {
  TCatalogueTrust trust;
  trust.Key = ParsePublicKey(key_.PublicKey);
  const std::string digest(64, 'a');
  bytes_ = R"({"modules":[{"name":"Desk","sha256":")" + digest + R"("}]})";
  const std::string signature = SignedAt(1765800000);
  const std::string file = (Dir() / "meta.json").string();

  // The signature is read from meta.json.minisig beside the file.
  const TAcceptedCatalogue accepted = ReadCatalogueFile(file, trust, {}, 1765800000, 0);
  EXPECT_EQ(accepted.SignedAt, 1765800000);
  ASSERT_EQ(accepted.Meta.Modules.size(), 1u);
  EXPECT_EQ(accepted.Meta.Modules[0].sha256, digest);

  // Without the signature file a keyed read fails with the error from opening it.
  std::filesystem::remove(file + ".minisig");
  EXPECT_EQ(MessageOf([&] { ReadCatalogueFile(file, trust, {}, 0, 0); }),
            "Catalogue " + file + " is not signed: Cannot open file \"" + file +
                ".minisig\". No such file or directory");
  // Without a key the file is read as it always was.
  EXPECT_EQ(ReadCatalogueFile(file, {}, {}, 0, 0).SignedAt, std::nullopt);
}

TEST(CatalogueContent, ASignedCatalogueNeedsADigestOnEveryModule) {
  const std::string good(64, 'F');
  // Setup has no digest, Desk's is too short and the nameless module has none; Viewer's digest
  // padded with blanks is accepted, so it is not listed.
  const TMeta meta = FromJSON(R"({
    "emptyDB": {"name": "Log", "sha256": ")" +
                              good + R"("},
    "installer": [{"name": "Setup"}],
    "services": [{"name": "Svc", "sha256": ")" +
                              good + R"("}],
    "viewers": [{"name": "Viewer", "sha256": " )" +
                              good + R"( "}],
    "modules": [{"name": "Desk", "sha256": "abc"},
                {"name": "Charts", "sha256": ")" +
                              good + R"("},
                {"name": "", "description": "Nameless"}]})");
  // A module with an empty name is named by its description.
  EXPECT_EQ(ModulesWithoutDigest(meta), (std::vector<std::string>{"Setup", "Desk", "Nameless"}));
  EXPECT_EQ(MessageOf([&] { CheckCatalogueContent(meta, {}, true, "M"); }),
            "Catalogue M is signed, but these modules carry no sha256 digest, so their downloads "
            "would not be covered: \"Setup\", \"Desk\", \"Nameless\"");
  // The check runs only for a signed catalogue; false lets the same content through.
  EXPECT_NO_THROW(CheckCatalogueContent(meta, {}, false, "M"));
  // An empty database entry names no module.
  EXPECT_TRUE(ModulesWithoutDigest(FromJSON(R"({"emptyDB": {}})")).empty());
}

TEST(ServicePatterns, MatchLikeTheShellWithoutRegardToCase) {
  // Patterns are split on commas and trimmed of blanks.
  const TServicePatterns patterns = TServicePatterns::Parse(" orva*, Report?  ,db-[ab]");
  EXPECT_EQ(patterns.Patterns(), (std::vector<std::string>{"orva*", "Report?", "db-[ab]"}));
  // " orvaDesk " matches after trimming; "report" fails because ? needs one character, and "xorva"
  // fails because a pattern must match the whole name.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"orva", true},    {"ORVA-report", true},       {" orvaDesk ", true}, {"Reports", true},
      {"report", false}, {"Reportss", false},         {"db-a", true},       {"db-c", false},
      {"ssh", false},    {"systemd-journald", false}, {"xorva", false},
  };
  for (const auto& [name, allowed] : cases) EXPECT_EQ(patterns.Allows(name), allowed) << name;
  // An empty pattern list allows every name.
  EXPECT_TRUE(TServicePatterns::Parse("").Allows("anything"));
  // A pattern containing "../" makes the whole list fail to parse.
  EXPECT_THROW(TServicePatterns::Parse("orva*,../x"), Error);
}

TEST(ServicePatterns, ARefusalNamesEveryServiceOutsideThePatterns) {
  const TMeta meta = FromJSON(R"({
    "services": [{"name": "A", "winservicename": " orva-a "},
                 {"name": "B", "winservicename": "ssh", "checkWinService": "orva-b"}],
    "modules": [{"name": "C", "dependencyServices": ["orva-a", "systemd-journald", "ssh"]}],
    "installer": [{"name": "D", "checkWinService": "cron"}]})");
  // Names come from winservicename, checkWinService and dependencyServices in every section,
  // trimmed and each listed once, as "orva-a" shows.
  EXPECT_EQ(ServicesNamed(meta),
            (std::vector<std::string>{"cron", "orva-a", "ssh", "orva-b", "systemd-journald"}));
  EXPECT_EQ(MessageOf([&] { CheckServices(meta, TServicePatterns::Parse("orva*"), "M"); }),
            "Catalogue M names services outside the allowed ones ([Security] Services=orva*): "
            "\"cron\", \"ssh\", \"systemd-journald\"");
  EXPECT_NO_THROW(CheckServices(meta, TServicePatterns::Parse("orva*,ssh,cron,systemd-*"), "M"));
  // Default patterns allow every service.
  EXPECT_NO_THROW(CheckServices(meta, {}, "M"));
}

}  // namespace
}  // namespace orva::integrity
