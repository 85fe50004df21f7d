/*
 * Checks archive entry names, first with cheap whole-string tests and then by splitting them to
 * catch ".." components. SplitEntryName does the splitting for both the check and the caller.
 */
#include "installer/archive/entry_name.h"

namespace orva::archive {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::string> EntryNameProblem(const std::string& name) {
  if (name.empty()) return "Path is empty";
  if (IsSeparator(name[0])) return "Path is absolute";  // also "\\server\share", "\\?\", "\\.\"
  // Any colon is refused, not only a drive prefix, so "a:b" fails too.
  if (name.find(':') != std::string::npos) return "Path contains a drive letter";
  if (name.find('\0') != std::string::npos) return "Path contains a NUL character";
  const TEntryPath path = SplitEntryName(name);
  for (const auto& component : path.Components) {
    if (component == "..") return "Path contains '..'";
  }
  // Names such as "." or "./." split to nothing and are not folders, so they are refused. "./"
  // ends in a separator and passes as the root folder.
  if (path.Components.empty() && !path.IsDirectory) return "Path is empty";
  return std::nullopt;
}

TEntryPath SplitEntryName(const std::string& name) {
  TEntryPath path;
  path.IsDirectory = !name.empty() && IsSeparator(name.back());
  std::string current;
  auto flush = [&] {
    // Empty components from doubled separators, and "." components, are skipped, so "a//./b" gives
    // {"a","b"}.
    if (!current.empty() && current != ".") path.Components.push_back(current);
    current.clear();
  };
  for (char c : name) {
    if (IsSeparator(c))
      flush();
    else
      current += c;
  }
  flush();
  return path;
}

}  // namespace orva::archive
