/*
 * Rewrites a served catalogue for publishing from an offline layout. The text is decoded and
 * parsed, then walked recursively; each string member named "url" whose address the layout's index
 * holds becomes the copy's address under the new base. The result is written back as indented
 * JSON.
 */
#include "installer/layout/layout_rebase.h"

#include "core/error.h"
#include "core/utf8.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "os/files.h"

namespace orva::layout {

namespace {

// Arrays and objects are rebuilt member by member and scalars come back unchanged. A "url" member
// that is not a string, or whose address the layout has no copy of, is recursed into like any
// other member.
json::Value Rebased(const json::Value& value, const TLayout& layout, const std::string& base) {
  switch (value.GetKind()) {
    case json::Kind::Array: {
      json::Value out = json::Value::Array();
      for (const json::Value& element : value.Elements()) out.Add(Rebased(element, layout, base));
      return out;
    }
    case json::Kind::Object: {
      json::Value out = json::Value::Object();
      for (const json::Member& member : value.Members()) {
        const TLayoutEntry* entry =
            member.value.GetKind() == json::Kind::String && json::NamesEqual(member.name, "url")
                ? layout.Find(member.value.Text())
                : nullptr;
        out.Add(member.name, entry != nullptr ? json::Value::String(base + "/" + entry->Path)
                                              : Rebased(member.value, layout, base));
      }
      return out;
    }
    default:
      return value;
  }
}

}  // namespace

std::string RebasedCatalogue(const TLayout& Layout, const std::string& Catalogue,
                             const std::string& BaseUrl) {
  std::string base = BaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return json::Write(Rebased(json::Parse(utf8::Decode(Catalogue)), Layout, base), true) + "\n";
}

void WriteRebasedCatalogue(const TLayout& Layout, const std::string& Catalogue,
                           const std::string& BaseUrl) {
  const std::string text = RebasedCatalogue(Layout, Catalogue, BaseUrl);
  const std::string folder = os::JoinPath(Layout.Folder, "download/orvadll");
  os::ForceDirectories(folder);
  os::WriteFileReplacing(os::JoinPath(folder, "meta.json"), text);
}

}  // namespace orva::layout
