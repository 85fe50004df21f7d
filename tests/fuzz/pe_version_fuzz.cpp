// PE image bytes in, file version out: "" or four dotted decimal numbers of
// 0 to 65535 each, written without leading zeros. Reading the same bytes from a
// file, piece by piece, must give the same answer. Any read outside the buffer
// is caught by AddressSanitizer.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "os/pe_version.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsVersionNumber(std::string_view part) {
  if (part.empty() || part.size() > 5) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  unsigned value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

bool IsFileVersion(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !IsVersionNumber(text.substr(0, dot))) return false;
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string version = orva::os::PeFileVersion(std::span<const uint8_t>(data, size));
  ORVA_FUZZ_CHECK(version.empty() || IsFileVersion(version), version);

  const std::string path = (orva::fuzz::ScratchFolder() / "image.exe").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ORVA_FUZZ_CHECK(out.good(), "cannot write " + path);
  }
  ORVA_FUZZ_CHECK(
      orva::os::ReadPeFileVersion(path) == version,
      "file reader: " + orva::os::ReadPeFileVersion(path) + " / span reader: " + version);
  ::unlink(path.c_str());
  return 0;
}
