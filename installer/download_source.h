// Where the installer threads get module files from: a mirror over HTTP (the
// default), or an offline layout folder (installer/layout). Both sit behind
// one interface with the HTTP client's file-download contract and its
// progress callbacks, so a row looks the same whichever serves it.
//
// The source is chosen once per catalogue (TCatalogueLoader in
// installer/catalogue_source.h) and kept by the engine session; a run takes
// the one current when it is planned and keeps it to its end.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "api/file_target.h"
#include "api/rest_request.h"

namespace orva {

class IDownloadSource {
 public:
  virtual ~IDownloadSource() = default;
  // As TRestRequest::GetFileStreamProgress into a file the caller created:
  // writes the file's bytes into `Target` (never opening a path of its own),
  // then true, or false with the message in ErrorStr. `Length` hears the
  // file's length when a transfer declares it; a stop requested on `Stop`
  // ends it with kOperationAborted (a wait before a retry at once); `Retry`
  // hears of each retry of a transient failure.
  virtual bool Download(const std::string& Url, api::TFileTarget& Target, std::string& ErrorStr,
                        const api::TProgressEvent& Progress, const api::TLengthEvent& Length,
                        std::stop_token Stop, const api::TRetryEvent& Retry) = 0;
};

// An HTTP client, retrying transient failures as its settings ask.
class THttpDownloadSource : public IDownloadSource {
 public:
  explicit THttpDownloadSource(std::shared_ptr<api::THttpClient> Client);

  bool Download(const std::string& Url, api::TFileTarget& Target, std::string& ErrorStr,
                const api::TProgressEvent& Progress, const api::TLengthEvent& Length,
                std::stop_token Stop, const api::TRetryEvent& Retry) override;

 private:
  std::shared_ptr<api::THttpClient> FClient;
};

}  // namespace orva
