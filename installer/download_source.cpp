/*
 * Downloads a module file over HTTP through a request built on the shared client, applying the
 * client's retry policy and the caller's stop token.
 */
#include "installer/download_source.h"

#include "core/error.h"

namespace orva {

THttpDownloadSource::THttpDownloadSource(std::shared_ptr<api::THttpClient> Client)
    : FClient(std::move(Client)) {
  // A source without a client could never download, so it is refused at construction.
  if (!FClient) throw Error("No HTTP client is set for downloads");
}

bool THttpDownloadSource::Download(const std::string& Url, api::TFileTarget& Target,
                                   std::string& ErrorStr, const api::TProgressEvent& Progress,
                                   const api::TLengthEvent& Length, std::stop_token Stop,
                                   const api::TRetryEvent& Retry) {
  const auto client = api::RestRequest(FClient);
  client->Ref().StopOn(std::move(Stop));
  // With no retries the client takes exactly its one-attempt path.
  if (const api::TRetryPolicy policy = FClient->RetryPolicy(); policy.Retries > 0)
    client->Ref().Retrying(policy, Retry);
  return client->Ref().GetFileStreamProgress(Url, Target, {}, ErrorStr, Progress, Length);
}

}  // namespace orva
