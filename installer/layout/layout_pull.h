// Building and refreshing an offline layout from a mirror: the catalogue as
// served (and its signature when the mirror has one), then every module file
// a run could need, with the retries of the HTTP client it is given and the catalogue's
// digests. A copy already in the layout is kept without a transfer when its
// digest still matches the catalogue, and otherwise asked for conditionally
// (If-None-Match / If-Modified-Since), so a second pull of an unchanged
// mirror transfers no module file. Copies are written beside their final name
// and renamed into place; the index is written last, also after a failure, so
// an interrupted pull keeps what it finished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/http_client.h"
#include "api/retry_policy.h"
#include "catalogue/meta_manager.h"
#include "catalogue/module_info.h"
#include "core/error.h"

namespace orva::layout {

enum class TPullAction { Fetched, Unchanged, Absent };

struct TPullRequest {
  std::string Mirror;  // base URL
  std::string Folder;  // created when missing
  // The catalogue entries whose files are wanted; empty: every service,
  // viewer, log database and module of the catalogue.
  std::function<std::vector<PModuleInfo>(const TMeta&)> Select;
  // When set: also write "download/orvadll/meta.json" into the folder with
  // every address pointing at this base URL's copy.
  std::string RebaseUrl;
  // The largest catalogue read ("[Network] MaxCatalogueMiB"), in bytes.
  std::uint64_t CatalogueLimit = kDefaultCatalogueLimit;
  // Every request of the pull goes through it, with its retries; required.
  std::shared_ptr<api::THttpClient> Client;
};

struct TPullEvents {
  std::function<void(const std::string& Url, int32_t Percent)> Progress;
  std::function<void(const std::string& Url, const api::TRetryNotice&)> Retry;
  std::function<void(const std::string& Url, TPullAction Action, int64_t Bytes)> Done;
  std::stop_token Stop;  // a stop ends the pull with kOperationAborted
};

struct TPullSummary {
  int Fetched = 0;
  int Unchanged = 0;
  int64_t BytesFetched = 0;
  int Retries = 0;
};

// The first failure of a pull; CatalogueFailed when it was the catalogue's.
class TPullFailure : public Error {
 public:
  TPullFailure(const std::string& Message, bool Catalogue)
      : Error(Message), CatalogueFailed(Catalogue) {}
  bool CatalogueFailed;
};

// Throws TPullFailure on the first failure (the message names the address);
// the layout keeps every copy finished before it.
TPullSummary PullLayout(const TPullRequest& Request, const TPullEvents& Events);

}  // namespace orva::layout
