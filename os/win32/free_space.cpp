// The free space of a folder's volume, as the calling user may use it (disk
// quotas included).

#include "core/error.h"
#include "os/win32/wide_text.h"
#include "os/win32/win32_os.h"

namespace orva::os::win32 {

uint64_t Win32Os::FreeBytes(const std::string& Folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Widen(Folder).c_str(), &available, nullptr, nullptr))
    throw Error("The free space of " + Folder +
                " cannot be read: " + SystemMessage(GetLastError()));
  return available.QuadPart;
}

}  // namespace orva::os::win32
