// What a catalogue must prove before the installer acts on it, as the
// deployment settings ([Security]) ask:
//
// - with a public key: a minisign signature over the exact bytes received,
//   made with that key, whose trusted comment carries a signing time that is
//   not older than the last catalogue accepted from the same mirror for this
//   install root (rollback), nor older than the maximum age (freeze); and
//   every module carries a SHA-256 digest, so the signature covers the
//   downloads too;
// - with service patterns: no service outside them.
//
// Every refusal throws orva::Error with a message naming the catalogue and
// what is wrong, for the wizard's error box and the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/module_info.h"
#include "integrity/minisign.h"
#include "integrity/service_patterns.h"

namespace orva::integrity {

struct TCatalogueTrust {
  std::optional<TPublicKey> Key;  // [Security] CatalogueKey; none: not verified
  long MaxAgeDays = 0;            // [Security] CatalogueMaxAgeDays; 0: no limit
  TServicePatterns Services;      // [Security] Services; empty: no limit
};

// Checks `signatureText` (the ".minisig" file) over `bytes` with `key`, then
// its signing time: not before `lastAccepted`, and not more than `maxAgeDays`
// (when not 0) before `now`. Gives the signing time. `where` names the
// catalogue in messages.
int64_t VerifyCatalogueSignature(const std::string& where, std::string_view bytes,
                                 std::string_view signatureText, const TPublicKey& key,
                                 long maxAgeDays, std::optional<int64_t> lastAccepted, int64_t now);

// The modules of `meta` without a usable "sha256" (64 hex digits), by name:
// every entry of every list, and the database entry when it names anything.
std::vector<std::string> ModulesWithoutDigest(const TMeta& meta);

// What a parsed catalogue must satisfy: digests on every module when it was
// signed (`signedCatalogue`), and the service patterns.
void CheckCatalogueContent(const TMeta& meta, const TCatalogueTrust& trust, bool signedCatalogue,
                           const std::string& where);

// "2026-12-15 12:14:28 UTC".
std::string UtcTimeText(int64_t unixSeconds);

}  // namespace orva::integrity
