// Catalogues from a mirror or a file, with the checks of catalogue_trust.h.
// Both forms go through one acceptance: with a key, the signature file
// beside the catalogue ("meta.json.minisig") is checked over the exact bytes
// before any parsing; without one only the service patterns apply. Mirror
// catalogues are fetched by FetchMirrorCatalogue (catalogue/mirror_fetch.h),
// which retries the catalogue and its signature alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/mirror_fetch.h"
#include "catalogue/module_info.h"
#include "integrity/catalogue_trust.h"

namespace orva::integrity {

// Where a catalogue came from.
enum class TCatalogueOrigin { Mirror, Layout, File };

struct TAcceptedCatalogue {
  TMeta Meta;
  TCatalogueOrigin Origin = TCatalogueOrigin::Mirror;
  std::string Source;               // the catalogue's address or file name
  std::optional<int64_t> SignedAt;  // the verified signing time; none when unsigned
  std::string Channel;              // the signed channel; empty: none
  std::string StateKey;             // where SignedAt is kept (StateKeyOf); empty when unsigned
};

// Throws orva::Error with the failure's message (HTTP with its address,
// syntax, a refusal). `lastAccepted` (may be empty) gives the rollback
// state; the channel rule of `trust` for `mirror` applies. `How.Stop` ends
// the requests within about a second and a wait between attempts at once
// ("Operation aborted").
TAcceptedCatalogue FetchCatalogue(const std::string& mirror, const TCatalogueTrust& trust,
                                  const TLastAccepted& lastAccepted, int64_t now,
                                  const TCatalogueFetch& How);

// The same for a catalogue file of at most `sizeLimit` bytes (0: no limit),
// its signature at "<file>.minisig", with the channel rule `channel` (none:
// any channel).
TAcceptedCatalogue ReadCatalogueFile(const std::string& fileName, const TCatalogueTrust& trust,
                                     const TLastAccepted& lastAccepted, int64_t now,
                                     std::uint64_t sizeLimit,
                                     const TChannelRule* channel = nullptr);

}  // namespace orva::integrity
