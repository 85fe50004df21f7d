// The checks a catalogue passes before it is trusted: signing time against
// the last accepted one and the maximum age, digests on every module, and the
// services it may name.
#include "integrity/catalogue_trust.h"

#include <gtest/gtest.h>

#include "catalogue/meta_json.h"
#include "core/error.h"
#include "integrity/catalogue_fetch.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/sandbox.h"

namespace orva::integrity {
namespace {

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
    if (!test::MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
    key_ = test::MinisignGenerate(Dir(), "mirror");
  }

  // The catalogue signed by minisign with the given signing time.
  std::string SignedAt(int64_t time) {
    const auto file = WriteFile("meta.json", bytes_);
    const test::CommandResult r = test::MinisignSign(
        key_, file, false, "timestamp:" + std::to_string(time) + "\tfile:meta.json\thashed");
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
  auto verify = [&](long maxAgeDays, std::optional<int64_t> last, int64_t now) {
    return VerifyCatalogueSignature("M", bytes_, signature, key, maxAgeDays, last, now);
  };
  EXPECT_EQ(verify(0, std::nullopt, t + 400 * 86400), t);
  EXPECT_EQ(verify(0, t, t), t) << "the same catalogue again is no rollback";
  EXPECT_EQ(verify(0, t - 1, t), t);
  EXPECT_EQ(verify(30, std::nullopt, t + 30 * 86400), t) << "exactly the maximum age";

  EXPECT_EQ(MessageOf([&] { verify(0, t + 60, t + 120); }),
            "Catalogue M was signed at 2025-12-15 12:00:00 UTC, before the catalogue last "
            "accepted from this mirror (signed at 2025-12-15 12:01:00 UTC): an older catalogue "
            "is refused");
  EXPECT_EQ(MessageOf([&] { verify(30, std::nullopt, t + 30 * 86400 + 1); }),
            "Catalogue M was signed at 2025-12-15 12:00:00 UTC, more than 30 days before now "
            "(2026-01-14 12:00:01 UTC; [Security] CatalogueMaxAgeDays=30)");
}

TEST_F(CatalogueTrustTest, ASignatureWithoutSigningTimeIsRefused) {
  const auto file = WriteFile("meta.json", bytes_);
  ASSERT_EQ(test::MinisignSign(key_, file, false, "release 7").exitCode, 0);
  EXPECT_NE(MessageOf([&] {
              VerifyCatalogueSignature("M", bytes_, ReadFile(file.string() + ".minisig"),
                                       ParsePublicKey(key_.PublicKey), 0, std::nullopt, 0);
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

  const TAcceptedCatalogue accepted = ReadCatalogueFile(file, trust, std::nullopt, 1765800000, 0);
  EXPECT_EQ(accepted.SignedAt, 1765800000);
  ASSERT_EQ(accepted.Meta.Modules.size(), 1u);
  EXPECT_EQ(accepted.Meta.Modules[0].sha256, digest);

  std::filesystem::remove(file + ".minisig");
  EXPECT_EQ(MessageOf([&] { ReadCatalogueFile(file, trust, std::nullopt, 0, 0); }),
            "Catalogue " + file + " is not signed: Cannot open file \"" + file +
                ".minisig\". No such file or directory");
  // Without a key the file is read as it always was.
  EXPECT_EQ(ReadCatalogueFile(file, {}, std::nullopt, 0, 0).SignedAt, std::nullopt);
}

TEST(CatalogueContent, ASignedCatalogueNeedsADigestOnEveryModule) {
  const std::string good(64, 'F');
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
  EXPECT_EQ(ModulesWithoutDigest(meta), (std::vector<std::string>{"Setup", "Desk", "Nameless"}));
  EXPECT_EQ(MessageOf([&] { CheckCatalogueContent(meta, {}, true, "M"); }),
            "Catalogue M is signed, but these modules carry no sha256 digest, so their downloads "
            "would not be covered: \"Setup\", \"Desk\", \"Nameless\"");
  EXPECT_NO_THROW(CheckCatalogueContent(meta, {}, false, "M"));
  // An empty database entry names no module.
  EXPECT_TRUE(ModulesWithoutDigest(FromJSON(R"({"emptyDB": {}})")).empty());
}

TEST(ServicePatterns, MatchLikeTheShellWithoutRegardToCase) {
  const TServicePatterns patterns = TServicePatterns::Parse(" orva*, Report?  ,db-[ab]");
  EXPECT_EQ(patterns.Patterns(), (std::vector<std::string>{"orva*", "Report?", "db-[ab]"}));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"orva", true},    {"ORVA-report", true},       {" orvaDesk ", true}, {"Reports", true},
      {"report", false}, {"Reportss", false},         {"db-a", true},       {"db-c", false},
      {"ssh", false},    {"systemd-journald", false}, {"xorva", false},
  };
  for (const auto& [name, allowed] : cases) EXPECT_EQ(patterns.Allows(name), allowed) << name;
  EXPECT_TRUE(TServicePatterns::Parse("").Allows("anything"));
  EXPECT_THROW(TServicePatterns::Parse("orva*,../x"), Error);
}

TEST(ServicePatterns, ARefusalNamesEveryServiceOutsideThePatterns) {
  const TMeta meta = FromJSON(R"({
    "services": [{"name": "A", "winservicename": " orva-a "},
                 {"name": "B", "winservicename": "ssh", "checkWinService": "orva-b"}],
    "modules": [{"name": "C", "dependencyServices": ["orva-a", "systemd-journald", "ssh"]}],
    "installer": [{"name": "D", "checkWinService": "cron"}]})");
  EXPECT_EQ(ServicesNamed(meta),
            (std::vector<std::string>{"cron", "orva-a", "ssh", "orva-b", "systemd-journald"}));
  EXPECT_EQ(MessageOf([&] { CheckServices(meta, TServicePatterns::Parse("orva*"), "M"); }),
            "Catalogue M names services outside the allowed ones ([Security] Services=orva*): "
            "\"cron\", \"ssh\", \"systemd-journald\"");
  EXPECT_NO_THROW(CheckServices(meta, TServicePatterns::Parse("orva*,ssh,cron,systemd-*"), "M"));
  EXPECT_NO_THROW(CheckServices(meta, {}, "M"));
}

}  // namespace
}  // namespace orva::integrity
