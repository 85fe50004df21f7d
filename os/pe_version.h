// Reads the fixed file version from the version resource of a PE file
// (Windows executables and libraries, 32- and 64-bit). Portable and
// self-contained: every offset read from the file is checked against the file's
// size before use, so a truncated or hostile file gives "" and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orva::os {

// The file version of the PE image in `image` as "major.minor.release.build",
// or "" when it is no PE image, carries no version resource or is damaged.
std::string PeFileVersion(std::span<const uint8_t> image);

// The same for the file at `fileName` (UTF-8), read piece by piece (only the
// headers and the version resource are read). Missing or unreadable: "".
std::string ReadPeFileVersion(const std::string& fileName);

}  // namespace orva::os
