// The few cryptographic operations signed catalogues need, on OpenSSL 3:
// Ed25519 signatures, BLAKE2b-512, scrypt and strict base64. Nothing here is
// hand-written cryptography; these are thin, checked wrappers that turn every
// OpenSSL failure into orva::Error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::integrity {

using TEd25519PublicKey = std::array<uint8_t, 32>;
using TEd25519Seed = std::array<uint8_t, 32>;  // the private half
using TEd25519Signature = std::array<uint8_t, 64>;
using TBlake2b512 = std::array<uint8_t, 64>;

// Whether `signature` is a valid Ed25519 signature of `message` by `key`.
// False for any mismatch; throws only when OpenSSL itself cannot run.
bool Ed25519Verify(const TEd25519PublicKey& key, std::string_view message,
                   const TEd25519Signature& signature);

TEd25519Signature Ed25519Sign(const TEd25519Seed& seed, std::string_view message);

TEd25519PublicKey Ed25519PublicKeyOf(const TEd25519Seed& seed);

TBlake2b512 Blake2b512(std::string_view data);

// scrypt(password, salt, N = 2^nLog2, r, p) stretched to `length` bytes. Needs
// about 128 * r * N bytes of memory.
std::string Scrypt(std::string_view password, std::string_view salt, unsigned nLog2, uint32_t r,
                   uint32_t p, size_t length);

std::string Base64Encode(std::string_view bytes);

// The bytes of `text` when it is canonical padded base64 (what Base64Encode
// writes: no blanks, no line breaks, padding only at the end), else nothing.
std::optional<std::string> Base64Decode(std::string_view text);

// Upper-case hex of `bytes`, last byte first: how little-endian numbers such
// as key ids are shown.
std::string HexLittleEndian(std::string_view bytes);

}  // namespace orva::integrity
