// The signing time of the last catalogue accepted under each rollback state
// key, kept under the install root ("catalogue.state"), so that an older
// catalogue, validly signed but replayed by a compromised or stale mirror, is
// refused. A state key is what the signature covers: the signing key's id,
// plus the channel its trusted comment names (integrity::StateKeyOf); never
// an address or anything else a mirror or an offline layout says unsigned.
// So a new CatalogueKey starts a new history, and two mirrors signed by one
// key without channels share one. The time is recorded only after a run that
// ended well: a catalogue whose run failed can be fetched again.
//
// The file is read strictly: the line "orva-catalogue-state 2", then one line
// per key: the Unix time, a blank, the key; each line ends in a line feed.
// A file that exists but cannot be read or holds anything else is an error:
// the protection does not silently switch itself off. A file of the earlier
// form (keyed by catalogue address, which no signature covered) holds no
// usable key and reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "integrity/catalogue_fetch.h"

namespace orva {

// <root>/catalogue.state
std::string CatalogueStateFile(const std::string& root);

// The recorded signing time for `stateKey`, or none. Throws orva::Error for a
// state file that cannot be read or is damaged, and for a text that is no
// state key (control characters, say).
std::optional<int64_t> LastAcceptedCatalogue(const std::string& root, const std::string& stateKey);

// Records `signedAt` for `stateKey` (a later time never goes back). The file
// is replaced whole: written beside, flushed, renamed.
void RecordAcceptedCatalogue(const std::string& root, const std::string& stateKey,
                             int64_t signedAt);

// LastAcceptedCatalogue under `root`, for the signature checks; empty (no
// rollback check) when `root` is empty.
integrity::TLastAccepted LastAcceptedUnder(const std::string& root);

// After a run that ended well: records the catalogue's signing time, when it
// was signed. Throws orva::Error when the state file cannot be written.
void RememberAcceptedCatalogue(const integrity::TAcceptedCatalogue& catalogue,
                               const std::string& root);

}  // namespace orva
