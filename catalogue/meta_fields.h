// The JSON form of TModuleInfo as a table, shared by the catalogue reader and
// writer so that both see the same names in the same order. Internal to the
// catalogue library.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/module_info.h"
#include "json/json_value.h"

namespace orva::meta_fields {

enum class FieldKind { Text, Flag, TextList };

struct Field {
  std::string_view name;
  FieldKind kind;
  std::string TModuleInfo::*text = nullptr;
  bool TModuleInfo::*flag = nullptr;
  std::vector<std::string> TModuleInfo::*list = nullptr;
};

constexpr Field TextField(std::string_view n, std::string TModuleInfo::*m) {
  return Field{n, FieldKind::Text, m, nullptr, nullptr};
}
constexpr Field FlagField(std::string_view n, bool TModuleInfo::*m) {
  return Field{n, FieldKind::Flag, nullptr, m, nullptr};
}
constexpr Field ListField(std::string_view n, std::vector<std::string> TModuleInfo::*m) {
  return Field{n, FieldKind::TextList, nullptr, nullptr, m};
}

// The 18 members in declaration order, then the optional "sha256", which the
// writer emits only when it is not empty.
inline constexpr std::array<Field, 19> kFields = {
    TextField("name", &TModuleInfo::name),
    TextField("description", &TModuleInfo::description),
    TextField("url", &TModuleInfo::url),
    TextField("version", &TModuleInfo::version),
    TextField("minServiceCompability", &TModuleInfo::minServiceCompability),
    FlagField("isMain", &TModuleInfo::isMain),
    FlagField("required", &TModuleInfo::required),
    TextField("moduleType", &TModuleInfo::moduleType),
    FlagField("autorun", &TModuleInfo::autorun),
    TextField("runparams", &TModuleInfo::runparams),
    FlagField("overwrite", &TModuleInfo::overwrite),
    FlagField("autoremove", &TModuleInfo::autoremove),
    TextField("checkWinService", &TModuleInfo::checkWinService),
    FlagField("hidden", &TModuleInfo::hidden),
    TextField("winservicename", &TModuleInfo::winservicename),
    TextField("serviceinstallcmd", &TModuleInfo::serviceinstallcmd),
    TextField("serviceuninstallcmd", &TModuleInfo::serviceuninstallcmd),
    ListField("dependencyServices", &TModuleInfo::dependencyServices),
    TextField("sha256", &TModuleInfo::sha256),
};
inline constexpr std::size_t kOptionalSha256 = 18;

// TMeta's members, in declaration order.
enum MetaMember { kDataBase, kInstaller, kServices, kViewers, kModules, kMetaMemberCount };
inline constexpr std::array<std::string_view, kMetaMemberCount> kMetaNames = {
    "emptyDB", "installer", "services", "viewers", "modules"};

// Fields by name length, for FindField: at most three names share a length.
struct LengthBucket {
  std::array<signed char, 3> index;  // -1: unused
};
inline constexpr std::size_t kMaxNameLength = 21;
inline constexpr auto kByLength = [] {
  std::array<LengthBucket, kMaxNameLength + 1> table{};
  for (LengthBucket& b : table) b.index = {-1, -1, -1};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    LengthBucket& b = table[kFields[i].name.size()];
    std::size_t slot = 0;
    while (slot < b.index.size() && b.index[slot] >= 0) ++slot;
    if (slot == b.index.size()) throw "more names of one length than a bucket holds";
    b.index[slot] = static_cast<signed char>(i);
  }
  return table;
}();

// Index into kFields of the field a member name selects (letter case aside), or -1.
// Catalogues almost always spell names exactly, so that is tried first.
inline int FindField(std::string_view name) {
  if (name.size() > kMaxNameLength) return -1;
  const LengthBucket& bucket = kByLength[name.size()];
  for (const signed char i : bucket.index) {
    if (i >= 0 && kFields[static_cast<std::size_t>(i)].name == name) return i;
  }
  for (const signed char i : bucket.index) {
    if (i >= 0 && json::NamesEqual(kFields[static_cast<std::size_t>(i)].name, name)) return i;
  }
  return -1;
}

inline int FindMetaMember(std::string_view name) {
  for (std::size_t i = 0; i < kMetaNames.size(); ++i) {
    if (json::NamesEqual(kMetaNames[i], name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace orva::meta_fields
