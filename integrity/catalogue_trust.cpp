#include "integrity/catalogue_trust.h"

#include <ctime>

#include "core/error.h"

namespace orva::integrity {
namespace {

bool IsDigest(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  return text.size() == 64 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string Quoted(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "\"" : ", \"") + name + "\"";
  return out;
}

}  // namespace

std::string UtcTimeText(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  char text[64];
  if (gmtime_r(&t, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
    return std::to_string(unixSeconds) + " (Unix time)";
  return text;
}

int64_t VerifyCatalogueSignature(const std::string& where, std::string_view bytes,
                                 std::string_view signatureText, const TPublicKey& key,
                                 long maxAgeDays, std::optional<int64_t> lastAccepted,
                                 int64_t now) {
  const std::string subject = "Catalogue " + where;
  TSignature signature;
  try {
    signature = ParseSignature(signatureText);
    Verify(bytes, signature, key);
  } catch (const TSignatureError& e) {
    switch (e.kind()) {
      case TSignatureError::Kind::Malformed:
        throw Error(subject + " is not signed: its signature file is " + e.what());
      case TSignatureError::Kind::OtherKey:
        throw Error(subject + " is " + e.what());
      case TSignatureError::Kind::Mismatch:
        throw Error(subject + ": " + e.what() + " (the catalogue or its signature was changed)");
    }
  }
  const std::optional<int64_t> signedAt = SignatureTimestamp(signature);
  if (!signedAt)
    throw Error(subject + " is signed without a signing time (no \"timestamp:\" in its trusted " +
                "comment), so an older catalogue could not be told from a newer one");
  if (lastAccepted && *signedAt < *lastAccepted)
    throw Error(subject + " was signed at " + UtcTimeText(*signedAt) +
                ", before the catalogue last accepted from this mirror (signed at " +
                UtcTimeText(*lastAccepted) + "): an older catalogue is refused");
  if (maxAgeDays > 0 && now - *signedAt > int64_t{maxAgeDays} * 86400)
    throw Error(subject + " was signed at " + UtcTimeText(*signedAt) + ", more than " +
                std::to_string(maxAgeDays) + " days before now (" + UtcTimeText(now) +
                "; [Security] CatalogueMaxAgeDays=" + std::to_string(maxAgeDays) + ")");
  return *signedAt;
}

std::vector<std::string> ModulesWithoutDigest(const TMeta& meta) {
  std::vector<std::string> names;
  auto check = [&names](const TModuleInfo& m) {
    if (!IsDigest(m.sha256)) names.push_back(m.name.empty() ? m.description : m.name);
  };
  if (!meta.DataBase.name.empty() || !meta.DataBase.url.empty()) check(meta.DataBase);
  for (const auto* list : {&meta.Installer, &meta.Services, &meta.Viewers, &meta.Modules})
    for (const TModuleInfo& module : *list) check(module);
  return names;
}

void CheckCatalogueContent(const TMeta& meta, const TCatalogueTrust& trust, bool signedCatalogue,
                           const std::string& where) {
  if (signedCatalogue) {
    const std::vector<std::string> missing = ModulesWithoutDigest(meta);
    if (!missing.empty())
      throw Error("Catalogue " + where + " is signed, but these modules carry no sha256 " +
                  "digest, so their downloads would not be covered: " + Quoted(missing));
  }
  CheckServices(meta, trust.Services, where);
}

}  // namespace orva::integrity
