#include "installer/download_source.h"

namespace orva {

bool THttpDownloadSource::Download(const std::string& Url, api::TFileTarget& Target,
                                   std::string& ErrorStr, const api::TProgressEvent& Progress,
                                   const api::TLengthEvent& Length, std::stop_token Stop,
                                   const api::TRetryEvent& Retry) {
  const auto client = api::RestRequest();
  client->Ref().StopOn(std::move(Stop));
  // With no retries the client takes exactly its one-attempt path.
  if (const api::TRetryPolicy policy = api::RetryPolicyFromSettings(); policy.Retries > 0)
    client->Ref().Retrying(policy, Retry);
  return client->Ref().GetFileStreamProgress(Url, Target, {}, ErrorStr, Progress, Length);
}

}  // namespace orva
