// The file version from a file's version resource.

#include <cstdio>
#include <vector>

#include "os/win32/wide_text.h"
#include "os/win32/win32_os.h"

namespace orva::os::win32 {

// Returns the fixed file version as four dotted numbers, the high and low words of the two version
// fields. The result is an empty text for a file without a version resource, after any failed
// call, or for a name Widen rejects.
std::string Win32Os::FileVersion(const std::string& FileName) {
  try {
    const std::wstring file = Widen(FileName);
    DWORD handle = 0;
    const DWORD VerInfoSize = GetFileVersionInfoSizeW(file.c_str(), &handle);
    // A size of zero means there is no version resource or it cannot be read.
    if (VerInfoSize == 0) return {};
    std::vector<unsigned char> PVerInfo(VerInfoSize);
    if (!GetFileVersionInfoW(file.c_str(), 0, VerInfoSize, PVerInfo.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    // A block shorter than VS_FIXEDFILEINFO is refused before any field is read from it.
    if (!VerQueryValueW(PVerInfo.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
      return {};
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(info->dwFileVersionMS),
                  LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                  LOWORD(info->dwFileVersionLS));
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace orva::os::win32
