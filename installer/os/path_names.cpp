// The path-piece functions of files.h, the same on every platform: they work
// on the text alone, with "\", "/" and a drive's ":" all ending a folder part.
#include <string_view>

#include "installer/os/files.h"

namespace orva::os {

namespace {

constexpr std::string_view kDelimiters = "\\/:";

}  // namespace

std::string ExtractFileName(const std::string& path) {
  const size_t at = path.find_last_of(kDelimiters);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const size_t at = path.find_last_of(".\\/:");
  if (at == std::string::npos || path[at] != '.') return "";
  return path.substr(at);
}

std::string ExtractFilePath(const std::string& path) {
  const size_t at = path.find_last_of(kDelimiters);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace orva::os
