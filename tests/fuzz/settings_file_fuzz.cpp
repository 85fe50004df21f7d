// Settings-file bytes in, together with a write to make and a few keys to look
// at. A write either fails with orva::Error and leaves the file's bytes as they
// were, or succeeds; then the key reads back as written (for values the format
// keeps as they are: no surrounding blanks or quotes) and every other key
// looked at still reads as before.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/error.h"
#include "os/profile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kUnset = "\x01(unset)";

struct Probe {
  std::string section;
  std::string key;
};

// Values that ReadString gives back unchanged: surrounding blanks are trimmed
// and a pair of surrounding quotes is removed when read.
bool KeptAsWritten(std::string_view value) {
  if (value.empty()) return true;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(value.front()) || blank(value.back())) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orva::fuzz::InputSplitter input(data, size);
  const std::string section = input.Short(16);
  const std::string key = input.Short(16);
  const std::string value = input.Short(24);
  std::vector<Probe> probes;
  for (int i = 0; i < 3; ++i) {
    std::string probeSection = input.Short(16);
    probes.push_back({std::move(probeSection), input.Short(16)});
  }
  probes.push_back({section, "ServerName"});
  probes.push_back({"DB Settings", key});
  const std::string_view file = input.Rest();

  const std::string path = (orva::fuzz::ScratchFolder() / "settings.ini").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    ORVA_FUZZ_CHECK(out.good(), "cannot write " + path);
  }

  orva::os::TIniFile ini(path);
  std::vector<std::string> before;
  for (const auto& p : probes) before.push_back(ini.ReadString(p.section, p.key, kUnset));

  bool written = true;
  try {
    ini.WriteString(section, key, value);
  } catch (const orva::Error&) {
    written = false;
  }

  if (!written) {
    ORVA_FUZZ_CHECK(Contents(path) == file, "a failed write changed the file");
  } else if (KeptAsWritten(value)) {
    ORVA_FUZZ_CHECK(ini.ReadString(section, key, kUnset) == value,
                    "[" + section + "] " + key + " does not read back as " + value);
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    const auto& p = probes[i];
    if (written && orva::ascii::EqualsIgnoreCase(p.section, section) &&
        orva::ascii::EqualsIgnoreCase(p.key, key))
      continue;
    ORVA_FUZZ_CHECK(
        ini.ReadString(p.section, p.key, kUnset) == before[i],
        "[" + p.section + "] " + p.key + " changed by writing [" + section + "] " + key);
  }
  ::unlink(path.c_str());
  return 0;
}
