// Building a mirror's catalogue from a folder of module files, for mirror
// maintainers. Every file under the folder (except the catalogue folder
// "download/orvadll" and hidden files) becomes one catalogue entry named after
// the file without its extension:
//
// - `url`: the base address followed by the file's path under the folder,
//   each path segment percent-encoded;
// - `sha256`: computed from the file;
// - `version`: the PE version resource of the file, or for a zip archive that
//   of the module's main program inside it ("<name><extension>" at the top of
//   the archive, the file the installer checks), empty when there is none;
// - every other member from the template entry of the same `name` (in
//   whichever list it stands), or for a file the template does not name: an
//   entry of "modules" typed by its extension (".dll" "dll", ".exe" "exe",
//   ".fdb" "database", a zip by the program inside it).
//
// What an installer would refuse is refused here, before anything is written:
// an archive the installer would not unpack, a name no file can carry, a
// plain file the installer would save under another name than the one it
// checks, two files for one module, a template entry without a file.
#pragma once

#include <string>
#include <vector>

#include "catalogue/module_info.h"

namespace orva {

struct TMirrorBuildEntry {
  std::string List;  // "emptyDB", "installer", "services", "viewers" or "modules"
  std::string File;  // path under the folder, "/"-separated
  TModuleInfo Module;
};

struct TMirrorBuild {
  TMeta Meta;
  std::vector<TMirrorBuildEntry> Entries;  // in the catalogue's order
  std::string CatalogueFile;               // <folder>/download/orvadll/meta.json
};

// Builds the catalogue; `templateFile` may be empty. Throws orva::Error naming
// the file and the reason for the first problem found.
TMirrorBuild BuildMirrorCatalogue(const std::string& folder, const std::string& baseUrl,
                                  const std::string& templateFile);

// Writes the catalogue (indented JSON) to build.CatalogueFile, replacing it
// whole (written beside, flushed, renamed); its folders are created.
void WriteMirrorCatalogue(const TMirrorBuild& build);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string PercentEncode(const std::string& segment);

}  // namespace orva
