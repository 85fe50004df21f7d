// A catalogue for publishing an offline layout as a mirror of its own: the
// pulled catalogue with every address the layout holds a copy of replaced by
// that copy's address under a new base URL. Everything else in the document
// stays as it was. The result is a new document: where catalogues are
// signed, it has to be signed again.
#pragma once

#include <string>

#include "installer/layout/layout_index.h"

namespace orva::layout {

// The rebased text of `catalogue` (the served bytes).
std::string RebasedCatalogue(const TLayout& Layout, const std::string& Catalogue,
                             const std::string& BaseUrl);

// Writes RebasedCatalogue to "<folder>/download/orvadll/meta.json".
void WriteRebasedCatalogue(const TLayout& Layout, const std::string& Catalogue,
                           const std::string& BaseUrl);

}  // namespace orva::layout
