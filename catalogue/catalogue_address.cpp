/*
 * Builds a mirror's catalogue and signature addresses by plain string concatenation, validating
 * nothing.
 */
#include "catalogue/catalogue_address.h"

namespace orva {

std::string CatalogueAddress(const std::string& mirror) {
  return mirror + "/download/orvadll/meta.json";
}

std::string SignatureAddress(const std::string& catalogue) { return catalogue + ".minisig"; }

}  // namespace orva
