// Loading a catalogue, whatever holds it: a mirror over HTTP, an offline
// layout folder (installer/layout) named by its absolute path, or a file.
// One call for all three: the same acceptance (signature, channel, rollback
// and age, digests, service patterns) and, for a mirror, one retrying fetch
// for the catalogue and its signature alike. The rollback state is kept
// under the signature's key id and channel, never under anything an offline
// layout's index says. The value it returns says where the
// catalogue came from, when it was signed, and where the run's module files
// are to come from.
//
// The loader holds only the settings it is given; it changes no process
// state (the caller installs the returned download source). Load may run on
// any thread, several at once; the retry callback runs on the loading thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "api/http_client.h"
#include "api/retry_policy.h"
#include "catalogue/mirror_fetch.h"
#include "installer/deployment_settings.h"
#include "installer/download_source.h"
#include "integrity/catalogue_fetch.h"

namespace orva {

// An absolute folder path rather than an address (no "scheme://").
bool IsLocalMirror(const std::string& Mirror);

// What a catalogue is loaded from.
struct TCatalogueLocation {
  integrity::TCatalogueOrigin Origin = integrity::TCatalogueOrigin::Mirror;
  std::string Place;  // base address, layout folder or file name

  // A mirror's base address, or an offline layout's folder (IsLocalMirror).
  static TCatalogueLocation OfMirror(const std::string& Mirror);
  static TCatalogueLocation OfFile(const std::string& File);
};

struct TCatalogueLoadSettings {
  // Fetches a mirror's catalogue and, for a mirror or a file, the module
  // files of the run; required.
  std::shared_ptr<api::THttpClient> Client;
  integrity::TCatalogueTrust Trust;
  api::TRetryPolicy Retry;                                    // of a mirror's requests
  std::uint64_t SizeLimit = kDefaultCatalogueLimitMiB << 20;  // bytes; the largest catalogue read
  // The install root whose rollback state (catalogue_state.h) gives the last
  // accepted signing time; empty: none is consulted.
  std::string Root;
};

// The settings a deployment asks for: its [Security], its retries, its
// MaxCatalogueMiB, and its install root; requests go through `Client`.
TCatalogueLoadSettings CatalogueLoadSettings(const TDeploymentSettings& Settings,
                                             std::shared_ptr<api::THttpClient> Client);

struct TLoadedCatalogue : integrity::TAcceptedCatalogue {
  // Where the catalogue's module files come from: the layout for a layout,
  // HTTP otherwise. Never empty.
  std::shared_ptr<IDownloadSource> Downloads;
};

class TCatalogueLoader {
 public:
  explicit TCatalogueLoader(TCatalogueLoadSettings Settings) : FSettings(std::move(Settings)) {}

  // Throws orva::Error with the failure's message: a transfer (naming the
  // address, the proxy when one is used, and the attempts), a missing or
  // damaged layout or file, a syntax error, a refusal. A stop request ends a
  // mirror's transfer within about a second and a wait between attempts at
  // once, failing with "Operation aborted". `OnRetry` hears of each further
  // attempt before its wait.
  TLoadedCatalogue Load(const TCatalogueLocation& Where, std::stop_token Stop = {},
                        const TCatalogueRetryEvent& OnRetry = {}) const;

  const TCatalogueLoadSettings& Settings() const { return FSettings; }

 private:
  TCatalogueLoadSettings FSettings;
};

}  // namespace orva
