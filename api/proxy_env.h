// Which proxy a request goes through. The client sets no proxy of its own:
// libcurl takes it from the environment, and this repeats libcurl's choice
// so that a message about a failed transfer can name the proxy as the
// proxy ("http_proxy" for http, "https_proxy" or "HTTPS_PROXY" for https,
// else "all_proxy" or "ALL_PROXY"; none for a host "no_proxy" or "NO_PROXY"
// lists). Reads the environment only; any thread.
#pragma once

#include <optional>
#include <string>

namespace orva::api {

// The proxy a request to `Url` would use, as the environment gives it; none
// when it goes direct or `Url` cannot be read.
std::optional<std::string> ProxyFor(const std::string& Url);

}  // namespace orva::api
