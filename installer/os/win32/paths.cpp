// Path pieces with "\" and "/" both counting as separators, and ":" after a
// drive letter ending the folder part too.

#include <string_view>

#include "installer/os/files.h"

namespace orva::os {
namespace {

constexpr std::string_view kFolderEnd = "\\/:";

}  // namespace

std::string ExtractFileName(const std::string& path) {
  const size_t end = path.find_last_of(kFolderEnd);
  return end == std::string::npos ? path : path.substr(end + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const size_t dot = path.find_last_of(".\\/:");
  return dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : std::string();
}

std::string ExtractFilePath(const std::string& path) {
  const size_t end = path.find_last_of(kFolderEnd);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + '\\' + name;
}

}  // namespace orva::os
