// What a catalogue must prove before the installer acts on it, as the
// deployment settings ([Security]) ask:
//
// - with a public key: a minisign signature over the exact bytes received,
//   made with that key, whose trusted comment carries a signing time that is
//   not later than now by more than the clock skew allowed (a catalogue from
//   the future would freeze every later one), not older than the last
//   catalogue accepted under the same state key for this install root
//   (rollback), nor older than the maximum age (freeze); a channel the
//   deployment requires for the mirror; and every module carries a SHA-256
//   digest, so the signature covers the downloads too;
// - with service patterns: no service outside them.
//
// The rollback state is keyed only by what the signature covers: the key id,
// plus the "channel:" of the trusted comment when it has one. Nothing the
// mirror or a layout says unsigned (its address, layout.json) chooses it.
//
// Every refusal throws orva::Error with a message naming the catalogue and
// what is wrong, for the wizard's error box and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/module_info.h"
#include "integrity/minisign.h"
#include "integrity/service_patterns.h"

namespace orva::integrity {

// The channel a deployment requires of the catalogues of one mirror.
struct TChannelRule {
  std::string Mirror;   // the mirror as the settings name it
  std::string Channel;  // IsChannelName
  std::string Setting;  // for messages: "WorkingChannel"
};

struct TCatalogueTrust {
  std::optional<TPublicKey> Key;  // [Security] CatalogueKey; none: not verified
  long MaxAgeDays = 0;            // [Security] CatalogueMaxAgeDays; 0: no limit
  long ClockSkewHours = 24;       // [Security] ClockSkewHours
  TServicePatterns Services;      // [Security] Services; empty: no limit
  // [Security] WorkingChannel and DevelopmentChannel, for the mirrors set.
  std::vector<TChannelRule> Channels;
};

// The rule for `mirror`, or none.
const TChannelRule* ChannelRuleFor(const TCatalogueTrust& trust, const std::string& mirror);

// A channel name: 1 to 64 ASCII letters, digits, ".", "_" and "-".
bool IsChannelName(std::string_view name);

// The rollback state key of a signature: the key id, then " channel:NAME"
// when it names a channel. IsStateKey tells whether a text is one.
std::string StateKeyOf(const TKeyId& keyId, const std::string& channel);
bool IsStateKey(std::string_view key);

// The signing time last accepted under a state key, or none.
using TLastAccepted = std::function<std::optional<int64_t>(const std::string& stateKey)>;

struct TSignatureChecks {
  long MaxAgeDays = 0;
  long ClockSkewHours = 24;
  const TChannelRule* Channel = nullptr;  // the channel required; none: any
  TLastAccepted LastAccepted;             // empty: no rollback check
  int64_t Now = 0;
};

struct TVerifiedSignature {
  int64_t SignedAt = 0;
  std::string Channel;   // empty when the signature names none
  std::string StateKey;  // StateKeyOf
};

// Checks `signatureText` (the ".minisig" file) over `bytes` with `key`, then
// its trusted comment: one valid channel at most, the one `checks.Channel`
// requires when set; a signing time not later than now plus the clock skew,
// not before the one last accepted under its state key, and not more than
// MaxAgeDays (when not 0) before now. `where` names the catalogue in
// messages.
TVerifiedSignature VerifyCatalogueSignature(const std::string& where, std::string_view bytes,
                                            std::string_view signatureText, const TPublicKey& key,
                                            const TSignatureChecks& checks);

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
