/*
 * Reads, writes and names the on-disk index of an offline layout. LoadLayout parses the JSON index
 * into a TLayout: it refuses any entry path that could leave the folder, and any index whose
 * catalogue has no copy among the files. SaveLayout writes the same fields back, leaving out empty
 * ones, so a saved layout loads again unchanged. LayoutPathFor turns a URL into the relative path
 * its copy gets, with every segment reduced to a narrow character set. Find and PathOf then
 * resolve URLs and entries against the loaded folder.
 */
#include "installer/layout/layout_index.h"

#include <cctype>
#include <filesystem>

#include "core/ascii.h"
#include "core/error.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "os/files.h"

namespace orva::layout {

namespace fs = std::filesystem;

namespace {

// An index names every file of the layout in a line or two each: far below
// this even for tens of thousands of files.
constexpr uint64_t kIndexLimit = 64 << 20;

std::string IndexPath(const std::string& folder) {
  return (fs::path(folder) / kIndexName).string();
}

// A member that is missing, or is not a string, reads as empty, so optional fields of the index
// need no special handling when absent.
std::string TextOf(const json::Value& object, const char* name) {
  const json::Value* v = object.Find(name);
  return v != nullptr && v->GetKind() == json::Kind::String ? v->Text() : std::string();
}

// A relative path of plain segments only: nothing that climbs or is absolute.
bool IsContainedPath(const std::string& path) {
  // A leading slash or any backslash refuses the path outright. Iterating an fs::path yields an
  // empty last element for a trailing slash, and that is refused just like "." and ".." segments.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  for (const auto& part : fs::path(path)) {
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

std::string SafeSegment(std::string_view segment) {
  std::string out;
  for (char c : segment) {
    const auto u = static_cast<unsigned char>(c);
    out += std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == '+' || c == '~' || c == '%'
               ? c
               : '_';
  }
  // Only these three results could still mean something to a file system, so they gain a leading
  // underscore: "" becomes "_", "." becomes "_." and ".." becomes "_..".
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

}  // namespace

const TLayoutEntry* TLayout::Find(const std::string& url) const {
  const auto found = Files.find(url);
  return found == Files.end() ? nullptr : &found->second;
}

std::string TLayout::PathOf(const TLayoutEntry& entry) const {
  return (fs::path(Folder) / entry.Path).string();
}

bool IsLayoutFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_regular_file(IndexPath(folder), ec);
}

TLayout LoadLayout(const std::string& folder) {
  const std::string index = IndexPath(folder);
  std::optional<std::string> text;
  try {
    // The read is capped at kIndexLimit, which is 64 MiB. A missing file yields no text rather
    // than an exception, and the next check reports it as "not an offline layout".
    text = os::ReadWholeFileIfPresent(index, kIndexLimit);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read " + index + ": " + e.Reason());
  }
  if (!text)
    throw Error("The folder " + folder + " is not an offline layout (no " + kIndexName + ")");
  json::Value doc;
  try {
    doc = json::Parse(*text);
  } catch (const std::exception& e) {
    throw Error("The layout index " + index + " is damaged: " + e.what());
  }
  if (!doc.IsObject()) throw Error("The layout index " + index + " is damaged");

  TLayout layout;
  layout.Folder = folder;
  layout.Mirror = TextOf(doc, "mirror");
  layout.CatalogueUrl = TextOf(doc, "catalogue");
  layout.SignatureUrl = TextOf(doc, "signature");
  // Entries that are not objects are skipped, but a single entry with an unsafe path fails the
  // whole load. A URL that appears twice keeps its last entry.
  if (const json::Value* files = doc.Find("files");
      files != nullptr && files->GetKind() == json::Kind::Array) {
    for (const json::Value& f : files->Elements()) {
      if (!f.IsObject()) continue;
      TLayoutEntry entry;
      entry.Path = TextOf(f, "path");
      if (!IsContainedPath(entry.Path))
        throw Error("The layout index " + index + " names a file outside the layout: \"" +
                    entry.Path + "\"");
      if (const json::Value* size = f.Find("size"); size != nullptr)
        entry.Size = std::strtoll(size->Text().c_str(), nullptr, 10);
      entry.ETag = TextOf(f, "etag");
      entry.LastModified = TextOf(f, "lastModified");
      entry.Sha256 = TextOf(f, "sha256");
      layout.Files[TextOf(f, "url")] = entry;
    }
  }
  // The catalogue must itself be among the copies. An index that names a catalogue URL with no
  // file entry is refused just like one that names none.
  if (layout.CatalogueUrl.empty() || layout.Find(layout.CatalogueUrl) == nullptr)
    throw Error("The layout index " + index + " names no catalogue");
  return layout;
}

void SaveLayout(const TLayout& layout) {
  json::Value doc = json::Value::Object();
  doc.Add("format", json::Value::Number("1"));
  doc.Add("mirror", json::Value::String(layout.Mirror));
  doc.Add("catalogue", json::Value::String(layout.CatalogueUrl));
  if (!layout.SignatureUrl.empty()) doc.Add("signature", json::Value::String(layout.SignatureUrl));
  json::Value files = json::Value::Array();
  // Files is a std::map, so entries are written sorted by URL and saving an unchanged layout gives
  // the same text. Empty optional fields are left out, and TextOf reads them back as empty.
  for (const auto& [url, entry] : layout.Files) {
    json::Value f = json::Value::Object();
    f.Add("url", json::Value::String(url));
    f.Add("path", json::Value::String(entry.Path));
    f.Add("size", json::Value::Number(std::to_string(entry.Size)));
    if (!entry.ETag.empty()) f.Add("etag", json::Value::String(entry.ETag));
    if (!entry.LastModified.empty()) f.Add("lastModified", json::Value::String(entry.LastModified));
    if (!entry.Sha256.empty()) f.Add("sha256", json::Value::String(entry.Sha256));
    files.Add(std::move(f));
  }
  doc.Add("files", std::move(files));
  // The index is pretty-printed with a trailing newline, and WriteFileReplacing puts it in place
  // with mode 0644.
  const std::string text = json::Write(doc, true) + "\n";

  const std::string index = IndexPath(layout.Folder);
  try {
    os::WriteFileReplacing(index, text, 0644);
  } catch (const os::TFileError& e) {
    throw Error("Cannot write the layout index " + index + ": " + e.Reason());
  }
}

std::string LayoutPathFor(const std::string& url) {
  // Trace with authority "u@Host:81", path "/a//../f" and query "x=1". The part before "@" is
  // dropped, and the last ":" splits host "host" (lower-cased) from port "81", giving
  // "files/host_81". The empty segment is skipped, ".." becomes "_..", and the query joins the
  // last segment, so the result is "files/host_81/a/_../f_x_1".
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) throw Error("Not an address: " + url);
  const size_t authorityStart = scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  std::string port;
  // A ":" that is followed later by "]" lies inside a bracketed IPv6 literal. Only a colon after
  // the closing bracket splits off a port.
  if (const size_t colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  host = ascii::ToLower(host);
  if (host.empty()) throw Error("The address " + url + " names no host");

  std::string path = "files/" + SafeSegment(port.empty() ? host : host + "_" + port);
  // end is the first "?" or "#" after the authority. A query is taken only when "?" comes first,
  // and it stops at any "#", so a fragment never reaches the path.
  size_t end = url.find_first_of("?#", authorityEnd);
  const std::string query = end != std::string::npos && url[end] == '?'
                                ? url.substr(end + 1, url.find('#', end) == std::string::npos
                                                          ? std::string::npos
                                                          : url.find('#', end) - end - 1)
                                : std::string();
  if (end == std::string::npos) end = url.size();
  std::string last;
  // Each segment is appended one step late, so the final one stays in last and can take the query
  // suffix. A path that is empty or made only of slashes ends as "_index".
  for (size_t start = authorityEnd; start < end;) {
    size_t slash = url.find('/', start);
    if (slash == std::string::npos || slash > end) slash = end;
    if (slash > start) {
      if (!last.empty()) path += "/" + last;
      last = SafeSegment(std::string_view(url).substr(start, slash - start));
    }
    start = slash + 1;
  }
  if (last.empty()) last = "_index";
  if (!query.empty()) last += "_" + SafeSegment(query);
  return path + "/" + last;
}

}  // namespace orva::layout
