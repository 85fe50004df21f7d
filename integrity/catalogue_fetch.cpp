#include "integrity/catalogue_fetch.h"

#include "catalogue/catalogue_address.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "core/utf8.h"

namespace orva::integrity {
namespace {

// A signature file is a few hundred bytes.
constexpr std::uint64_t kSignatureLimit = 64 * 1024;

// The checks every catalogue passes, whatever brought its bytes: the
// signature over them when there is a key (`signature` then holds the
// signature file's text), the parse, then the content rules. An HTTP body is
// read as UTF-8 with damaged sequences replaced, and an empty one is an empty
// catalogue; a file is taken as it is, and an empty file is refused.
TAcceptedCatalogue Accept(TCatalogueOrigin origin, const std::string& source,
                          const std::string& bytes, const std::optional<std::string>& signature,
                          const TCatalogueTrust& trust, const TLastAccepted& lastAccepted,
                          int64_t now, const TChannelRule* channel, bool fromFile) {
  TAcceptedCatalogue result;
  result.Origin = origin;
  result.Source = source;
  if (trust.Key) {
    const TVerifiedSignature verified = VerifyCatalogueSignature(
        source, bytes, signature.value_or(""), *trust.Key,
        {trust.MaxAgeDays, trust.ClockSkewHours, channel, lastAccepted, now});
    result.SignedAt = verified.SignedAt;
    result.Channel = verified.Channel;
    result.StateKey = verified.StateKey;
  }
  if (fromFile && bytes.empty()) throw Error("The catalogue file \"" + source + "\" is empty");
  result.Meta = FromJSON(fromFile ? bytes : utf8::Decode(bytes));
  CheckCatalogueContent(result.Meta, trust, result.SignedAt.has_value(), result.Source);
  return result;
}

}  // namespace

TAcceptedCatalogue FetchCatalogue(const std::string& mirror, const TCatalogueTrust& trust,
                                  const TLastAccepted& lastAccepted, int64_t now,
                                  const TCatalogueFetch& How) {
  const TFetchedCatalogue fetched = FetchMirrorCatalogue(mirror, trust.Key.has_value(), How);
  return Accept(TCatalogueOrigin::Mirror, fetched.Address, fetched.Bytes, fetched.Signature, trust,
                lastAccepted, now, ChannelRuleFor(trust, mirror), /*fromFile=*/false);
}

TAcceptedCatalogue ReadCatalogueFile(const std::string& fileName, const TCatalogueTrust& trust,
                                     const TLastAccepted& lastAccepted, int64_t now,
                                     std::uint64_t sizeLimit, const TChannelRule* channel) {
  const std::string bytes = TMetaManager::ReadCatalogueFile(fileName, sizeLimit);
  std::optional<std::string> signature;
  if (trust.Key) {
    const std::string signatureFile = SignatureAddress(fileName);
    try {
      signature = TMetaManager::ReadCatalogueFile(signatureFile, kSignatureLimit);
    } catch (const Error& e) {
      throw Error("Catalogue " + fileName + " is not signed: " + e.what());
    }
  }
  return Accept(TCatalogueOrigin::File, fileName, bytes, signature, trust, lastAccepted, now,
                channel, /*fromFile=*/true);
}

}  // namespace orva::integrity
