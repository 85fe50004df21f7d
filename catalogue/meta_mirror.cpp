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
  // Failures in passing are retried; the caller hears only of the last one.
  const auto request = api::RestRequest();
  if (Stop.stop_possible()) request->Ref().AbortWhen([Stop] { return Stop.stop_requested(); });
  if (const api::TRetryPolicy policy = api::RetryPolicyFromSettings(); policy.Retries > 0)
    request->Ref().Retrying(policy);
  std::string text;
  try {
    text = request->Ref().LimitBody(SizeLimit()).GetJSON(url, {});
  } catch (const api::TBodyTooLarge&) {
    throw Error(TooLargeMessage("from the mirror"));
  }
  return orva::FromJSON(text);
}

}  // namespace orva
