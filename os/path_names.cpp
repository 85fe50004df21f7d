// The path-piece functions of files.h, the same on every platform: they work
// on the text alone, with "\", "/" and a drive's ":" all ending a folder part.
#include <string_view>

#include "os/files.h"

namespace orva::os {

namespace {

constexpr std::string_view kDelimiters = "\\/:";
constexpr std::string_view kTempMark = ".orva~";
constexpr size_t kSuffixLength = 6;
// Keeps a temporary name within the 255 bytes a file name may have.
constexpr size_t kMaxNamePart = 200;

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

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

std::string HiddenTempName(const std::string& name, const std::string& suffix) {
  return "." + name.substr(0, kMaxNamePart) + std::string(kTempMark) + suffix;
}

bool IsHiddenTempName(const std::string& name) {
  const size_t tail = kTempMark.size() + kSuffixLength;
  if (name.size() <= tail || name.front() != '.') return false;
  const std::string_view end = std::string_view(name).substr(name.size() - tail);
  if (!end.starts_with(kTempMark)) return false;
  for (const char c : end.substr(kTempMark.size())) {
    if (!IsAlnum(c)) return false;
  }
  return true;
}

}  // namespace orva::os
