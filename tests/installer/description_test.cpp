/*
 * Checks that FormatDescription escapes a message and a suffix into the RTF template, so that
 * reading the result back gives the message, one space and a bold suffix. One test round-trips
 * texts full of RTF-special characters through the reader; the other pins the exact template
 * output.
 */
#include "installer/description.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/text/rtf_reader.h"

namespace orva {
namespace {

// Texts that RTF would read as control words, symbols, hex escapes, groups or
// hidden destinations if they went into the template as they are.
TEST(DescriptionTemplate, MessagesAndDescriptionsReadBackAsWritten) {
  struct Case {
    const char* text;
    const char* suffix;
  };
  const Case cases[] = {
      {"Unable to write ..\\escape-bs.txt", "( Desk )"},
      {"\\\\server\\share\\x", "( Share {copy} )"},
      {"Archive a: entry \"b\\c\" is refused", "( Back\\slash )"},
      {"{braces} and } alone {", "( } )"},
      {"\\par\\b bold?\\b0", "( \\cf1 )"},
      {"hex \\'41 and unicode \\u65? escapes", "( \\~\\-\\_ )"},
      {"{\\*\\generator hidden}", "( {\\fonttbl x} )"},
      {"trailing backslash \\", "( \\ )"},
      {"Ünïcödé – 模块", "( Ölçüm )"},
  };
  for (const Case& c : cases) {
    const std::string rtf = FormatDescription(c.text, c.suffix);
    EXPECT_EQ(text::RtfToPlainText(rtf), std::string(c.text) + " " + c.suffix) << c.text;
    const auto runs = text::ParseRtf(rtf);
    // Exactly two runs are expected, the plain message with its space and then the bold suffix; an
    // unescaped \b or brace would split, merge or hide them.
    ASSERT_EQ(runs.size(), 2u) << c.text;
    EXPECT_EQ(runs[0].Text, std::string(c.text) + " ");
    EXPECT_FALSE(runs[0].Bold);
    EXPECT_EQ(runs[1].Text, c.suffix);
    EXPECT_TRUE(runs[1].Bold);
  }
}

TEST(DescriptionTemplate, TextsFillTheTemplateEscaped) {
  // The pinned length catches any edit to the template.
  EXPECT_EQ(DESCRIPTION_TEMPLATE.size(), 260u);
  // The message Core {x}\y appears as Core \{x\}\\y, each brace and backslash escaped.
  EXPECT_EQ(FormatDescription("Core {x}\\y", "(Already installed)"),
            "{\\rtf1\\ansi\\ansicpg1254\\deff0\\deflang1055{\\fonttbl{\\f0\\fnil\\fcharset162 "
            "Tahoma;}{\\f1\\fnil\\fcharset0 Tahoma;}}{\\colortbl ;\\red247\\green150\\blue70;}"
            "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1"
            "\\f0\\fs16 Core \\{x\\}\\\\y \\cf1\\b (Already installed)\\lang1033\\f1\\par}");
}

}  // namespace
}  // namespace orva
