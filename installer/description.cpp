/*
 * Fills the two "%s" of DESCRIPTION_TEMPLATE with RTF-escaped text, copying the template pieces
 * around them in order.
 */
#include "installer/description.h"

namespace orva {

std::string EscapeRtfText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Each backslash or brace gets a backslash before it, so "{a}" becomes "\{a\}".
    if (c == '\\' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::string FormatDescription(std::string_view text, std::string_view suffix) {
  const std::string_view tpl = DESCRIPTION_TEMPLATE;
  const size_t first = tpl.find("%s");
  // Searching from first + 2 finds the next marker rather than the first one again.
  const size_t second = tpl.find("%s", first + 2);
  std::string out;
  out.reserve(tpl.size() + text.size() + suffix.size());
  out.append(tpl.substr(0, first));
  out.append(EscapeRtfText(text));
  out.append(tpl.substr(first + 2, second - first - 2));
  out.append(EscapeRtfText(suffix));
  out.append(tpl.substr(second + 2));
  return out;
}

}  // namespace orva
