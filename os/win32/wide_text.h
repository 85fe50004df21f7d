// Text crosses the OS interface as UTF-8 and the Win32 API as UTF-16; these
// convert at that boundary, and turn system error codes into readable text.
#pragma once

#include <string>
#include <string_view>

#include "os/win32/windows_api.h"

namespace orva::os::win32 {

// Strict UTF-8 to UTF-16. Throws orva::Error on malformed UTF-8 and on an
// embedded NUL, which the API would silently cut the text at.
std::wstring Widen(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

// The system's message for an error code, without the trailing line break.
std::string SystemMessage(DWORD code);

}  // namespace orva::os::win32
