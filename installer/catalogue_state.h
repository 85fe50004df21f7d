// The signing time of the last catalogue accepted from each mirror, kept
// under the install root ("catalogue.state"), so that an older catalogue,
// validly signed but replayed by a compromised or stale mirror, is refused.
// The time is recorded only after a run that ended well: a catalogue whose
// run failed can be fetched again.
//
// The file holds one line per catalogue address: the Unix time, a blank, the
// address (its user name and password removed). A file that exists but
// cannot be read or holds anything else is an error: the protection does not
// silently switch itself off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "integrity/catalogue_fetch.h"

namespace orva {

// <root>/catalogue.state
std::string CatalogueStateFile(const std::string& root);

// The recorded signing time for `address`, or none. Throws orva::Error for a
// state file that cannot be read or is damaged.
std::optional<int64_t> LastAcceptedCatalogue(const std::string& root, const std::string& address);

// Records `signedAt` for `address` (a later time never goes back). The file
// is replaced whole: written beside, flushed, renamed.
void RecordAcceptedCatalogue(const std::string& root, const std::string& address, int64_t signedAt);

// After a run that ended well: records the catalogue's signing time, when it
// was signed. Throws orva::Error when the state file cannot be written.
void RememberAcceptedCatalogue(const integrity::TAcceptedCatalogue& catalogue,
                               const std::string& root);

}  // namespace orva
