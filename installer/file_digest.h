// SHA-256 digests of downloaded files, for catalogue entries that carry one.
#pragma once

#include <string>

namespace orva {

// The lower-case hex SHA-256 of the file's bytes. Throws orva::Error when the
// file cannot be read.
std::string FileSha256(const std::string& fileName);

// Whether `expected` (hex, either case, surrounding blanks ignored) is the
// SHA-256 of the file.
bool Sha256Matches(const std::string& fileName, const std::string& expected);

}  // namespace orva
