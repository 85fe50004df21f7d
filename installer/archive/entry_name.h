// Checking the names of archive entries before anything is unpacked. A name is
// split into components with "/" and "\" both as separators; "." and empty
// components are dropped. Names that could land outside the install root are
// refused: absolute paths, UNC and device prefixes, drive letters (any ":"),
// ".." components and empty names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orva::archive {

struct TEntryPath {
  std::vector<std::string> Components;  // relative to the install root
  bool IsDirectory = false;             // the name ends with a separator
};

// The reason `name` is refused ("Path is absolute", ...), or nothing.
std::optional<std::string> EntryNameProblem(const std::string& name);

// The components of an accepted name (call EntryNameProblem first).
TEntryPath SplitEntryName(const std::string& name);

}  // namespace orva::archive
