// The HTTP client of one engine session: its settings (trusted CA file, time
// limits, retries, the name it sends), and what its transfers share so that
// the second request to a mirror costs less than the first (DNS and TLS
// session caches, idle connections and the trusted certificates, read once;
// api/transfer_context.h). Every request is made through a client
// (RestRequest(client) in api/rest_request.h); nothing of it lives in process
// globals, so two clients, in two tests or two sessions, share nothing.
//
// A client's settings never change: other settings make another client. The
// shared caches follow the certificate files: when the CA file or the
// system's certificate bundle is replaced or edited, the next transfer gets
// new caches, so a TLS session made under the old trust is never resumed.
//
// Threads: a client may be used from any thread, by several transfers at
// once. It must outlive the requests made through it (they hold it by
// shared_ptr).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "api/retry_policy.h"

namespace orva::api {

struct TClientSettings {
  std::string CAFile;  // extra trusted CA bundle; empty: system roots only
  long ConnectTimeoutSeconds = 30;
  long LowSpeedTimeSeconds = 60;  // seconds below LowSpeedLimitBytes before giving up
  long LowSpeedLimitBytes = 1;    // bytes per second
  long MaxRedirects = 10;
  int Retries = 3;                 // retries of a transient failure
  long RetryDelayMaxSeconds = 30;  // the longest wait before a retry
  // Sent with every request ("orva-install/1.2.3"): each front end names
  // itself, so a mirror's log tells the programs apart. Empty: none is sent.
  std::string UserAgent;
};

namespace detail {
class TransferContext;

// The system's certificate bundle and folder as this libcurl was built to
// use them (empty when it has none).
struct TSystemTrust {
  std::string Bundle;
  std::string Folder;
};
}  // namespace detail

class THttpClient {
 public:
  explicit THttpClient(TClientSettings Settings = {});
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  const TClientSettings& Settings() const { return settings_; }
  // The retry policy of the settings.
  TRetryPolicy RetryPolicy() const;

  // The shared caches for the certificate files as they are now. Throws
  // orva::Error when libcurl cannot be initialised or make a share object.
  // Internal to the client's transfers.
  std::shared_ptr<detail::TransferContext> Context();

 private:
  const TClientSettings settings_;
  std::once_flag systemOnce_;
  detail::TSystemTrust system_;  // probed on the first transfer
  std::mutex contextMutex_;
  std::shared_ptr<detail::TransferContext> context_;
};

// The retry policy for `Retries` retries and waits of at most
// `DelayMaxSeconds` (negative values count as 0).
TRetryPolicy RetryPolicyOf(long Retries, long DelayMaxSeconds);

// libcurl's once-per-process initialisation; its outcome is kept for every
// later caller. Must run at program start, before any thread is created;
// later calls only repeat the outcome. Throws orva::Error when it failed.
void GlobalInit();

}  // namespace orva::api
