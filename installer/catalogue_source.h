// The one place that turns a mirror choice into a catalogue and a download
// source for the run: a mirror's base URL is fetched over HTTP (retrying
// transient failures); an absolute path to an offline layout folder is read
// from the folder, and the run's module files then come from it as well.
#pragma once

#include <stop_token>
#include <string>

#include "catalogue/module_info.h"

namespace orva {

// An absolute folder path rather than an address (no "scheme://").
bool IsLocalMirror(const std::string& Mirror);

// The catalogue of `Mirror`; makes the matching download source current.
// A stop request ends a fetch (and a wait between its tries) at once. Throws
// orva::Error with the failure's message (a layout that is missing or
// damaged included); the current source is then left as it was.
TMeta FetchCatalogue(const std::string& Mirror, std::stop_token Stop = {});

}  // namespace orva
