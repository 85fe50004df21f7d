// Module files from an offline layout instead of a mirror: each URL of the
// catalogue is looked up in the layout's index and its copy is written to
// the target with the same progress callbacks as a download. A URL the layout
// has no copy of fails with a message naming it, as does a copy that is not a
// regular file (a FIFO never holds the run). No network is touched.
#pragma once

#include "installer/download_source.h"
#include "installer/layout/layout_index.h"

namespace orva::layout {

class TLayoutSource : public IDownloadSource {
 public:
  explicit TLayoutSource(TLayout Layout) : FLayout(std::move(Layout)) {}

  bool Download(const std::string& Url, api::TFileTarget& Target, std::string& ErrorStr,
                const api::TProgressEvent& Progress, const api::TLengthEvent& Length,
                std::stop_token Stop, const api::TRetryEvent& Retry) override;

  const TLayout& Layout() const { return FLayout; }

 private:
  TLayout FLayout;
};

}  // namespace orva::layout
