#include "api/url_mask.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace orva::api {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartDeleter {
  void operator()(char* part) const { curl_free(part); }
};
using PartPtr = std::unique_ptr<char, PartDeleter>;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool EndsUrl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

// The raw (still percent-encoded) part, or nothing when the URL has none.
std::optional<std::string> Part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const PartPtr owned(raw);
  return std::string(raw);
}

// The length of the userinfo that starts at the beginning of `rest` (the URL
// after its "://"), up to but not including its "@"; 0 when there is none.
size_t UserInfoLength(const std::string& url, std::string_view rest) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return rest.rfind('@') == std::string_view::npos ? 0 : rest.rfind('@');
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    const size_t at = rest.rfind('@');
    return at == std::string_view::npos ? 0 : at;
  }
  const auto user = Part(parsed.get(), CURLUPART_USER);
  const auto password = Part(parsed.get(), CURLUPART_PASSWORD);
  const auto options = Part(parsed.get(), CURLUPART_OPTIONS);
  if (!user && !password && !options) return 0;
  size_t length = user ? user->size() : 0;
  if (password) length += 1 + password->size();
  if (options) length += 1 + options->size();
  if (length < rest.size() && rest[length] == '@') return length;
  // The parser's parts do not spell the text as written: mask to the last "@"
  // of the authority rather than guess.
  const size_t at = rest.rfind('@');
  return at == std::string_view::npos ? 0 : at;
}

}  // namespace

std::string MaskUrlCredentials(std::string_view text) {
  std::string out;
  size_t done = 0;  // text[0, done) is in `out`
  for (size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", mark + 3)) {
    if (mark < done) continue;
    size_t start = mark;
    while (start > done && IsSchemeChar(text[start - 1])) --start;
    size_t end = mark + 3;
    while (end < text.size() && !EndsUrl(text[end])) ++end;
    const std::string_view rest = text.substr(mark + 3, end - mark - 3);
    if (rest.find('@') == std::string_view::npos) continue;
    const size_t length = UserInfoLength(std::string(text.substr(start, end - start)), rest);
    if (length == 0 && (rest.empty() || rest[0] != '@')) continue;
    out.append(text.substr(done, mark + 3 - done));
    out += "***";
    done = mark + 3 + length;
    mark = done;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace orva::api
