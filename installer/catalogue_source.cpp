#include "installer/catalogue_source.h"

#include <cctype>
#include <ctime>
#include <memory>

#include "installer/catalogue_state.h"
#include "installer/download_source.h"
#include "installer/layout/layout_source.h"

namespace orva {

bool IsLocalMirror(const std::string& Mirror) {
  if (Mirror.find("://") != std::string::npos) return false;
  if (!Mirror.empty() && (Mirror.front() == '/' || Mirror.front() == '\\')) return true;
  return Mirror.size() > 2 && std::isalpha(static_cast<unsigned char>(Mirror[0])) &&
         Mirror[1] == ':' && (Mirror[2] == '\\' || Mirror[2] == '/');
}

integrity::TAcceptedCatalogue LoadLayoutCatalogue(const std::string& Folder,
                                                  const integrity::TCatalogueTrust& Trust,
                                                  const std::string& Root) {
  layout::TLayout found = layout::LoadLayout(Folder);
  // The signature, when the mirror had one, lies beside the catalogue's copy.
  // The rollback state is the signature's own: layout.json is unsigned, so
  // its catalogue address names the catalogue in messages and nothing more.
  integrity::TAcceptedCatalogue accepted = integrity::ReadCatalogueFile(
      found.PathOf(*found.Find(found.CatalogueUrl)), Trust, LastAcceptedUnder(Root),
      static_cast<int64_t>(std::time(nullptr)), integrity::ChannelRuleFor(Trust, Folder));
  accepted.Source = found.CatalogueUrl;
  SetDownloadSource(std::make_shared<layout::TLayoutSource>(std::move(found)));
  return accepted;
}

void UseMirrorDownloads() { SetDownloadSource(nullptr); }

}  // namespace orva
