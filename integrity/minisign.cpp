/*
 * Reads and writes the minisign text formats: public keys, four-line signature files and secret
 * keys, each base64-decoded strictly and split into fixed-size fields. Verify checks the key id,
 * then the Ed25519 signature over the data (or over its BLAKE2b-512 digest when prehashed), then
 * the global signature over the signature bytes plus the trusted comment. ParseSecretKey removes
 * the scrypt XOR layer and checks the result by recomputing the public key; Sign always writes
 * prehashed signatures. Signature failures are TSignatureError with a kind, while key failures are
 * orva::Error.
 */
#include "integrity/minisign.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/error.h"

namespace orva::integrity {
namespace {

using Kind = TSignatureError::Kind;

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Every malformed-input refusal goes through here, so callers can tell it by kind from a wrong key
// or a mismatch.
[[noreturn]] void Malformed(const std::string& what) {
  throw TSignatureError(Kind::Malformed, what);
}

// The lines of `text` without their LF or CR LF endings; a last line without
// a line break counts.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty text gives no lines. A single trailing line break ends the loop without adding an empty
  // line, while blank lines in the middle and after a double break are kept.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <size_t N>
void Take(std::string_view& from, std::array<uint8_t, N>& to) {
  // `from` must hold at least N bytes; each caller has checked the decoded length first.
  std::memcpy(to.data(), from.data(), N);
  from.remove_prefix(N);
}

std::string_view AsText(const auto& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads bytes[0..7] with bytes[7] as the most significant; the caller passes exactly 8 bytes.
uint64_t LoadLittleEndian64(std::string_view bytes) {
  uint64_t value = 0;
  for (size_t i = 8; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// How libsodium turns scrypt's (opslimit, memlimit) into (N, r, p); minisign
// stores the two limits in its secret keys.
void PickScryptParameters(uint64_t opslimit, uint64_t memlimit, unsigned& nLog2, uint32_t& r,
                          uint32_t& p) {
  // Example: opslimit 2^20 and memlimit 2^30. Then memlimit/32 = 2^25 exceeds opslimit, so p = 1
  // and maxN = 2^20/32 = 2^15. The loop stops at the first nLog2 with 2^nLog2 > 2^14, so nLog2 =
  // 15.
  opslimit = std::max<uint64_t>(opslimit, 32768);
  r = 8;
  uint64_t maxN;
  if (opslimit < memlimit / 32) {
    p = 1;
    maxN = opslimit / (r * 4);
  } else {
    maxN = memlimit / (uint64_t{r} * 128);
  }
  for (nLog2 = 1; nLog2 < 63; ++nLog2) {
    if ((uint64_t{1} << nLog2) > maxN / 2) break;
  }
  // In the memory-bound case p comes after N: opslimit/4/N, capped, then divided by r.
  if (!(opslimit < memlimit / 32)) {
    const uint64_t maxrp = std::min<uint64_t>((opslimit / 4) / (uint64_t{1} << nLog2), 0x3fffffff);
    p = static_cast<uint32_t>(maxrp) / r;
  }
}

// Overwrites a string holding key material when it goes.
class TWipe {
 public:
  explicit TWipe(std::string& s) : s_(s) {}
  ~TWipe() { OPENSSL_cleanse(s_.data(), s_.size()); }
  TWipe(const TWipe&) = delete;
  TWipe& operator=(const TWipe&) = delete;

 private:
  std::string& s_;
};

}  // namespace

TPublicKey ParsePublicKey(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  // Blank lines are dropped, leaving either the bare base64 line or an untrusted comment line
  // followed by it.
  std::erase_if(lines, [](std::string_view l) { return l.find_first_not_of(" \t") == l.npos; });
  std::string_view line;
  if (lines.size() == 1) {
    line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    line = lines[1];
  } else {
    Malformed("not a minisign public key");
  }
  const size_t first = line.find_first_not_of(" \t");
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  const std::optional<std::string> raw = Base64Decode(line);
  // The decoded key must be the "Ed" tag followed by exactly the key id and the key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    Malformed("not a minisign public key");
  std::string_view rest(*raw);
  rest.remove_prefix(2);
  TPublicKey key;
  Take(rest, key.KeyId);
  Take(rest, key.Key);
  return key;
}

std::string FormatPublicKey(const TPublicKey& key) {
  return Base64Encode("Ed" + std::string(AsText(key.KeyId)) + std::string(AsText(key.Key)));
}

std::string KeyIdText(const TKeyId& id) { return HexLittleEndian(AsText(id)); }

TSignature ParseSignature(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // After trailing blank lines are dropped, a signature file is exactly four lines: untrusted
  // comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    Malformed("not a minisign signature file");
  TSignature signature;
  signature.UntrustedComment = lines[0].substr(kUntrusted.size());
  signature.TrustedComment = lines[2].substr(kTrusted.size());

  const std::optional<std::string> first = Base64Decode(lines[1]);
  if (!first || first->size() != 74) Malformed("not a minisign signature file");
  // "ED" marks a signature over the BLAKE2b-512 digest of the data, "Ed" one over the data itself.
  if (first->compare(0, 2, "ED") == 0) {
    signature.Prehashed = true;
  } else if (first->compare(0, 2, "Ed") == 0) {
    signature.Prehashed = false;
  } else {
    Malformed("unknown signature algorithm");
  }
  std::string_view rest(*first);
  rest.remove_prefix(2);
  Take(rest, signature.KeyId);
  Take(rest, signature.Signature);

  // The global signature is a bare 64-byte signature with no tag or key id.
  const std::optional<std::string> global = Base64Decode(lines[3]);
  if (!global || global->size() != 64) Malformed("not a minisign signature file");
  rest = *global;
  Take(rest, signature.GlobalSignature);
  return signature;
}

std::string FormatSignature(const TSignature& s) {
  const std::string first = std::string(s.Prehashed ? "ED" : "Ed") + std::string(AsText(s.KeyId)) +
                            std::string(AsText(s.Signature));
  return std::string(kUntrusted) + s.UntrustedComment + "\n" + Base64Encode(first) + "\n" +
         std::string(kTrusted) + s.TrustedComment + "\n" + Base64Encode(AsText(s.GlobalSignature)) +
         "\n";
}

void Verify(std::string_view data, const TSignature& signature, const TPublicKey& key) {
  // The key id is compared first, so a signature made with another key is reported as such rather
  // than as a mismatch.
  if (signature.KeyId != key.KeyId)
    throw TSignatureError(Kind::OtherKey, "signed with another key (key id " +
                                              KeyIdText(signature.KeyId) + ", expected " +
                                              KeyIdText(key.KeyId) + ")");
  bool good;
  if (signature.Prehashed) {
    const TBlake2b512 digest = Blake2b512(data);
    good = Ed25519Verify(key.Key, AsText(digest), signature.Signature);
  } else {
    good = Ed25519Verify(key.Key, data, signature.Signature);
  }
  if (!good) throw TSignatureError(Kind::Mismatch, "signature does not match the file");
  // Only this second signature covers the trusted comment. Without it, the timestamp and channel
  // could be changed without detection.
  const std::string covered = std::string(AsText(signature.Signature)) + signature.TrustedComment;
  if (!Ed25519Verify(key.Key, covered, signature.GlobalSignature))
    throw TSignatureError(Kind::Mismatch, "signature does not match the trusted comment");
}

// Fields are tab-separated, and the first field starting with "timestamp:" decides. A malformed
// value there gives none even if a later field would parse; "timestamp:12345\tfile:x" gives 12345.
std::optional<int64_t> SignatureTimestamp(const TSignature& signature) {
  std::string_view rest = signature.TrustedComment;
  while (true) {
    const size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with("timestamp:")) {
      const std::string_view digits = field.substr(10);
      int64_t value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || value < 0)
        return std::nullopt;
      return value;
    }
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

// Every field starting with "name:" adds its rest, in order, so repeated fields show as several
// values.
std::vector<std::string> TrustedCommentValues(const TSignature& signature, std::string_view name) {
  std::vector<std::string> values;
  const std::string prefix = std::string(name) + ":";
  std::string_view rest = signature.TrustedComment;
  while (true) {
    const size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with(prefix)) values.emplace_back(field.substr(prefix.size()));
    if (tab == std::string_view::npos) return values;
    rest.remove_prefix(tab + 1);
  }
}

// Looks only at bytes 2 and 3 of the decoded second line, the KDF tag; anything unreadable counts
// as not encrypted.
bool SecretKeyIsEncrypted(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 2) return false;
  const std::optional<std::string> raw = Base64Decode(lines[1]);
  return raw && raw->size() >= 4 && raw->compare(2, 2, "Sc") == 0;
}

TSecretKey ParseSecretKey(std::string_view text, std::string_view password) {
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Layout: "Ed", kdf "Sc" or two zero bytes, checksum "B2", salt (32),
  // opslimit (8), memlimit (8), then key id (8), secret key (64) and checksum
  // (32), the last three encrypted by XOR with the scrypt stream.
  constexpr size_t kSize = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
  // Anything but an untrusted comment line followed by one base64 line is refused.
  std::optional<std::string> raw =
      lines.size() == 2 && lines[0].starts_with(kUntrusted) ? Base64Decode(lines[1]) : std::nullopt;
  std::string empty;
  // The key material leaves no copy behind in freed memory, failures included.
  const TWipe wipeRaw(raw ? *raw : empty);
  if (!raw || raw->size() != kSize || raw->compare(0, 2, "Ed") != 0 ||
      raw->compare(4, 2, "B2") != 0)
    throw Error("not a minisign secret key");
  const std::string_view kdf(raw->data() + 2, 2);
  // The last 104 bytes are the key id, secret key and checksum: the part the KDF encrypts.
  std::string secret = raw->substr(kSize - 104);
  const TWipe wipeSecret(secret);
  if (kdf == "Sc") {
    unsigned nLog2;
    uint32_t r, p;
    // opslimit sits at offset 38 and memlimit at 46, after the three two-byte tags and the 32-byte
    // salt.
    PickScryptParameters(LoadLittleEndian64(std::string_view(*raw).substr(38, 8)),
                         LoadLittleEndian64(std::string_view(*raw).substr(46, 8)), nLog2, r, p);
    // XOR with a scrypt stream of the same length decrypts. A wrong password silently gives
    // garbage, which the public key check below catches.
    const std::string stream = Scrypt(password, raw->substr(6, 32), nLog2, r, p, secret.size());
    for (size_t i = 0; i < secret.size(); ++i) secret[i] ^= stream[i];
  } else if (kdf != std::string_view("\0\0", 2)) {
    throw Error("the secret key uses an unknown key derivation");
  }
  TSecretKey key;
  std::string_view rest(secret);
  Take(rest, key.KeyId);
  Take(rest, key.Seed);
  // The trailing checksum bytes are left unread; the recomputed public key serves as the check.
  Take(rest, key.PublicKey);
  // libsodium's secret key is the seed followed by the public key: a wrong
  // password gives a seed whose public key is not the stored one.
  if (Ed25519PublicKeyOf(key.Seed) != key.PublicKey)
    throw Error(kdf == "Sc" ? "wrong password for the secret key" : "damaged secret key");
  return key;
}

TSignature Sign(std::string_view data, const TSecretKey& key, const std::string& trustedComment,
                const std::string& untrustedComment) {
  // A line break would split the four-line file so that ParseSignature could no longer read it.
  if (trustedComment.find_first_of("\r\n") != std::string::npos ||
      untrustedComment.find_first_of("\r\n") != std::string::npos)
    throw Error("a signature comment cannot hold a line break");
  TSignature signature;
  // Signatures made here are always prehashed ("ED"): the data is signed through its BLAKE2b-512
  // digest.
  signature.Prehashed = true;
  signature.KeyId = key.KeyId;
  const TBlake2b512 digest = Blake2b512(data);
  signature.Signature = Ed25519Sign(key.Seed, AsText(digest));
  signature.UntrustedComment = untrustedComment;
  signature.TrustedComment = trustedComment;
  // Signs the same bytes Verify checks: the signature bytes followed by the trusted comment.
  signature.GlobalSignature =
      Ed25519Sign(key.Seed, std::string(AsText(signature.Signature)) + trustedComment);
  return signature;
}

}  // namespace orva::integrity
