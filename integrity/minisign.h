// The minisign formats: public keys, secret keys made by `minisign -G`, and
// signature files. A signature file holds four lines:
//
//   untrusted comment: <text, covered by no signature>
//   base64(algorithm "Ed" or "ED", key id (8 bytes), Ed25519 signature (64))
//   trusted comment: <text>
//   base64(Ed25519 signature of the first signature followed by the text)
//
// "ED" (prehashed) signs BLAKE2b-512 of the file, "Ed" (legacy) the file
// itself. Verification checks both signatures with one public key, so the
// trusted comment (where the signing time lives) cannot be changed either.
//
// Parsing and verification throw TSignatureError, whose kind tells a
// signature made with another key from one that does not match and from a
// file that is no signature at all; callers put the subject into the message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "integrity/crypto.h"

namespace orva::integrity {

using TKeyId = std::array<uint8_t, 8>;

class TSignatureError : public std::runtime_error {
 public:
  enum class Kind {
    Malformed,  // not a minisign signature (or key) at all
    OtherKey,   // well formed, made with a key of another id
    Mismatch,   // the file or the trusted comment is not what was signed
  };
  TSignatureError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct TPublicKey {
  TKeyId KeyId{};
  TEd25519PublicKey Key{};
};

// Takes the base64 line alone or a whole public key file (an untrusted
// comment line, then the base64 line). Throws TSignatureError (Malformed).
TPublicKey ParsePublicKey(std::string_view text);
// The base64 line.
std::string FormatPublicKey(const TPublicKey& key);

// The key id as minisign prints it (16 upper-case hex digits).
std::string KeyIdText(const TKeyId& id);

struct TSignature {
  bool Prehashed = true;
  TKeyId KeyId{};
  TEd25519Signature Signature{};
  std::string UntrustedComment;
  std::string TrustedComment;
  TEd25519Signature GlobalSignature{};
};

// Throws TSignatureError (Malformed) for anything that is not a signature
// file. Lines may end in LF or CR LF.
TSignature ParseSignature(std::string_view text);
std::string FormatSignature(const TSignature& signature);

// Checks `signature` for `data` against `key`: key id, then the signature
// of the data, then the one over the trusted comment. Throws TSignatureError
// (OtherKey or Mismatch) with a message that says which part failed.
void Verify(std::string_view data, const TSignature& signature, const TPublicKey& key);

// The Unix time of the trusted comment's "timestamp:" field (tab-separated
// fields, as minisign writes them), or nothing when it has none.
std::optional<int64_t> SignatureTimestamp(const TSignature& signature);

// The values of every "<name>:" field of the trusted comment, in order.
std::vector<std::string> TrustedCommentValues(const TSignature& signature, std::string_view name);

struct TSecretKey {
  TKeyId KeyId{};
  TEd25519Seed Seed{};
  TEd25519PublicKey PublicKey{};

  TPublicKey Public() const { return {KeyId, PublicKey}; }
};

// Whether the secret key file `text` is protected by a password.
bool SecretKeyIsEncrypted(std::string_view text);

// Reads a secret key file made by `minisign -G`; `password` is used when the
// key is encrypted (scrypt, as minisign does it: up to 1 GiB of memory and a
// few seconds). Throws orva::Error for a file that is no minisign secret key
// and for a wrong password.
TSecretKey ParseSecretKey(std::string_view text, std::string_view password);

// A prehashed signature of `data` with `trustedComment`.
TSignature Sign(std::string_view data, const TSecretKey& key, const std::string& trustedComment,
                const std::string& untrustedComment);

}  // namespace orva::integrity
