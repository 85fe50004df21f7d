// Catalogues from a mirror or a file, with the checks of catalogue_trust.h.
// Without a key the catalogue is read exactly as before (TMetaManager) and
// only the service patterns apply; with one, the signature file beside the
// catalogue ("meta.json.minisig") is read too and checked over the exact
// bytes before any parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "catalogue/module_info.h"
#include "integrity/catalogue_trust.h"

namespace orva::integrity {

struct TAcceptedCatalogue {
  TMeta Meta;
  std::string Source;               // the catalogue's address or file name
  std::optional<int64_t> SignedAt;  // the verified signing time; none when unsigned
  std::string Channel;              // the signed channel; empty: none
  std::string StateKey;             // where SignedAt is kept (StateKeyOf); empty when unsigned
};

// "<mirror>/download/orvadll/meta.json", the mirror inserted unchanged.
std::string CatalogueAddress(const std::string& mirror);

// Throws orva::Error with the failure's message (HTTP, syntax, a refusal).
// `lastAccepted` (may be empty) gives the rollback state; the channel rule of
// `trust` for `mirror` applies. A stop request ends the requests within about
// a second ("Operation aborted").
TAcceptedCatalogue FetchCatalogue(const std::string& mirror, const TCatalogueTrust& trust,
                                  const TLastAccepted& lastAccepted, int64_t now,
                                  std::stop_token stop = {});

// The same for a catalogue file, its signature at "<file>.minisig", with the
// channel rule `channel` (none: any channel).
TAcceptedCatalogue ReadCatalogueFile(const std::string& fileName, const TCatalogueTrust& trust,
                                     const TLastAccepted& lastAccepted, int64_t now,
                                     const TChannelRule* channel = nullptr);

}  // namespace orva::integrity
