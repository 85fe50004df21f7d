#include <curl/curl.h>

#include <csignal>
#include <mutex>

#include "api/rest_request.h"
#include "core/error.h"

namespace orva::api {

namespace {

std::mutex settingsMutex;
TClientSettings settings;

}  // namespace

void SetClientSettings(const TClientSettings& value) {
  std::lock_guard lock(settingsMutex);
  settings = value;
}

TClientSettings ClientSettings() {
  std::lock_guard lock(settingsMutex);
  return settings;
}

TRetryPolicy RetryPolicyOf(long Retries, long DelayMaxSeconds) {
  TRetryPolicy policy;
  policy.Retries = Retries < 0 ? 0 : static_cast<int>(Retries);
  policy.DelayMax = std::chrono::seconds(DelayMaxSeconds < 0 ? 0 : DelayMaxSeconds);
  return policy;
}

TRetryPolicy RetryPolicyFromSettings() {
  const TClientSettings current = ClientSettings();
  return RetryPolicyOf(current.Retries, current.RetryDelayMaxSeconds);
}

void GlobalInit() {
  // Once per process, as the library asks; its outcome is kept for every
  // later caller.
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
