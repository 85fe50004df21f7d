/*
 * Text rules that map a catalogue module to file names. The extension and installed file come from
 * its type and name, and a download's saved name comes from its URL.
 */
#include "installer/module_files.h"

#include <algorithm>

#include "core/ascii.h"
#include "os/files.h"

namespace orva {

// Any byte up to and including 0x20 counts, so tabs and line ends go too: "\t dll \n" gives "dll".
std::string TrimText(const std::string& s) {
  // Characters up to the space count as blanks, as for the catalogue's trims.
  size_t first = 0;
  while (first < s.size() && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  size_t last = s.size();
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

std::string ModuleFileExtension(const TModuleInfo& module) {
  const std::string type = TrimText(ascii::ToLower(module.moduleType));
  if (type == "module" || type == "dll") return ".dll";
  if (type == "exe" || type == "viewer" || type == "installer" || type == "service") return ".exe";
  if (type == "database") return ".fdb";
  return ".unknown";
}

std::string ModuleTypeText(const TModuleInfo& module) {
  return ascii::ToLower(TrimText(module.moduleType));
}

bool IsPlainFileName(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

std::string ModuleFileName(const std::string& root, const TModuleInfo& module) {
  // A non-plain name gives "", so a name such as "../x" never yields a path outside the root.
  if (!IsPlainFileName(module.name)) return {};
  return os::JoinPath(root, module.name + ModuleFileExtension(module));
}

std::string ModuleFileRelative(const TModuleInfo& module) {
  if (!IsPlainFileName(module.name)) return {};
  return module.name + ModuleFileExtension(module);
}

std::string SavedFileNameOf(const std::string& url) {
  std::string s = url;
  if (s.size() >= 2) s.erase(1, 8);
  std::replace(s.begin(), s.end(), '/', '\\');
  const size_t cut = s.find_last_of("\\:");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

bool IsProgramModule(const TModuleInfo& module) {
  // Uses the trimmed, lower-cased type, so " EXE " is a program too.
  const std::string type = ModuleTypeText(module);
  return type == "exe" || type == "service" || type == "viewer" || type == "installer";
}

}  // namespace orva
