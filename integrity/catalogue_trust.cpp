/*
 * Implements the catalogue checks. VerifyCatalogueSignature parses and verifies the minisign
 * signature, then reads the trusted comment's timestamp and channel and refuses a future,
 * rolled-back or over-age signing time. CheckCatalogueContent then requires a digest on every
 * module of a signed catalogue and applies the service patterns. Helpers build state keys (key id
 * text plus an optional channel part), check channel names and format UTC times for the messages.
 * Each refusal here is an orva::Error naming the catalogue.
 */
#include "integrity/catalogue_trust.h"

#include <algorithm>
#include <ctime>

#include "core/error.h"

namespace orva::integrity {
namespace {

// Trims spaces and tabs at both ends, then accepts exactly 64 hex digits in either case. A blank
// or empty text is refused before the trim, where find_last_not_of would find nothing.
bool IsDigest(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  return text.size() == 64 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Joins names as "a", "b": only the first gets no leading comma, and an empty list gives an empty
// text.
std::string Quoted(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "\"" : ", \"") + name + "\"";
  return out;
}

}  // namespace

// gmtime_r fills a local tm rather than a shared static one. When the time cannot be broken down
// or formatted, the raw seconds are shown, e.g. "12345 (Unix time)".
std::string UtcTimeText(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  char text[64];
  if (gmtime_r(&t, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
    return std::to_string(unixSeconds) + " (Unix time)";
  return text;
}

// Returns the first rule whose mirror matches exactly. The pointer points into trust.Channels, so
// it is valid only while that vector is unchanged.
const TChannelRule* ChannelRuleFor(const TCatalogueTrust& trust, const std::string& mirror) {
  for (const TChannelRule& rule : trust.Channels)
    if (rule.Mirror == mirror) return &rule;
  return nullptr;
}

bool IsChannelName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

namespace {
constexpr std::string_view kChannelPart = " channel:";
}  // namespace

// For channel "stable" this gives the key id text followed by " channel:stable"; with no channel
// it is the key id text alone.
std::string StateKeyOf(const TKeyId& keyId, const std::string& channel) {
  std::string key = KeyIdText(keyId);
  if (!channel.empty()) key += std::string(kChannelPart) + channel;
  return key;
}

// Accepts what StateKeyOf writes: exactly 16 upper-case hex digits (KeyIdText's form), then either
// nothing or " channel:" and a valid channel name. A text shorter than 16 yields a shorter substr
// and is refused.
bool IsStateKey(std::string_view key) {
  const std::string_view id = key.substr(0, 16);
  if (id.size() != 16 || id.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
    return false;
  key.remove_prefix(16);
  if (key.empty()) return true;
  return key.starts_with(kChannelPart) && IsChannelName(key.substr(kChannelPart.size()));
}

TVerifiedSignature VerifyCatalogueSignature(const std::string& where, std::string_view bytes,
                                            std::string_view signatureText, const TPublicKey& key,
                                            const TSignatureChecks& checks) {
  const std::string subject = "Catalogue " + where;
  TSignature signature;
  try {
    signature = ParseSignature(signatureText);
    Verify(bytes, signature, key);
  } catch (const TSignatureError& e) {
    // Each signature failure kind gets its own message. Only TSignatureError is caught here, so
    // other exceptions from parsing or verifying pass through unchanged.
    switch (e.kind()) {
      case TSignatureError::Kind::Malformed:
        throw Error(subject + " is not signed: its signature file is " + e.what());
      case TSignatureError::Kind::OtherKey:
        throw Error(subject + " is " + e.what());
      case TSignatureError::Kind::Mismatch:
        throw Error(subject + ": " + e.what() + " (the catalogue or its signature was changed)");
    }
  }
  // Without a timestamp there is nothing to compare for rollback or age, so such a signature is
  // refused outright.
  const std::optional<int64_t> signedAt = SignatureTimestamp(signature);
  if (!signedAt)
    throw Error(subject + " is signed without a signing time (no \"timestamp:\" in its trusted " +
                "comment), so an older catalogue could not be told from a newer one");

  const std::vector<std::string> channels = TrustedCommentValues(signature, "channel");
  // Two or more channel fields are refused rather than one being picked.
  if (channels.size() > 1)
    throw Error(subject + " is signed for more than one channel (its trusted comment has " +
                std::to_string(channels.size()) + " \"channel:\" fields)");
  TVerifiedSignature verified;
  verified.SignedAt = *signedAt;
  if (!channels.empty()) {
    // The name goes into messages and the state file: nothing but plain text.
    if (!IsChannelName(channels[0]))
      throw Error(subject + " is signed for a channel whose name is not one (a channel name " +
                  "is 1 to 64 letters, digits, \".\", \"_\" or \"-\")");
    verified.Channel = channels[0];
  }
  // When the mirror has a required channel, a catalogue signed for no channel fails just as one
  // signed for a different channel does.
  if (checks.Channel != nullptr && verified.Channel != checks.Channel->Channel)
    throw Error(subject + " is signed for " +
                (verified.Channel.empty() ? std::string("no channel")
                                          : "channel \"" + verified.Channel + "\"") +
                ", but this mirror must serve channel \"" + checks.Channel->Channel +
                "\" ([Security] " + checks.Channel->Setting + "=" + checks.Channel->Channel + ")");
  // The state key is built only from the verifying key's id and the signed channel.
  verified.StateKey = StateKeyOf(key.KeyId, verified.Channel);

  // A signing time far in the future would outrank every later catalogue.
  const int64_t skew = int64_t{checks.ClockSkewHours} * 3600;
  // Example: ClockSkewHours 24 gives 86400 s. A signing time 90000 s ahead of Now is refused; one
  // 80000 s ahead passes.
  if (*signedAt > checks.Now && *signedAt - checks.Now > skew)
    throw Error(subject + " was signed at " + UtcTimeText(*signedAt) + ", later than now (" +
                UtcTimeText(checks.Now) + ") by more than the " +
                std::to_string(checks.ClockSkewHours) +
                " hours a clock may be off ([Security] ClockSkewHours=" +
                std::to_string(checks.ClockSkewHours) + ")");
  if (checks.LastAccepted) {
    const std::optional<int64_t> last = checks.LastAccepted(verified.StateKey);
    // An equal signing time passes, so the same catalogue can be accepted again; only a strictly
    // earlier one counts as rollback.
    if (last && *signedAt < *last)
      throw Error(subject + " was signed at " + UtcTimeText(*signedAt) +
                  ", before the catalogue last accepted with key " + KeyIdText(key.KeyId) +
                  (verified.Channel.empty() ? "" : " on channel \"" + verified.Channel + "\"") +
                  " (signed at " + UtcTimeText(*last) + "): an older catalogue is refused");
  }
  // MaxAgeDays 0 turns the age check off. With 7, up to 604800 s may lie between signing and now.
  if (checks.MaxAgeDays > 0 && checks.Now - *signedAt > int64_t{checks.MaxAgeDays} * 86400)
    throw Error(subject + " was signed at " + UtcTimeText(*signedAt) + ", more than " +
                std::to_string(checks.MaxAgeDays) + " days before now (" + UtcTimeText(checks.Now) +
                "; [Security] CatalogueMaxAgeDays=" + std::to_string(checks.MaxAgeDays) + ")");
  return verified;
}

std::vector<std::string> ModulesWithoutDigest(const TMeta& meta) {
  std::vector<std::string> names;
  auto check = [&names](const TModuleInfo& m) {
    // An entry without a name is reported by its description.
    if (!IsDigest(m.sha256)) names.push_back(m.name.empty() ? m.description : m.name);
  };
  // The database entry is checked only when it has a name or url.
  if (!meta.DataBase.name.empty() || !meta.DataBase.url.empty()) check(meta.DataBase);
  for (const auto* list : {&meta.Installer, &meta.Services, &meta.Viewers, &meta.Modules})
    for (const TModuleInfo& module : *list) check(module);
  return names;
}

void CheckCatalogueContent(const TMeta& meta, const TCatalogueTrust& trust, bool signedCatalogue,
                           const std::string& where) {
  // Unsigned catalogues skip the digest rule; the service patterns apply either way.
  if (signedCatalogue) {
    const std::vector<std::string> missing = ModulesWithoutDigest(meta);
    if (!missing.empty())
      throw Error("Catalogue " + where + " is signed, but these modules carry no sha256 " +
                  "digest, so their downloads would not be covered: " + Quoted(missing));
  }
  CheckServices(meta, trust.Services, where);
}

}  // namespace orva::integrity
