/*
 * Checks the PE file version reader in two ways: through SystemOs().FileVersion on the fixture
 * files in kFileVersionCases, and through PeFileVersion on images loaded from those fixtures and
 * then cut short or overwritten. Load and Find locate kSignature inside an image, so the
 * truncation and damage loops can aim at the version data. VersionOfCopy hands each test image to
 * PeFileVersion. A cut or damaged image must give an empty string, or, for the hostile bytes, a
 * version of four dot-separated numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <vector>

#include "os/os_layer.h"
#include "os/pe_version.h"
#include "tests/os/file_version_cases.h"

namespace orva::os {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Joins a fixture name onto the folder given by the ORVA_PE_FIXTURE_DIR macro.
fs::path Fixture(const std::string& name) { return fs::path(ORVA_PE_FIXTURE_DIR) / name; }

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, which the
// signature assertions then catch.
Bytes Load(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Offset of the first match of pattern in data, or std::string::npos if there is none; an empty
// pattern matches at 0.
size_t Find(const Bytes& data, const Bytes& pattern) {
  const auto it = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
  return it == data.end() ? std::string::npos : static_cast<size_t>(it - data.begin());
}

const Bytes kSignature = {0xBD, 0x04, 0xEF, 0xFE};

// Reads from an allocation of exactly the image's size, so that the sanitizer
// catches any read past its end.
std::string VersionOfCopy(const Bytes& image, size_t length) {
  // length must not exceed image.size(); the copy holds only the first length bytes.
  Bytes exact(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
  return PeFileVersion(exact);
}

class FileVersionCases : public ::testing::TestWithParam<test::FileVersionCase> {};

TEST_P(FileVersionCases, ReadsTheFixedFileVersion) {
  const auto& c = GetParam();
  ASSERT_TRUE(fs::exists(Fixture(c.file))) << Fixture(c.file);
  EXPECT_EQ(SystemOs().FileVersion(Fixture(c.file).string()), c.expected);
}

// Test names may only hold letters, digits and underscores, so every other character becomes '_',
// e.g. "version_10_0_19041_1.exe" gives "version_10_0_19041_1_exe".
INSTANTIATE_TEST_SUITE_P(Fixtures, FileVersionCases, ::testing::ValuesIn(test::kFileVersionCases),
                         [](const auto& testInfo) {
                           std::string name = testInfo.param.file;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

// A missing file, a folder and an empty path all give "" rather than an error.
TEST(FileVersion, MissingFileAndFolderGiveEmpty) {
  EXPECT_EQ(SystemOs().FileVersion(Fixture("no_such_file.exe").string()), "");
  EXPECT_EQ(SystemOs().FileVersion(ORVA_PE_FIXTURE_DIR), "");
  EXPECT_EQ(SystemOs().FileVersion(""), "");
}

// Every prefix of real images: empty until the fixed file information is
// complete, and never a read outside the prefix.
TEST(FileVersion, EveryTruncationIsEmptyOrComplete) {
  for (const auto& [file, expected] : {std::pair{"version_10_0_19041_1.exe", "10.0.19041.1"},
                                       std::pair{"version_3_1_5_0_x86.exe", "3.1.5.0"}}) {
    const Bytes image = Load(file);
    const size_t signature = Find(image, kSignature);
    ASSERT_NE(signature, std::string::npos) << file;
    const size_t versionEnd = signature + 16;  // signature, struct version, MS, LS
    // Lengths run from 0 to size - 1; the full image is checked after the loop. For a signature at
    // offset 1000, versionEnd is 1016, so every length from 0 to 1015 must give "".
    for (size_t length = 0; length < image.size(); ++length) {
      const std::string version = VersionOfCopy(image, length);
      if (length < versionEnd) {
        ASSERT_EQ(version, "") << file << " cut to " << length << " bytes";
      } else {
        // Past versionEnd, a cut may still fail in later checks, so empty is allowed, but a wrong
        // version is not.
        ASSERT_TRUE(version.empty() || version == expected)
            << file << " cut to " << length << " bytes gave " << version;
      }
    }
    EXPECT_EQ(VersionOfCopy(image, image.size()), expected);
  }
}

// what labels the failure message; apply overwrites a copy of the image in place.
struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
};

// The 32-bit value at 0x3C, in host byte order, which the damages below use as the position of the
// PE signature.
uint32_t PeOffset(const Bytes& b) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + 0x3C, 4);
  return v;
}

// A write that would not fit is skipped, leaving the image unchanged rather than going out of
// range.
void Put32(Bytes& b, size_t at, uint32_t v) {
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}

TEST(FileVersion, DamagedStructuresGiveEmpty) {
  const Bytes original = Load("version_10_0_19041_1.exe");
  ASSERT_EQ(PeFileVersion(original), "10.0.19041.1");
  const size_t signature = Find(original, kSignature);
  // The key as two-byte characters, low byte first, so it can be found in the raw image.
  const Bytes key = {'V', 0, 'S', 0, '_', 0, 'V', 0, 'E', 0, 'R', 0};
  const size_t keyAt = Find(original, key);
  ASSERT_NE(signature, std::string::npos);
  ASSERT_NE(keyAt, std::string::npos);

  // The offsets before keyAt are the two 16-bit fields ahead of the key: keyAt - 6 is labelled the
  // block length and keyAt - 4 the value length. The header offsets assume the 64-bit image loaded
  // above.
  const std::vector<Damage> damages = {
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
      {"PE offset past the end", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"PE offset at the last bytes",
       [](Bytes& b) { Put32(b, 0x3C, static_cast<uint32_t>(b.size() - 2)); }},
      {"no PE signature", [](Bytes& b) { b[PeOffset(b)] = 'Q'; }},
      {"unknown optional header", [](Bytes& b) { b[PeOffset(b) + 24] = 0x07; }},
      {"huge section count", [](Bytes& b) { b[PeOffset(b) + 6] = b[PeOffset(b) + 7] = 0xFF; }},
      {"optional header size past the end",
       [](Bytes& b) { b[PeOffset(b) + 20] = b[PeOffset(b) + 21] = 0xFF; }},
      {"resource directory past the image",
       [](Bytes& b) { Put32(b, PeOffset(b) + 24 + 112 + 16, 0x7FFFFFF0u); }},
      {"resource size huge", [](Bytes& b) { Put32(b, PeOffset(b) + 24 + 112 + 20, 0xFFFFFFFFu); }},
      {"no data directories", [](Bytes& b) { Put32(b, PeOffset(b) + 24 + 108, 0); }},
      {"wrong key", [keyAt](Bytes& b) { b[keyAt] = 'W'; }},
      {"wrong fixed-info signature", [signature](Bytes& b) { b[signature] = 0; }},
      {"value length too short", [keyAt](Bytes& b) { b[keyAt - 4] = 10, b[keyAt - 3] = 0; }},
      {"block length past its data", [keyAt](Bytes& b) { b[keyAt - 6] = b[keyAt - 5] = 0xFF; }},
  };
  // Each damage starts from a fresh copy of the original, so the damages never add up.
  for (const auto& d : damages) {
    Bytes damaged = original;
    d.apply(damaged);
    EXPECT_EQ(VersionOfCopy(damaged, damaged.size()), "") << d.what;
  }
}

// Hostile values written over every byte of the headers and the version
// resource: the reader gives "" or a well-formed version, and never reads
// outside the image (checked by the sanitizers).
TEST(FileVersion, HostileBytesNeverEscapeTheImage) {
  const std::regex wellFormed(R"(\d+\.\d+\.\d+\.\d+)");
  for (const char* file : {"version_10_0_19041_1.exe", "version_3_1_5_0_x86.exe"}) {
    const Bytes original = Load(file);
    const size_t signature = Find(original, kSignature);
    ASSERT_NE(signature, std::string::npos);
    // Covers the first 1 KiB for the headers and, for the version data, 512 bytes before the
    // signature to 64 after it: a signature at 3000 gives 2488 to 3063. Where the two ranges
    // overlap, offsets are simply tried twice.
    const size_t headersEnd = std::min<size_t>(original.size(), 1024);
    const size_t resourceStart = signature > 512 ? signature - 512 : 0;
    const size_t resourceEnd = std::min(original.size(), signature + 64);
    std::vector<size_t> offsets;
    for (size_t i = 0; i < headersEnd; ++i) offsets.push_back(i);
    for (size_t i = resourceStart; i < resourceEnd; ++i) offsets.push_back(i);
    for (const size_t at : offsets) {
      // Zero, the largest positive signed byte, the smallest negative one and all bits set.
      for (const uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
        Bytes damaged = original;
        damaged[at] = value;
        const std::string version = VersionOfCopy(damaged, damaged.size());
        ASSERT_TRUE(version.empty() || std::regex_match(version, wellFormed))
            << file << " byte " << at << " = " << int{value} << " gave " << version;
      }
    }
  }
}

}  // namespace
}  // namespace orva::os
