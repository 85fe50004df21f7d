// TMetaManager::GetMeta: the catalogue from a download mirror. Kept apart from
// the file form because it needs the HTTP client, which the Windows build of
// the catalogue library does without.
#include "api/rest_request.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"

namespace orva {

TMeta TMetaManager::GetMeta(const std::string& Mirror) {
  // The mirror goes in as given: a trailing slash gives "//" before the path.
  const std::string url = Mirror + "/download/orvadll/meta.json";
  // Failures in passing are retried; the caller hears only of the last one.
  const auto client = api::RestRequest();
  if (const api::TRetryPolicy policy = api::RetryPolicyFromSettings(); policy.Retries > 0)
    client->Ref().Retrying(policy);
  const std::string text = client->Ref().GetJSON(url, {});
  return orva::FromJSON(text);
}

}  // namespace orva
