// Where a mirror keeps its catalogue and the catalogue's signature. Every
// part of the installer that asks a mirror for its catalogue (the engine's
// catalogue loading, offline layouts, the rollback state's keys) builds the
// address here, so the path exists once. Pure functions; any thread.
#pragma once

#include <string>

namespace orva {

// "<mirror>/download/orvadll/meta.json", the mirror inserted unchanged (a
// trailing slash gives "//" before the path).
std::string CatalogueAddress(const std::string& mirror);

// The signature beside a catalogue: "<catalogue>.minisig".
std::string SignatureAddress(const std::string& catalogue);

}  // namespace orva
