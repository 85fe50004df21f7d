#include "integrity/catalogue_fetch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "api/rest_request.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "core/utf8.h"

namespace orva::integrity {
namespace {

std::string ReadWholeFile(const std::string& fileName) {
  errno = 0;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Error("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("Cannot read file \"" + fileName + "\". " + std::strerror(errno));
  return bytes;
}

}  // namespace

std::string CatalogueAddress(const std::string& mirror) {
  return mirror + "/download/orvadll/meta.json";
}

namespace {

void TakeSignature(TAcceptedCatalogue& result, const std::string& bytes,
                   const std::string& signature, const TCatalogueTrust& trust,
                   const TLastAccepted& lastAccepted, int64_t now, const TChannelRule* channel) {
  const TVerifiedSignature verified = VerifyCatalogueSignature(
      result.Source, bytes, signature, *trust.Key,
      {trust.MaxAgeDays, trust.ClockSkewHours, channel, lastAccepted, now});
  result.SignedAt = verified.SignedAt;
  result.Channel = verified.Channel;
  result.StateKey = verified.StateKey;
}

}  // namespace

TAcceptedCatalogue FetchCatalogue(const std::string& mirror, const TCatalogueTrust& trust,
                                  const TLastAccepted& lastAccepted, int64_t now,
                                  std::stop_token stop) {
  TAcceptedCatalogue result;
  result.Source = CatalogueAddress(mirror);
  if (!trust.Key) {
    result.Meta = TMetaManager::GetMeta(mirror, stop);
  } else {
    const auto request = api::RestRequest();
    if (stop.stop_possible()) request->Ref().AbortWhen([stop] { return stop.stop_requested(); });
    std::string bytes;
    try {
      bytes = request->Ref().LimitBody(TMetaManager::SizeLimit()).GetJSONBytes(result.Source, {});
    } catch (const api::TBodyTooLarge&) {
      throw Error(TMetaManager::TooLargeMessage("from the mirror"));
    }
    std::string signature;
    try {
      signature = request->Ref().Get(result.Source + ".minisig", {});
    } catch (const Error& e) {
      throw Error("Catalogue " + result.Source + " is not signed: " + result.Source +
                  ".minisig could not be fetched (" + e.what() + ")");
    }
    TakeSignature(result, bytes, signature, trust, lastAccepted, now,
                  ChannelRuleFor(trust, mirror));
    // Decoded as the unsigned path decodes a response body.
    result.Meta = FromJSON(utf8::Decode(bytes));
  }
  CheckCatalogueContent(result.Meta, trust, result.SignedAt.has_value(), result.Source);
  return result;
}

TAcceptedCatalogue ReadCatalogueFile(const std::string& fileName, const TCatalogueTrust& trust,
                                     const TLastAccepted& lastAccepted, int64_t now,
                                     const TChannelRule* channel) {
  TAcceptedCatalogue result;
  result.Source = fileName;
  if (!trust.Key) {
    result.Meta = TMetaManager::GetMetaFromFile(fileName);
  } else {
    const std::string bytes = ReadWholeFile(fileName);
    std::string signature;
    try {
      signature = ReadWholeFile(fileName + ".minisig");
    } catch (const Error& e) {
      throw Error("Catalogue " + fileName + " is not signed: " + e.what());
    }
    TakeSignature(result, bytes, signature, trust, lastAccepted, now, channel);
    if (bytes.empty()) throw Error("The catalogue file \"" + fileName + "\" is empty");
    result.Meta = FromJSON(bytes);
  }
  CheckCatalogueContent(result.Meta, trust, result.SignedAt.has_value(), result.Source);
  return result;
}

}  // namespace orva::integrity
