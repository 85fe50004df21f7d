// SHA-256 digests of module files, for catalogue entries that carry one and
// for the record of installed modules. A download or an unpacked entry is
// hashed as its bytes pass (a TSha256Stream fed by whatever writes the
// file), so no file is read a second time to check it; FileSha256 reads a
// file that is already on disk, such as a layout's kept copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Forgets everything passed so far, for a file that starts over.
  void Reset();
  // The lower-case hex digest of everything passed; the stream starts anew.
  std::string Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// The lower-case hex SHA-256 of the bytes read from `fd` to its end; `name`
// is for messages. Throws orva::Error naming it when a read fails.
std::string DescriptorSha256(int fd, const std::string& name);

// The lower-case hex SHA-256 of the file's bytes. The file is opened without
// blocking and must be a regular file. Throws orva::Error naming it when it
// cannot be read.
std::string FileSha256(const std::string& fileName);

// Whether `expected` (hex, either case, surrounding blanks ignored) is `hex`.
bool Sha256Equals(const std::string& hex, const std::string& expected);

// Whether `expected` is the SHA-256 of the file.
bool Sha256Matches(const std::string& fileName, const std::string& expected);

}  // namespace orva
