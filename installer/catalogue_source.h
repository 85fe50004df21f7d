// Where the catalogue and the module files of a run come from: a mirror over
// HTTP, or an offline layout folder (installer/layout) named by its absolute
// path. A layout's catalogue is checked exactly as a mirror's would be (its
// signature beside it, the rollback state kept under the signature's key id
// and channel, never under anything layout.json says); the layout then
// serves the run's module files.
#pragma once

#include <string>

#include "integrity/catalogue_fetch.h"

namespace orva {

// An absolute folder path rather than an address (no "scheme://").
bool IsLocalMirror(const std::string& Mirror);

// The catalogue of the layout in `Folder`, with `Trust`'s checks and, when
// `Root` is not empty, the signing time last accepted under it; makes the
// layout the download source. Throws orva::Error (a missing or damaged
// layout, a refusal); the download source is then left as it was.
integrity::TAcceptedCatalogue LoadLayoutCatalogue(const std::string& Folder,
                                                  const integrity::TCatalogueTrust& Trust,
                                                  const std::string& Root);

// Module files come from the mirror (over HTTP) again.
void UseMirrorDownloads();

}  // namespace orva
