// An offline layout: a folder holding a mirror's catalogue, exactly as the
// mirror served it, and copies of the module files it names, so that a
// machine without access to the mirror can install from it. Files are kept
// under "files/<host>/<path of the URL>"; the index "layout.json" maps each
// URL to its copy, with what the mirror said about it (size, ETag,
// Last-Modified, and the catalogue's SHA-256 when it gives one).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orva::layout {

inline constexpr const char* kIndexName = "layout.json";

struct TLayoutEntry {
  std::string Path;  // relative to the folder, "/" separated
  int64_t Size = 0;
  std::string ETag;
  std::string LastModified;
  std::string Sha256;  // from the catalogue; empty when it gives none
};

struct TLayout {
  std::string Folder;
  std::string Mirror;                         // base URL the layout was pulled from
  std::string CatalogueUrl;                   // the catalogue's own URL
  std::string SignatureUrl;                   // "<catalogue>.minisig" when the mirror has one
  std::map<std::string, TLayoutEntry> Files;  // by URL; catalogue and signature included

  // The entry for `url`; nullptr when the layout holds no copy.
  const TLayoutEntry* Find(const std::string& url) const;
  // The absolute path of an entry's copy.
  std::string PathOf(const TLayoutEntry& entry) const;
};

// Whether `folder` holds a layout index.
bool IsLayoutFolder(const std::string& folder);

// Reads the index of `folder`. Throws orva::Error naming the folder when
// there is none or it cannot be read, and refuses entries whose path would
// lead outside the folder.
TLayout LoadLayout(const std::string& folder);

// Writes the index atomically (temporary name, flush, rename).
void SaveLayout(const TLayout& layout);

// Where a URL's copy goes: "files/<host>[_<port>]/<path>", each segment kept
// to characters every file system accepts; "." and ".." segments, an empty
// path and a query are made harmless. Different URLs may meet on one path:
// the index is what maps them. Throws orva::Error for a URL without a host.
std::string LayoutPathFor(const std::string& url);

}  // namespace orva::layout
