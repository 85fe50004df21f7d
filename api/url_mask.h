// Masking the credentials of URLs inside a text (a log line, an error message,
// a report entry) before it is shown or stored. URLs are found by their "://",
// and libcurl's own URL parser decides where their user name and password are,
// so every character a URL may carry there (RFC 3986 userinfo: letters, digits,
// "-._~", "!$&'()*+,;=", ":" and percent escapes, and what libcurl accepts
// beyond that) is masked. A URL ends at white space or a control character.
#pragma once

#include <string>
#include <string_view>

namespace orva::api {

// `text` with the user name, password and login options of every URL in it
// replaced by "***" ("http://***@host/x"). Text that is not a URL is unchanged.
// Where the parser rejects a URL that carries an "@", everything from "://"
// to its last "@" is masked: an unreadable URL may still hold a secret.
std::string MaskUrlCredentials(std::string_view text);

}  // namespace orva::api
