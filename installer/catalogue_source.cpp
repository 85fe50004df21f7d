#include "installer/catalogue_source.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/utf8.h"
#include "core/error.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "installer/download_source.h"
#include "installer/layout/layout_source.h"

namespace orva {

bool IsLocalMirror(const std::string& Mirror) {
  if (Mirror.find("://") != std::string::npos) return false;
  if (!Mirror.empty() && (Mirror.front() == '/' || Mirror.front() == '\\')) return true;
  return Mirror.size() > 2 && std::isalpha(static_cast<unsigned char>(Mirror[0])) &&
         Mirror[1] == ':' && (Mirror[2] == '\\' || Mirror[2] == '/');
}

TMeta FetchCatalogue(const std::string& Mirror, std::stop_token Stop) {
  if (!IsLocalMirror(Mirror)) {
    TMeta meta = TMetaManager::GetMeta(Mirror, Stop);
    SetDownloadSource(nullptr);
    return meta;
  }
  layout::TLayout found = layout::LoadLayout(Mirror);
  const std::string file = found.PathOf(*found.Find(found.CatalogueUrl));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || in.bad()) throw Error("Cannot read the offline layout's catalogue " + file);
  // Read as the mirror's answer would be: UTF-8, an empty body an empty catalogue.
  TMeta meta = FromJSON(utf8::Decode(bytes.str()));
  SetDownloadSource(std::make_shared<layout::TLayoutSource>(std::move(found)));
  return meta;
}

}  // namespace orva
