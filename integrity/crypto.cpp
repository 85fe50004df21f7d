/*
 * Wraps OpenSSL 3's EVP calls for Ed25519 signing and verification, BLAKE2b-512, scrypt and
 * base64. Each OpenSSL object is held in a unique_ptr with its free function, so an early throw
 * releases it. Every OpenSSL return value and produced length is checked, and a failure becomes
 * orva::Error.
 */
#include "integrity/crypto.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

#include "core/error.h"

namespace orva::integrity {
namespace {

// Deleters for the unique_ptr aliases below.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MdFree {
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Md = std::unique_ptr<EVP_MD, MdFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

MdCtx NewMdCtx() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) throw Error("Out of memory for a signature check");
  return ctx;
}

// Builds the key pair from the raw seed. A null result is reported as Ed25519 being unavailable.
Pkey PrivateKey(const TEd25519Seed& seed) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) throw Error("Ed25519 is not available in this OpenSSL");
  return key;
}

}  // namespace

bool Ed25519Verify(const TEd25519PublicKey& key, std::string_view message,
                   const TEd25519Signature& signature) {
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) throw Error("Ed25519 is not available in this OpenSSL");
  MdCtx ctx = NewMdCtx();
  // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
  // EVP_DigestVerify runs over the whole message.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    throw Error("Ed25519 is not available in this OpenSSL");
  // 1 is a valid signature; 0 and negative values are mismatches (a malformed
  // signature point included).
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), Bytes(message),
                          message.size()) == 1;
}

TEd25519Signature Ed25519Sign(const TEd25519Seed& seed, std::string_view message) {
  Pkey pkey = PrivateKey(seed);
  MdCtx ctx = NewMdCtx();
  TEd25519Signature signature{};
  // length starts at the buffer size and must come back as exactly the full signature size.
  size_t length = signature.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, Bytes(message), message.size()) != 1 ||
      length != signature.size())
    throw Error("Ed25519 signing failed");
  return signature;
}

TEd25519PublicKey Ed25519PublicKeyOf(const TEd25519Seed& seed) {
  Pkey pkey = PrivateKey(seed);
  TEd25519PublicKey key{};
  size_t length = key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size())
    throw Error("Ed25519 is not available in this OpenSSL");
  return key;
}

TBlake2b512 Blake2b512(std::string_view data) {
  // Fetched by name from the default library context; a build without BLAKE2b-512 gives null.
  Md md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
  if (!md) throw Error("BLAKE2b-512 is not available in this OpenSSL");
  MdCtx ctx = NewMdCtx();
  TBlake2b512 digest{};
  unsigned int length = 0;
  if (EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
    throw Error("BLAKE2b-512 failed");
  return digest;
}

std::string Scrypt(std::string_view password, std::string_view salt, unsigned nLog2, uint32_t r,
                   uint32_t p, size_t length) {
  // N is 2^nLog2, so nLog2 of 0 or over 40 is refused before shifting.
  if (nLog2 == 0 || nLog2 > 40) throw Error("Unsupported scrypt parameters");
  const uint64_t n = uint64_t{1} << nLog2;
  // scrypt's own working set plus room for its bookkeeping.
  const uint64_t maxMemory = 128 * uint64_t{r} * (n + p + 2) + (1 << 20);
  std::string out(length, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(), Bytes(salt), salt.size(), n, r, p, maxMemory,
                     reinterpret_cast<unsigned char*>(out.data()), out.size()) != 1)
    throw Error("The key derivation (scrypt) failed: not enough memory?");
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters per three bytes rounded up, plus one for the terminating NUL EVP_EncodeBlock
  // writes. The resize to the returned count drops that NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Canonical padded base64 always has a length that is a multiple of 4, and empty text is
  // refused.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock skips surrounding blanks and counts padding as zero
  // bytes; the re-encoding check below refuses everything but the one
  // canonical form.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(text),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The returned count includes a zero byte for each '=', so one or two bytes are cut off: "QQ=="
  // decodes to 3 bytes, kept as 1.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  if (Base64Encode(out) != text) return std::nullopt;
  return out;
}

// Example: the bytes 01 02 give "0201".
std::string HexLittleEndian(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    const auto b = static_cast<unsigned char>(*it);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace orva::integrity
