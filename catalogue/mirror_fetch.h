// The one way the installer asks a mirror for its catalogue: the catalogue
// and, when wanted, its signature, through one HTTP request object that
// retries transient failures of both alike, stops when asked (in a transfer
// and in the wait between attempts), refuses a body over the size limit,
// and reports each retry. A failure's message says what was asked for, from
// where (the proxy too, when one is used) and, after retries, how many
// attempts were made in how long.
//
// Callable from any thread; the retry callback runs on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/http_client.h"
#include "api/retry_policy.h"
#include "catalogue/meta_manager.h"

namespace orva {

// Before each further attempt: which one comes, of how many at most, after
// how long a wait, and why the last one failed.
struct TCatalogueRetry {
  std::string Address;
  int Attempt = 0;   // the attempt about to be made, from 2
  int Attempts = 0;  // the most there will be
  std::chrono::milliseconds Wait{0};
  std::string Reason;
};
using TCatalogueRetryEvent = std::function<void(const TCatalogueRetry&)>;

// "attempt 2 of 4, waiting 8 s": the status a front end shows meanwhile.
std::string AttemptText(const TCatalogueRetry& Retry);

struct TCatalogueFetch {
  std::shared_ptr<api::THttpClient> Client;                   // the requests' client; required
  api::TRetryPolicy Retry;                                    // Retries 0: one attempt
  std::uint64_t SizeLimit = kDefaultCatalogueLimitMiB << 20;  // bytes; 0: no limit
  std::stop_token Stop;
  TCatalogueRetryEvent OnRetry;  // may be empty
};

struct TFetchedCatalogue {
  std::string Address;                   // of the catalogue
  std::string Bytes;                     // exactly as received
  std::optional<std::string> Signature;  // the signature file, when asked for
};

// Fetches CatalogueAddress(Mirror) and, with `WithSignature`, its signature.
// Throws orva::Error: kOperationAborted alone after a stop request, the size
// limit's message (TMetaManager::TooLargeMessage) for a body over it, for the
// signature "Catalogue A is not signed: A.minisig could not be fetched (...)",
// and otherwise the failure followed by its context in parentheses:
// "HTTP/1.1 404 Not Found (http://m/download/orvadll/meta.json)", or after
// retries "(http://m/…/meta.json, 4 attempts in 3.9 s)".
TFetchedCatalogue FetchMirrorCatalogue(const std::string& Mirror, bool WithSignature,
                                       const TCatalogueFetch& How);

}  // namespace orva
