// The HTTP request client: every byte the installer fetches comes through here.
// Each operation uses its own transfer handle for exactly one request (plus
// the redirects it follows) and keeps no state afterwards, so operations may
// run on several threads at once.
//
// Text operations (Get, GetJSON, Post, PostJSON) return the body decoded as
// UTF-8 and throw orva::Error on failure (for an HTTP error status the message
// is the status line as received). Stream operations return false with the
// message in ErrorStr; ErrorStr is written only on failure.
//
// Every operation speaks http and https only (redirects included), verifies
// the server's certificate chain and host name, and gives up on a connection
// that cannot be made or a transfer that stalls, by the settings of the
// client it was made on (api/http_client.h). Proxies from the environment
// apply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/http_client.h"
#include "api/retry_policy.h"
#include "core/error.h"

namespace orva::api {

namespace detail {
struct TRetrying;
}
class TFileTarget;
class TIdHttpProgress;

// Consecutive (name, value) pairs added to the request in order.
using TCustomHeader = std::vector<std::string>;
// Download progress in percent; may throw to end the transfer.
using TProgressEvent = std::function<void(int32_t)>;
// The length in bytes a transfer declared when it began (the whole file's for
// a resumed one); not called for a transfer that declares none.
using TLengthEvent = std::function<void(int64_t)>;

// The failure message of a transfer its caller gave up on.
inline constexpr const char* kOperationAborted = "Operation aborted";

// What the last answer of a retrying GET said about the file: its status and
// validators (empty when absent), for callers that keep copies up to date.
struct TResponseInfo {
  long Status = 0;  // 0 when no answer arrived
  std::string ETag;
  std::string LastModified;
};

// A reference-counted holder of one object: call the factory, Ref, one
// operation, release.
template <class T>
class IARC {
 public:
  virtual ~IARC() = default;
  virtual T& Ref() = 0;
};

// Holds one object and destroys it with the holder. A type that derives from
// TARC<itself> and passes `this` is holder and held object at once; its life
// then ends with the last reference to the holder.
template <class T>
class TARC : public IARC<T> {
 public:
  explicit TARC(std::unique_ptr<T> AReference)
      : FOwned(std::move(AReference)), FReference(FOwned.get()) {}
  TARC(const TARC&) = delete;
  TARC& operator=(const TARC&) = delete;

  T& Ref() override { return *FReference; }

 protected:
  explicit TARC(T* Self) : FReference(Self) {}

 private:
  std::unique_ptr<T> FOwned;  // empty when the holder holds itself
  T* FReference;
};

class TRestRequest : public TARC<TRestRequest> {
 public:
  // Requests go out with the settings and shared caches of `Client`.
  explicit TRestRequest(std::shared_ptr<THttpClient> Client);

  // A stop requested on `Stop` ends the operation with kOperationAborted as
  // its failure: a transfer sees it about once a second even when no byte
  // arrives, the wait before a retry at once. Without it a caller who wants
  // to stop waits for a stalled server until the low-speed limit gives up.
  // Applies to the operations that follow on this object.
  TRestRequest& StopOn(std::stop_token Stop) {
    FStop = std::move(Stop);
    return *this;
  }

  // Retries transient failures of the GET operations that follow on this
  // object (api/retry_policy.h); stream downloads resume where they broke
  // off. `Notice` hears of each retry before its wait. Post and PostJSON are
  // never retried. With Policy.Retries 0, or without it, each operation makes
  // exactly one attempt.
  TRestRequest& Retrying(TRetryPolicy Policy, TRetryEvent Notice = {}) {
    FRetryPolicy = Policy;
    FRetryEvent = std::move(Notice);
    FRetrying = true;
    return *this;
  }
  // Retries the last GET operation made (0 without Retrying).
  int LastRetries() const { return FLastRetries; }
  // The last answer of a stream GET made under Retrying.
  const TResponseInfo& LastResponse() const { return FLastResponse; }

  // The text operations that follow fail with TBodyTooLarge instead of
  // holding a body of more than `Bytes` (0: no limit, the default). A
  // declared length over it fails before the body is read.
  TRestRequest& LimitBody(uint64_t Bytes) {
    FBodyLimit = Bytes;
    return *this;
  }

  std::string Get(const std::string& Url, const TCustomHeader& CustomHeader);
  std::string GetJSON(const std::string& Url, const TCustomHeader& CustomHeader);
  // GetJSON's body exactly as received, not decoded: what a signature covers.
  std::string GetJSONBytes(const std::string& Url, const TCustomHeader& CustomHeader);
  std::string Post(const std::string& Url, const std::string& Data,
                   const TCustomHeader& CustomHeader);
  std::string PostJSON(const std::string& Url, const std::string& Data,
                       const TCustomHeader& CustomHeader);

  // Creates or truncates FileName before the request (throws when it cannot);
  // the file stays on disk whatever happens. The body is written through the
  // descriptor that was created.
  bool GetFileStream(const std::string& Url, const std::string& FileName,
                     const TCustomHeader& CustomHeader, std::string& ErrorStr);
  bool GetFileStreamProgress(const std::string& Url, const std::string& FileName,
                             const TCustomHeader& CustomHeader, std::string& ErrorStr,
                             const TProgressEvent& Progress);
  // The same into a file the caller created and keeps (api/file_target.h):
  // no path is opened. `Length` hears the length each attempt declares.
  bool GetFileStreamProgress(const std::string& Url, TFileTarget& Target,
                             const TCustomHeader& CustomHeader, std::string& ErrorStr,
                             const TProgressEvent& Progress, const TLengthEvent& Length = {});
  // Appends the body to Stream (not rewound).
  bool GetMemStream(const std::string& Url, std::string& Stream, const TCustomHeader& CustomHeader,
                    std::string& ErrorStr);

 private:
  detail::TRetrying RetryingFor(int& retried);
  bool StreamToTarget(const std::string& Url, TFileTarget& Target,
                      const TCustomHeader& CustomHeader, std::string& ErrorStr,
                      TIdHttpProgress* Progress);

  std::shared_ptr<THttpClient> FClient;
  std::stop_token FStop;
  TRetryPolicy FRetryPolicy;
  TRetryEvent FRetryEvent;
  bool FRetrying = false;
  int FLastRetries = 0;
  TResponseInfo FLastResponse;
  uint64_t FBodyLimit = 0;
};

// A text operation's body over the limit set with LimitBody.
class TBodyTooLarge : public Error {
 public:
  explicit TBodyTooLarge(uint64_t limit);
  uint64_t Limit() const { return limit_; }

 private:
  uint64_t limit_;
};

// A new request object on `Client`, which it keeps alive.
std::shared_ptr<IARC<TRestRequest>> RestRequest(std::shared_ptr<THttpClient> Client);

}  // namespace orva::api
