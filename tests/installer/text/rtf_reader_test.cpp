#include "installer/text/rtf_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "installer/description.h"

namespace orva::text {
namespace {

// The description template with its two slots filled.
std::string Fill(std::string_view text, std::string_view suffix) {
  std::string rtf(DESCRIPTION_TEMPLATE);
  const size_t first = rtf.find("%s");
  rtf.replace(rtf.find("%s", first + 2), 2, suffix);
  rtf.replace(first, 2, text);
  return rtf;
}

// Everything of the template before its first slot.
const std::string kTemplateHead(DESCRIPTION_TEMPLATE.substr(0, DESCRIPTION_TEMPLATE.find("%s")));

constexpr TRgb kOrange{247, 150, 70};

bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8::SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

TEST(RtfReader, TemplateGivesNormalTextThenBoldOrangeSuffix) {
  const std::vector<TRtfRun> runs = ParseRtf(Fill("Viewer for reports", "(Already installed)"));
  const std::vector<TRtfRun> expected = {
      {"Viewer for reports ", false, std::nullopt, 16},
      {"(Already installed)", true, kOrange, 16},
  };
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(RtfToPlainText(Fill("Viewer for reports", "(Already installed)")),
            "Viewer for reports (Already installed)");
}

TEST(RtfReader, EmptySuffixLeavesOnlyTheNormalRun) {
  const std::vector<TRtfRun> runs = ParseRtf(Fill("Core module", ""));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (TRtfRun{"Core module ", false, std::nullopt, 16}));
  EXPECT_EQ(RtfToPlainText(Fill("Core module", "")), "Core module");
}

TEST(RtfReader, FormattingWordsAndParagraphs) {
  const std::vector<TRtfRun> runs = ParseRtf(
      "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;\\red9\\green8\\blue7;}"
      "a\\b b\\b0 c\\par\\cf2 d{\\cf1\\fs30 e}f\\plain g\\par}");
  const std::vector<TRtfRun> expected = {
      {"a", false, std::nullopt, 24},   {"b", true, std::nullopt, 24},
      {"c\n", false, std::nullopt, 24}, {"d", false, TRgb{9, 8, 7}, 24},
      {"e", false, TRgb{1, 2, 3}, 30},  {"f", false, TRgb{9, 8, 7}, 24},
      {"g", false, std::nullopt, 24},
  };
  EXPECT_EQ(runs, expected);
}

struct TextCase {
  const char* name;
  std::string rtf;
  std::string plain;
};

TEST(RtfReader, NonAsciiText) {
  const std::vector<TextCase> cases = {
      {"hex escapes in code page 1254", Fill("\\'dd\\'fe\\'f0\\'fd \\'80", ""),
       "\xC4\xB0\xC5\x9F\xC4\x9F\xC4\xB1 \xE2\x82\xAC"},  // İşğı €
      {"hex escapes in code page 1252", "{\\rtf1\\ansi\\ansicpg1252 \\'dd\\'fe\\'8e}",
       "\xC3\x9D\xC3\xBE\xC5\xBD"},  // ÝþŽ
      {"unicode escapes skip one fallback", Fill("\\u351?\\u305?k", ""),
       "\xC5\x9F\xC4\xB1k"},  // şık
      {"\\uc2 skips two fallbacks, hex escape counts as one", "{\\uc2\\u287\\'3f?x\\u-3913 ab}",
       "\xC4\x9Fx\xEF\x82\xB7"},  // ğx U+F0B7
      {"fallback counting stops at a group end", "{\\uc3\\u228{a}b}",
       "\xC3\xA4"
       "ab"},
      {"surrogate pair joins", "{\\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},  // U+1F600
      {"lone surrogates become replacement characters", "{\\u-10179?x\\u-8704?}",
       "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"UTF-8 text inserted as is stays", Fill("G\xC3\xBCncelleme \xC5\x9F", ""),
       "G\xC3\xBCncelleme \xC5\x9F"},
      {"bytes that are not UTF-8 read in the code page", Fill("\xFD\xFE", ""), "\xC4\xB1\xC5\x9F"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RtfToPlainText(c.rtf), c.plain);
  }
}

// Descriptions and error messages go into the template unescaped: whatever
// they contain, the reader must end, stay inside its input and give UTF-8.
TEST(RtfReader, MalformedInput) {
  const std::string deep = std::string(200000, '{') + "x" + std::string(200000, '}');
  const std::string deepStar =
      "{\\rtf1 a" + std::string(5000, '{') + "\\*" + std::string(5000, '}') + "b}";
  const std::vector<TextCase> cases = {
      {"braces in the text", Fill("a}b{c", "(x)"), "abc (x)"},
      {"extra closing braces", "}}}{\\rtf1 text}}}", "text"},
      {"unclosed groups", "{\\rtf1{{{open", "open"},
      {"lone backslash at the end", "{\\rtf1 abc\\", "abc\\"},
      {"backslash before uppercase stays", Fill("C:\\ORVA\\Log.fdb missing", ""),
       "C:\\ORVA\\Log.fdb missing"},
      {"escaped braces and backslash", "{\\rtf1 \\{a\\}\\\\}", "{a}\\"},
      {"cut hex escape", "{\\rtf1 a\\'", "a"},
      {"hex escape with one digit", "{\\rtf1 a\\'4g}", "ag"},
      {"hex escape of a control character", "{\\rtf1 a\\'07b}", "ab"},
      {"huge parameters",
       "{\\rtf1\\fs99999999999999999999999 a\\cf-99999999999999 b"
       "\\uc99999999999 c\\bin99999999999}",
       "abc"},
      {"negative and huge unicode", "{\\u-99999999?\\u65536?z}", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"colour index out of the table", "{\\colortbl;\\red1;}\\cf7 x\\cf-1 y", "xy"},
      {"colour table never closed", "{\\rtf1{\\colortbl;\\red300\\green", ""},
      {"very long control word", "{\\rtf1\\" + std::string(10000, 'q') + " t}", "t"},
      {"destination skipped to its end", "{\\rtf1{\\*\\unknown {nested} text}shown}", "shown"},
      {"deep nesting", deep, "x"},
      {"skip marker beyond the tracked depth ends with its group", deepStar, "ab"},
      {"binary data skipped", "{\\rtf1 a\\bin3 {}\\b}", "ab"},
      {"empty input", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RtfToPlainText(c.rtf), c.plain);
  }
}

TEST(RtfReader, RandomInputNeverBreaksTheReader) {
  const std::vector<std::string> pieces = {
      "{",        "}",     "\\",    "\\b",      "\\b0",  "\\cf1",     "\\u",
      "\\u-",     "\\uc",  "\\'",   "\\'f",     "\\'ff", "\\*",       "\\colortbl",
      "\\red",    "\\bin", "\\par", ";",        " ",     "9",         "-",
      "a",        "\xC3",  "\xBC",  "\xF0\x9F", "\xFD",  "\\fonttbl", "\\u-10179",
      "\\u-8704", "?",     "\r\n",  "\\~",      "\\'0"};
  std::mt19937 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string rtf = i % 2 == 0 ? kTemplateHead : std::string();
    const size_t count = random() % 60;
    for (size_t k = 0; k < count; ++k) rtf += pieces[random() % pieces.size()];
    for (const TRtfRun& run : ParseRtf(rtf)) {
      ASSERT_FALSE(run.Text.empty()) << rtf;
      ASSERT_TRUE(IsValidUtf8(run.Text)) << rtf;
    }
  }
}

}  // namespace
}  // namespace orva::text
