// TMetaManager::GetMeta: the catalogue from a download mirror. Kept apart from
// the file form because it needs the HTTP client, which the Windows build of
// the catalogue library does without.
#include "api/rest_request.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"

namespace orva {

TMeta TMetaManager::GetMeta(const std::string& Mirror, std::stop_token Stop) {
  // The mirror goes in as given: a trailing slash gives "//" before the path.
  const std::string url = Mirror + "/download/orvadll/meta.json";
  const auto request = api::RestRequest();
  if (Stop.stop_possible()) request->Ref().AbortWhen([Stop] { return Stop.stop_requested(); });
  const std::string text = request->Ref().GetJSON(url, {});
  return orva::FromJSON(text);
}

}  // namespace orva
