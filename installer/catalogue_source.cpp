/*
 * Builds loader settings from a deployment and loads a catalogue from a mirror, an offline layout
 * or a file, choosing the branch by the location's origin. Each branch fills the
 * accepted-catalogue part of the result through the integrity layer's fetch or file read. It then
 * attaches the source the run's module files will come from: the layout itself for a layout, HTTP
 * for a mirror or a file.
 */
#include "installer/catalogue_source.h"

#include <cctype>
#include <ctime>

#include "core/error.h"
#include "installer/catalogue_state.h"
#include "installer/layout/layout_source.h"

namespace orva {

bool IsLocalMirror(const std::string& Mirror) {
  if (Mirror.find("://") != std::string::npos) return false;
  if (!Mirror.empty() && (Mirror.front() == '/' || Mirror.front() == '\\')) return true;
  return Mirror.size() > 2 && std::isalpha(static_cast<unsigned char>(Mirror[0])) &&
         Mirror[1] == ':' && (Mirror[2] == '\\' || Mirror[2] == '/');
}

TCatalogueLocation TCatalogueLocation::OfMirror(const std::string& Mirror) {
  return {IsLocalMirror(Mirror) ? integrity::TCatalogueOrigin::Layout
                                : integrity::TCatalogueOrigin::Mirror,
          Mirror};
}

TCatalogueLocation TCatalogueLocation::OfFile(const std::string& File) {
  return {integrity::TCatalogueOrigin::File, File};
}

TCatalogueLoadSettings CatalogueLoadSettings(const TDeploymentSettings& Settings,
                                             std::shared_ptr<api::THttpClient> Client) {
  TCatalogueLoadSettings result;
  result.Client = std::move(Client);
  result.Trust = Settings.Security;
  result.Retry = api::RetryPolicyOf(Settings.Retries, Settings.RetryDelayMaxSeconds);
  // MiB to bytes by a shift of 20, done in 64 bits after the cast: 64 MiB gives 67108864.
  result.SizeLimit = static_cast<std::uint64_t>(Settings.MaxCatalogueMiB) << 20;
  result.Root = Settings.InstallRoot;
  return result;
}

TLoadedCatalogue TCatalogueLoader::Load(const TCatalogueLocation& Where, std::stop_token Stop,
                                        const TCatalogueRetryEvent& OnRetry) const {
  if (!FSettings.Client) throw Error("No HTTP client is set for loading catalogues");
  const integrity::TCatalogueTrust& trust = FSettings.Trust;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The lookup reads the state file only when acceptance calls it; an empty root gives an empty
  // lookup and so no rollback check.
  const integrity::TLastAccepted lastAccepted = LastAcceptedUnder(FSettings.Root);
  TLoadedCatalogue loaded;
  switch (Where.Origin) {
    case integrity::TCatalogueOrigin::Mirror: {
      TCatalogueFetch how{FSettings.Client, FSettings.Retry, FSettings.SizeLimit, std::move(Stop),
                          OnRetry};
      // Assigning through the base reference replaces only the accepted-catalogue part, leaving
      // Downloads for the next line.
      static_cast<integrity::TAcceptedCatalogue&>(loaded) =
          integrity::FetchCatalogue(Where.Place, trust, lastAccepted, now, how);
      loaded.Downloads = std::make_shared<THttpDownloadSource>(FSettings.Client);
      break;
    }
    case integrity::TCatalogueOrigin::Layout: {
      layout::TLayout found = layout::LoadLayout(Where.Place);
      // The signature, when the mirror had one, lies beside the catalogue's
      // copy. layout.json is unsigned: its catalogue address names the
      // catalogue in messages and nothing more.
      static_cast<integrity::TAcceptedCatalogue&>(loaded) = integrity::ReadCatalogueFile(
          found.PathOf(*found.Find(found.CatalogueUrl)), trust, lastAccepted, now,
          FSettings.SizeLimit, integrity::ChannelRuleFor(trust, Where.Place));
      // The file read would be named as the source; the result reports a layout and its catalogue
      // address instead.
      loaded.Origin = integrity::TCatalogueOrigin::Layout;
      loaded.Source = found.CatalogueUrl;
      // The layout is moved in only after its last use above.
      loaded.Downloads = std::make_shared<layout::TLayoutSource>(std::move(found));
      break;
    }
    case integrity::TCatalogueOrigin::File:
      // A plain file gets an empty rollback lookup and no channel rule, so no last accepted time
      // is consulted for it.
      static_cast<integrity::TAcceptedCatalogue&>(loaded) =
          integrity::ReadCatalogueFile(Where.Place, trust, {}, now, FSettings.SizeLimit);
      loaded.Downloads = std::make_shared<THttpDownloadSource>(FSettings.Client);
      break;
  }
  return loaded;
}

}  // namespace orva
