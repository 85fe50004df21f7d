// Response bodies are read as UTF-8 whatever character set the server
// declares. Ill-formed sequences become U+FFFD, so the result is always valid
// UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace orva::api {

std::string DecodeUtf8(std::string_view Bytes);

}  // namespace orva::api
