// Joining paths with the Windows separator.

#include "os/files.h"

namespace orva::os {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + '\\' + name;
}

}  // namespace orva::os
