// SHA-256 digests of downloaded files, for catalogue entries that carry one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace orva {

// A SHA-256 computed over bytes as they pass (while they are written), so a
// file's digest never needs the file read back. One per thread.
class TSha256Stream {
 public:
  TSha256Stream();  // throws orva::Error when SHA-256 is not available
  ~TSha256Stream();
  TSha256Stream(const TSha256Stream&) = delete;
  TSha256Stream& operator=(const TSha256Stream&) = delete;

  void Update(const void* data, size_t size);
  // The lower-case hex digest of everything passed; the stream starts anew.
  std::string Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// The lower-case hex SHA-256 of the file's bytes. Throws orva::Error when the
// file cannot be read.
std::string FileSha256(const std::string& fileName);

// Whether `expected` (hex, either case, surrounding blanks ignored) is the
// SHA-256 of the file.
bool Sha256Matches(const std::string& fileName, const std::string& expected);

}  // namespace orva
