// Settings files through the system's profile functions, which give the
// semantics TIniFile promises: each write goes to the file at once, other
// sections and keys stay, names match without regard to case.

#include <vector>

#include "core/error.h"
#include "os/win32/wide_text.h"

namespace orva::os {

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const std::wstring section = win32::Widen(Section);
  const std::wstring key = win32::Widen(Key);
  const std::wstring fallback = win32::Widen(Default);
  const std::wstring file = win32::Widen(FFileName);
  // A value that fills the buffer up to its last character may have been cut.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                 static_cast<DWORD>(buffer.size()), file.c_str());
    if (length + 1 < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  const std::wstring section = win32::Widen(Section);
  const std::wstring key = win32::Widen(Key);
  const std::wstring value = win32::Widen(Value);
  const std::wstring file = win32::Widen(FFileName);
  if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str()))
    throw Error("Unable to write to " + FFileName);
}

}  // namespace orva::os
