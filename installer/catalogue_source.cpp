#include "installer/catalogue_source.h"

#include <cctype>
#include <ctime>

#include "catalogue/catalogue_address.h"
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

TCatalogueLoadSettings CatalogueLoadSettings(const TDeploymentSettings& Settings) {
  TCatalogueLoadSettings result;
  result.Trust = Settings.Security;
  result.Retry = api::RetryPolicyOf(Settings.Retries, Settings.RetryDelayMaxSeconds);
  result.SizeLimit = static_cast<std::uint64_t>(Settings.MaxCatalogueMiB) << 20;
  result.Root = Settings.InstallRoot;
  return result;
}

TLoadedCatalogue TCatalogueLoader::Load(const TCatalogueLocation& Where, std::stop_token Stop,
                                        const TCatalogueRetryEvent& OnRetry) const {
  const integrity::TCatalogueTrust& trust = FSettings.Trust;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The rollback state is kept per catalogue address.
  const auto lastAccepted = [&](const std::string& address) -> std::optional<int64_t> {
    if (!trust.Key || FSettings.Root.empty()) return std::nullopt;
    return LastAcceptedCatalogue(FSettings.Root, address);
  };
  TLoadedCatalogue loaded;
  switch (Where.Origin) {
    case integrity::TCatalogueOrigin::Mirror: {
      TCatalogueFetch how{FSettings.Retry, FSettings.SizeLimit, std::move(Stop), OnRetry};
      static_cast<integrity::TAcceptedCatalogue&>(loaded) = integrity::FetchCatalogue(
          Where.Place, trust, lastAccepted(CatalogueAddress(Where.Place)), now, how);
      loaded.Downloads = std::make_shared<THttpDownloadSource>();
      break;
    }
    case integrity::TCatalogueOrigin::Layout: {
      layout::TLayout found = layout::LoadLayout(Where.Place);
      // The signature, when the mirror had one, lies beside the catalogue's
      // copy; the catalogue keeps the address it was pulled from.
      static_cast<integrity::TAcceptedCatalogue&>(loaded) =
          integrity::ReadCatalogueFile(found.PathOf(*found.Find(found.CatalogueUrl)), trust,
                                       lastAccepted(found.CatalogueUrl), now, FSettings.SizeLimit);
      loaded.Origin = integrity::TCatalogueOrigin::Layout;
      loaded.Source = found.CatalogueUrl;
      loaded.Downloads = std::make_shared<layout::TLayoutSource>(std::move(found));
      break;
    }
    case integrity::TCatalogueOrigin::File:
      static_cast<integrity::TAcceptedCatalogue&>(loaded) =
          integrity::ReadCatalogueFile(Where.Place, trust, std::nullopt, now, FSettings.SizeLimit);
      loaded.Downloads = std::make_shared<THttpDownloadSource>();
      break;
  }
  return loaded;
}

}  // namespace orva
