/*
 * Computes SHA-256 digests with OpenSSL's EVP interface and renders them as lower-case hex.
 * TSha256Stream keeps one digest context behind a private state struct: Reset starts it, Update
 * feeds bytes, and Finish ends it and starts it again. DescriptorSha256 feeds that stream from a
 * descriptor in fixed-size reads, and FileSha256 opens a path and checks that it is a regular file
 * before doing so. Sha256Equals compares a computed digest with a catalogue value after trimming
 * that value and lowering its case.
 */
#include "installer/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <vector>

#include "core/ascii.h"
#include "core/error.h"
#include "installer/module_files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"
#include "os/posix/whole_file.h"

namespace orva {

struct TSha256Stream::TState {
  // EVP_MD_CTX_new can return null; Reset checks for that, so construction throws rather than
  // leaving a stream without a context.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

TSha256Stream::TSha256Stream() : state_(std::make_unique<TState>()) { Reset(); }

TSha256Stream::~TSha256Stream() = default;

void TSha256Stream::Reset() {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
    throw Error("SHA-256 is not available");
}

void TSha256Stream::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) throw Error("SHA-256 is not available");
}

std::string TSha256Stream::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1)
    throw Error("SHA-256 is not available");
  // The stream can then take the next file's bytes without another Reset.
  Reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // For SHA-256, length is 32, so the result has 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high nibble first: byte 0xA3 gives "a", then "3".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string DescriptorSha256(int fd, const std::string& name) {
  TSha256Stream digest;
  // One 65536-byte buffer is reused for every read.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = os::posix::sys::Read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("Cannot read " + name + ": " + os::posix::Reason(errno));
    // A read of zero means end of input, so an empty input yields the digest of no bytes.
    if (n == 0) return digest.Finish();
    digest.Update(buffer.data(), static_cast<size_t>(n));
  }
}

std::string FileSha256(const std::string& fileName) {
  const os::posix::UniqueFd fd(
      os::posix::sys::OpenAt(AT_FDCWD, fileName.c_str(), os::posix::ReadFlags()));
  if (!fd) throw Error("Cannot read " + fileName + ": " + os::posix::Reason(errno));
  os::posix::RequireRegularFile(fd.get(), fileName);
  return DescriptorSha256(fd.get(), fileName);
}

bool Sha256Equals(const std::string& hex, const std::string& expected) {
  // Only `expected` is normalised; `hex` is compared exactly as given.
  return hex == ascii::ToLower(TrimText(expected));
}

bool Sha256Matches(const std::string& fileName, const std::string& expected) {
  return Sha256Equals(FileSha256(fileName), expected);
}

}  // namespace orva
