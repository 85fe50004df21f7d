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

struct TSha256::TState {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Context{EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free};
};

TSha256::TSha256() : state_(std::make_unique<TState>()) { Reset(); }

TSha256::~TSha256() = default;

void TSha256::Reset() {
  if (!state_->Context || EVP_DigestInit_ex(state_->Context.get(), EVP_sha256(), nullptr) != 1)
    throw Error("SHA-256 is not available");
}

void TSha256::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->Context.get(), bytes.data(), bytes.size()) != 1)
    throw Error("SHA-256 is not available");
}

std::string TSha256::Hex() const {
  // Finishing a copy leaves the running digest as it was.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state_->Context.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
    throw Error("SHA-256 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string FileSha256(const std::string& fileName) {
  namespace sys = os::posix::sys;
  const os::posix::UniqueFd fd(sys::OpenAt(AT_FDCWD, fileName.c_str(), os::posix::ReadFlags()));
  if (!fd) throw Error("Cannot read " + fileName + ": " + os::posix::Reason(errno));
  os::posix::RequireRegularFile(fd.get(), fileName);
  TSha256 digest;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = sys::Read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("Cannot read " + fileName + ": " + os::posix::Reason(errno));
    if (n == 0) return digest.Hex();
    digest.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

bool Sha256Equals(const std::string& hex, const std::string& expected) {
  return hex == ascii::ToLower(TrimText(expected));
}

bool Sha256Matches(const std::string& fileName, const std::string& expected) {
  return Sha256Equals(FileSha256(fileName), expected);
}

}  // namespace orva
