// Signatures made by the minisign binary are checked by our verifier, and
// ours by minisign: the format is what mirrors and their maintainers share.
#include "integrity/minisign.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "integrity/crypto.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/sandbox.h"

namespace orva::integrity {
namespace {

using test::MinisignKeyPair;
using Kind = TSignatureError::Kind;

// Fixture shared by the minisign tests. Each test gets a fresh key pair made by the minisign
// binary in the sandbox folder, and a small JSON file to sign. The whole test is skipped where
// minisign is not installed.
class MinisignTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // GTEST_SKIP returns from SetUp, so no key is generated, no file is written and the test body
    // does not run.
    if (!test::MinisignAvailable()) GTEST_SKIP() << "the minisign binary is not installed";
    key_ = test::MinisignGenerate(Dir(), "mirror");
    // The file text must be at least four bytes long, because the "file byte" tampering flips the
    // byte at index 3.
    data_ = "{\"modules\":[{\"name\":\"Desk\"}]}\n";
    file_ = WriteFile("meta.json", data_);
  }

  // Signs file_ with the fixture key through minisign, then parses the .minisig file that minisign
  // writes beside it. legacy selects the form that is not prehashed, as the check on
  // good.Prehashed below confirms. A failed signing run is recorded with minisign's output, but
  // parsing still goes ahead.
  TSignature SignedByMinisign(bool legacy) {
    const test::CommandResult r = test::MinisignSign(key_, file_, legacy);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ParseSignature(ReadFile(file_.string() + ".minisig"));
  }

  MinisignKeyPair key_;
  std::string data_;
  std::filesystem::path file_;
};

// What goes wrong, and how the verifier must classify it.
struct Tampering {
  const char* name;
  // Receives per-case copies of the file text, the parsed signature and the key pair, and may
  // change any of them before verification.
  std::function<void(std::string& data, TSignature& sig, MinisignKeyPair& key)> apply;
  // The error kind Verify must report for this change.
  Kind expected;
  // A substring that what() must contain; the full message may carry more detail.
  const char* message;
};

TEST_F(MinisignTest, AcceptsBothFormsAndClassifiesEveryTampering) {
  const MinisignKeyPair other = test::MinisignGenerate(Dir(), "other");
  // Bytes changed in the file or in the signature give the file mismatch. Bytes changed in the
  // trusted comment or in the global signature give the trusted-comment mismatch, since the global
  // signature covers the trusted comment. A different key whose id differs is reported as OtherKey
  // rather than as a mismatch.
  const std::vector<Tampering> cases = {
      {"file byte", [](std::string& d, TSignature&, MinisignKeyPair&) { d[3] ^= 0x01; },
       Kind::Mismatch, "signature does not match the file"},
      {"appended byte", [](std::string& d, TSignature&, MinisignKeyPair&) { d += ' '; },
       Kind::Mismatch, "signature does not match the file"},
      {"signature byte",
       [](std::string&, TSignature& s, MinisignKeyPair&) { s.Signature[10] ^= 0x80; },
       Kind::Mismatch, "signature does not match the file"},
      {"trusted comment",
       [](std::string&, TSignature& s, MinisignKeyPair&) { s.TrustedComment[12] ^= 0x01; },
       Kind::Mismatch, "signature does not match the trusted comment"},
      {"global signature byte",
       [](std::string&, TSignature& s, MinisignKeyPair&) { s.GlobalSignature[0] ^= 0x01; },
       Kind::Mismatch, "signature does not match the trusted comment"},
      {"another key", [&](std::string&, TSignature&, MinisignKeyPair& k) { k = other; },
       Kind::OtherKey, "signed with another key"},
      {"another key forged to our id",
       [&](std::string&, TSignature& s, MinisignKeyPair& k) {
         // Copying the other key's id into the signature makes the ids agree, so Verify cannot
         // answer OtherKey and must reject on the signature bytes themselves.
         s.KeyId = ParsePublicKey(other.PublicKey).KeyId;
         k = other;
       },
       Kind::Mismatch, "signature does not match the file"},
  };
  // Each case runs against both forms: false gives a prehashed signature from minisign, true gives
  // the legacy form.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const TSignature good = SignedByMinisign(legacy);
    EXPECT_EQ(good.Prehashed, !legacy);
    EXPECT_NO_THROW(Verify(data_, good, ParsePublicKey(key_.PublicKey)));
    // The untrusted comment is covered by nothing: changing it changes nothing.
    TSignature relabelled = good;
    relabelled.UntrustedComment = "anything";
    EXPECT_NO_THROW(
        Verify(data_, ParseSignature(FormatSignature(relabelled)), ParsePublicKey(key_.PublicKey)));

    for (const Tampering& t : cases) {
      SCOPED_TRACE(t.name);
      // Fresh copies for every case, so one case's change never carries over into the next.
      std::string data = data_;
      TSignature sig = good;
      MinisignKeyPair key = key_;
      t.apply(data, sig, key);
      // Through the text form, as a mirror would serve it.
      const TSignature served = ParseSignature(FormatSignature(sig));
      try {
        Verify(data, served, ParsePublicKey(key.PublicKey));
        // Reached only if Verify returned normally, which every case here must prevent.
        ADD_FAILURE() << "accepted";
      } catch (const TSignatureError& e) {
        EXPECT_EQ(e.kind(), t.expected);
        EXPECT_NE(std::string(e.what()).find(t.message), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(MinisignTest, OurSignaturesVerifyWithMinisign) {
  // The empty password yields an unencrypted secret key; the other one yields an encrypted key,
  // and both are read by ParseSecretKey.
  for (const std::string& password : std::vector<std::string>{"", "correct horse"}) {
    SCOPED_TRACE(password.empty() ? "unencrypted key" : "encrypted key");
    const MinisignKeyPair key = test::MinisignGenerate(Dir(), "signer", password);
    const std::string secretText = ReadFile(key.SecretKeyFile);
    // The encryption check on the key text must agree with how minisign wrote the key.
    EXPECT_EQ(SecretKeyIsEncrypted(secretText), !password.empty());
    const TSecretKey secret = ParseSecretKey(secretText, password);
    // The public key derived from our parsed secret key must format to exactly the text minisign
    // produced.
    EXPECT_EQ(FormatPublicKey(secret.Public()), key.PublicKey);

    // The trusted comment uses minisign's tab-separated fields; minisign prints it when it
    // verifies, which is checked on the timestamp below.
    const TSignature sig =
        Sign(data_, secret, "timestamp:1700000000\tfile:meta.json\thashed", "signature from test");
    // The file is named as file_ plus .minisig, the same name SignedByMinisign reads minisign's
    // own signatures from.
    WriteFile("meta.json.minisig", FormatSignature(sig));
    const test::CommandResult r = test::MinisignVerify(key, file_);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("timestamp:1700000000"), std::string::npos) << r.output;
    EXPECT_NO_THROW(Verify(data_, sig, secret.Public()));

    if (!password.empty()) {
      try {
        // A wrong password must throw Error with this exact message, not return a key that is
        // unusable.
        ParseSecretKey(secretText, "wrong");
        ADD_FAILURE() << "a wrong password was accepted";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "wrong password for the secret key");
      }
    }
  }
}

TEST_F(MinisignTest, TimestampComesFromTheTrustedComment) {
  TSignature sig = SignedByMinisign(false);
  const std::optional<int64_t> signedAt = SignatureTimestamp(sig);
  ASSERT_TRUE(signedAt.has_value());
  EXPECT_GT(*signedAt, 1600000000);

  // Pairs of a trusted comment and the timestamp expected from it. The timestamp field is found in
  // any position, as in the second case. It must be all digits and fit in int64_t: empty, "12a", a
  // sign, or 23 digits all give nullopt, as does a comment with no timestamp field at all.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> comments = {
      {"timestamp:42\tfile:meta.json\thashed", 42},
      {"file:meta.json\ttimestamp:7", 7},
      {"timestamp:\tfile:x", std::nullopt},
      {"timestamp:12a", std::nullopt},
      {"timestamp:-5", std::nullopt},
      {"timestamp:99999999999999999999999", std::nullopt},
      {"released on monday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, expected] : comments) {
    // Only TrustedComment changes between rounds; the signature bytes are not consulted for the
    // timestamp.
    sig.TrustedComment = comment;
    EXPECT_EQ(SignatureTimestamp(sig), expected) << comment;
  }
}

TEST(MinisignParse, RefusesWhatIsNoKeyOrSignature) {
  // A real key and signature, cut and bent in the ways a broken mirror or a
  // wrong paste would.
  const std::string key = "RWQQ9KShNddosTsPzY6edI6iNQ0mhZMbj4TpfCzMtMGDqdvtp6XrpVZQ";
  // KeyIdText renders the parsed id as this 16-character upper-case hex text.
  EXPECT_EQ(KeyIdText(ParsePublicKey(key).KeyId), "B168D735A1A4F410");
  // Parsing accepts an "untrusted comment:" line before the key, as well as blanks and a CRLF
  // around it, and formatting returns only the bare key.
  EXPECT_EQ(FormatPublicKey(ParsePublicKey("untrusted comment: x\n" + key + "\n")), key);
  EXPECT_EQ(FormatPublicKey(ParsePublicKey("  " + key + "\r\n")), key);
  // Each entry must be refused as Malformed. The entries are: empty text, the first character
  // dropped, one character added, the last four dropped, the algorithm changed, two keys, and a
  // first line that lacks the "untrusted comment: " prefix.
  for (const std::string& bad :
       {std::string(""), key.substr(1), key + "A", key.substr(0, key.size() - 4),
        "RUQ" + key.substr(3) /* "ED" is no key algorithm */, key + "\n" + key,
        "comment\n" + key}) {
    try {
      ParsePublicKey(bad);
      ADD_FAILURE() << "accepted key \"" << bad << "\"";
    } catch (const TSignatureError& e) {
      EXPECT_EQ(e.kind(), Kind::Malformed);
    }
  }

  const std::string sig =
      "untrusted comment: signature from minisign secret key\n"
      "RUQQ9KShNddosYPCLoHdJM4j61sX52G5BENuH+QXZmlnXk/"
      "ZcplB3XMhmXRC5hbkMDyqD0CDzFZeN5uleVl5mCsnOp3xN2"
      "Tfjg8=\n"
      "trusted comment: timestamp:1797336676\tfile:f\thashed\n"
      "6uhQzjgAqFCQ4KIUJpNFVqbhC/1RH3Of79KbnXtkWwSUyz8pUdSxk4c7AHorX9yGSflO3w1hfSrlCycFt2AeCA==\n";
  // Parsing and formatting are exact inverses for well-formed text, byte for byte, including the
  // final newline.
  EXPECT_EQ(FormatSignature(ParseSignature(sig)), sig);
  // Replaces the first occurrence only. from must occur in sig, or find returns npos and
  // std::string::replace throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = sig;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  for (const std::string& bad : {
           std::string(""),
           std::string("<html>404 Not Found</html>"),
           sig.substr(0, sig.rfind("6uhQ")),              // no global signature
           replaced("untrusted comment: ", "comment: "),  // first line
           replaced("trusted comment: timestamp", "timestamp"),
           replaced("RUQQ", "RXQQ"),       // unknown algorithm
           replaced("Tfjg8=", "Tfjg"),     // cut signature
           replaced("AeCA==", "AeCA= ="),  // blank inside base64
           sig + "one more line\n",
       }) {
    try {
      ParseSignature(bad);
      ADD_FAILURE() << "accepted signature\n" << bad;
    } catch (const TSignatureError& e) {
      EXPECT_EQ(e.kind(), Kind::Malformed);
    }
  }
}

// Only canonical padded base64 decodes. Empty input gives nullopt rather than an empty string.
// Padding must be complete and only at the end, blanks and newlines are refused, and the unused
// low bits must be zero. For example, in "aGl=" the 'l' (value 37) leaves its low two bits as 01,
// while 'k' (value 36) leaves 00.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  EXPECT_EQ(Base64Decode("aGVsbG8="), "hello");
  EXPECT_EQ(Base64Decode("aGk="), "hi");
  EXPECT_EQ(Base64Decode("aGVs"), "hel");
  EXPECT_EQ(Base64Encode(std::string("\0\xff", 2)), "AP8=");
  for (const char* bad : {"", "aGk", "aGk==", "aG=k", " aGk=", "aGk=\n", "aGl=", "a*k=", "===="})
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace orva::integrity
