// Text in, text with URL credentials masked out. Two properties: masking is
// idempotent on any input, and a URL built from fuzzed user name and password
// embedded in fuzzed text never shows its credentials afterwards. User name
// and password may hold anything but white space, control characters and
// "/", "?" and "#", which end a URL's authority (a credential holding them
// must percent-encode them; unencoded, they make the rest a path or query).
#include <cstdint>
#include <string>
#include <string_view>

#include "api/url_mask.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool EndsUrl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

bool FitsInUserInfo(std::string_view text) {
  for (const char c : text)
    if (EndsUrl(c) || c == '/' || c == '?' || c == '#') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string whole(reinterpret_cast<const char*>(data), size);
  const std::string once = orva::api::MaskUrlCredentials(whole);
  ORVA_FUZZ_CHECK(orva::api::MaskUrlCredentials(once) == once, whole);
  if (whole.find('@') == std::string::npos) ORVA_FUZZ_CHECK(once == whole, whole);

  orva::fuzz::InputSplitter input(data, size);
  const std::string prefix = input.Short(16);
  const std::string user = input.Short(24);
  const std::string password = input.Short(24);
  const std::string suffix(input.Rest());
  const std::string host = "@host.example";
  // "*" is left out so that the mask itself cannot spell the credentials.
  if (!FitsInUserInfo(user) || !FitsInUserInfo(password) ||
      prefix.find(host) != std::string::npos || suffix.find(host) != std::string::npos ||
      (user + password).find('*') != std::string::npos)
    return 0;
  const std::string text = prefix + "https://" + user + ":" + password + host + "/p" + suffix;
  const std::string masked = orva::api::MaskUrlCredentials(text);
  ORVA_FUZZ_CHECK(masked.find(user + ":" + password + host) == std::string::npos,
                  text + "\n" + masked);
  return 0;
}
