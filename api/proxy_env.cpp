/*
 * Picks the proxy an address would use from the environment. ProxyFor parses the address with
 * libcurl's URL API and returns nothing when no_proxy or NO_PROXY exempts its host. Otherwise it
 * takes the scheme's own variable and falls back to all_proxy, then ALL_PROXY. An address that
 * does not parse gets no proxy.
 */
#include "api/proxy_env.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "core/ascii.h"

namespace orva::api {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Empty when the part is absent or unreadable; libcurl's copy is freed once it is copied.
std::string Part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// libcurl's rule: "*" exempts every host; otherwise each comma- or
// blank-separated entry exempts that host and its subdomains, a leading dot
// ignored.
bool Exempt(std::string host, const std::string& list) {
  if (list == "*") return true;
  host = ascii::ToLower(host);
  // Brackets and trailing dots are stripped, so "[::1]" matches entry "::1" and "example.com."
  // matches "example.com".
  if (!host.empty() && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of(", \t", start);
    if (end == std::string::npos) end = list.size();
    std::string entry = ascii::ToLower(list.substr(start, end - start));
    // Moves past the separator; consecutive separators give empty entries, which are skipped
    // below.
    start = end + 1;
    while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == '.') entry.pop_back();
    if (entry.empty()) continue;
    if (host == entry) return true;
    // A suffix counts only at a label boundary: entry "example.com" exempts "dl.example.com" but
    // not "badexample.com".
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ProxyFor(const std::string& Url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, Url.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const std::string scheme = ascii::ToLower(Part(url.get(), CURLUPART_SCHEME));
  const std::string host = Part(url.get(), CURLUPART_HOST);
  std::string exempt = Env("no_proxy");
  if (exempt.empty()) exempt = Env("NO_PROXY");
  if (!exempt.empty() && Exempt(host, exempt)) return std::nullopt;
  std::string proxy;
  if (scheme == "http") {
    proxy = Env("http_proxy");  // never HTTP_PROXY, as libcurl
  } else if (scheme == "https") {
    proxy = Env("https_proxy");
    if (proxy.empty()) proxy = Env("HTTPS_PROXY");
  }
  // The fallback for http and https, and the only source for any other scheme.
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  if (proxy.empty()) return std::nullopt;
  return proxy;
}

}  // namespace orva::api
