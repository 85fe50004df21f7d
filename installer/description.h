// The rich-text (RTF) paragraph used for every description cell of the
// progress table and every entry of the run's error list: a main text in the
// normal font followed by a bold orange suffix.
#pragma once

#include <string>
#include <string_view>

namespace orva {

// The template, 260 characters; its two "%s" receive the main text and the
// suffix, each escaped (EscapeRtfText) so that it reads back as written.
inline constexpr std::string_view DESCRIPTION_TEMPLATE =
    "{\\rtf1\\ansi\\ansicpg1254\\deff0\\deflang1055{\\fonttbl{\\f0\\fnil\\fcharset162 "
    "Tahoma;}{\\f1\\fnil\\fcharset0 Tahoma;}}{\\colortbl "
    ";\\red247\\green150\\blue70;}{\\*\\generator Msftedit "
    "5.41.21.2510;}\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1\\f0\\fs16 %s \\cf1\\b "
    "%s\\lang1033\\f1\\par}";

// `text` with RTF's specials (backslash and braces) escaped, so that an error
// message such as "..\escape-bs.txt" or "\\server\share" is shown as written
// instead of being read as control words or groups.
std::string EscapeRtfText(std::string_view text);

// DESCRIPTION_TEMPLATE with `text` and `suffix`, escaped, in place of its two "%s".
std::string FormatDescription(std::string_view text, std::string_view suffix);

}  // namespace orva
