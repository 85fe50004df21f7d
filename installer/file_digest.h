// SHA-256 digests of module files, for catalogue entries that carry one. A
// download is hashed as its bytes arrive (TSha256 fed by the file it is
// written to), so no file is read a second time to check it; FileSha256
// reads a file that is already on disk, such as a layout's kept copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orva {

// A running SHA-256; one thread at a time.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::string_view bytes);
  // Forgets everything fed so far.
  void Reset();
  // The lower-case hex digest of the bytes fed since the last Reset; the
  // digest goes on from there when more bytes follow.
  std::string Hex() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// The lower-case hex SHA-256 of the file's bytes. The file is opened without
// blocking and must be a regular file. Throws orva::Error naming it when it
// cannot be read.
std::string FileSha256(const std::string& fileName);

// Whether `expected` (hex, either case, surrounding blanks ignored) is `hex`.
bool Sha256Equals(const std::string& hex, const std::string& expected);

// Whether `expected` is the SHA-256 of the file.
bool Sha256Matches(const std::string& fileName, const std::string& expected);

}  // namespace orva
