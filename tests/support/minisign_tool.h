// Drives Debian's minisign binary, the reference signer and verifier, from
// tests: key pairs, signatures in both forms, verification.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/systemd/child_process.h"

namespace orva::test {

struct MinisignKeyPair {
  std::filesystem::path PublicKeyFile;
  std::filesystem::path SecretKeyFile;
  std::string PublicKey;  // the base64 line
};

// Whether the minisign binary is on PATH; tests that need it skip otherwise.
bool MinisignAvailable();

// `minisign -G` into `dir` as <stem>.pub and <stem>.sec; an empty password
// makes an unencrypted key (-W). Fails the test (ADD_FAILURE) when it cannot.
MinisignKeyPair MinisignGenerate(const std::filesystem::path& dir, const std::string& stem,
                                 const std::string& password = "");

// `minisign -S` of `file` into <file>.minisig with an unencrypted key;
// `legacy` asks for the old form (-l); a non-empty `trustedComment` replaces
// the default one.
CommandResult MinisignSign(const MinisignKeyPair& key, const std::filesystem::path& file,
                           bool legacy = false, const std::string& trustedComment = "");

// `minisign -V` of `file` against <file>.minisig.
CommandResult MinisignVerify(const MinisignKeyPair& key, const std::filesystem::path& file);

}  // namespace orva::test
