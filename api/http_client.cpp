#include "api/http_client.h"

#include <curl/curl.h>

#include <csignal>

#include "api/transfer_context.h"
#include "core/error.h"

namespace orva::api {

THttpClient::THttpClient(TClientSettings Settings) : settings_(std::move(Settings)) {}

THttpClient::~THttpClient() = default;

TRetryPolicy THttpClient::RetryPolicy() const {
  return RetryPolicyOf(settings_.Retries, settings_.RetryDelayMaxSeconds);
}

std::shared_ptr<detail::TransferContext> THttpClient::Context() {
  GlobalInit();
  std::call_once(systemOnce_, [this] { system_ = detail::ProbeSystemTrust(); });
  std::string stamp = detail::TrustStamp(system_, settings_.CAFile);
  std::lock_guard lock(contextMutex_);
  if (!context_ || context_->Stamp() != stamp)
    context_ =
        std::make_shared<detail::TransferContext>(system_, settings_.CAFile, std::move(stamp));
  return context_;
}

TRetryPolicy RetryPolicyOf(long Retries, long DelayMaxSeconds) {
  TRetryPolicy policy;
  policy.Retries = Retries < 0 ? 0 : static_cast<int>(Retries);
  policy.DelayMax = std::chrono::seconds(DelayMaxSeconds < 0 ? 0 : DelayMaxSeconds);
  return policy;
}

void GlobalInit() {
  // Once per process, as the library asks: its global state is the process's.
  static const CURLcode result = [] {
#ifndef _WIN32
    // Handles run with CURLOPT_NOSIGNAL; a peer that goes away mid-write must
    // not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return curl_global_init(CURL_GLOBAL_DEFAULT);
  }();
  if (result != CURLE_OK)
    throw Error(std::string("Cannot initialise the HTTP client: ") + curl_easy_strerror(result));
}

}  // namespace orva::api
