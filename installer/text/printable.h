// Catalogue texts on their way to a terminal: a mirror's description may hold
// escape sequences that would move the cursor, rewrite earlier output or
// change the terminal's settings.
#pragma once

#include <string>
#include <string_view>

namespace orva::text {

// `text` without control characters: C0 (U+0000 to U+001F, line breaks and
// tabs included), DEL and C1 (U+0080 to U+009F, UTF-8 encoded). Every other
// byte, invalid UTF-8 included, stays as it is.
std::string WithoutControlCharacters(std::string_view text);

}  // namespace orva::text
