/*
 * Tests the JSON reader's error messages, tolerances, string decoding and limits. Syntax errors
 * are checked for exact text with a 1-based line and a column counted in characters. Lines break
 * on CRLF, LF or a lone CR. The tests also cover the lenient syntax it accepts, case-insensitive
 * member lookup, nesting and memory limits, and UTF-8 repair. They check that string values, but
 * not member names, are turned into canonical dates.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "tests/support/param_names.h"

namespace orva::json {
namespace {

// Returns what() of the Error that Parse throws, or "(no error)" when parsing succeeds, so a
// missing error shows up as an unequal string rather than a thrown exception.
std::string ParseError(const std::string& text) {
  try {
    Parse(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

struct SyntaxCase {
  const char* label;
  std::string text;
  std::string message;
};

class SyntaxErrorTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrorTest, ReportsMessageLineAndColumn) {
  EXPECT_EQ(ParseError(GetParam().text), GetParam().message) << GetParam().label;
}

const std::string kEnd = "Unexpected end of input";
const std::string kIllegal = "Unexpected token ILLEGAL";

// Columns point at the offending character, or one past the end for truncated input. For example,
// '{"a":' is five characters, so the end is reported at column 6. In "columns count characters"
// the name is four bytes but two characters, so the x is at column 7, not 9. In "too deep" the
// 513th '[' is at column 513. A byte-order mark is not skipped, so no value is found at column 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyntaxErrorTest,
    ::testing::Values(
        SyntaxCase{"end after colon", R"({"a":)", kEnd + ". (Line: 1 Col: 6)"},
        SyntaxCase{"end in string", R"({"a":"abc)", kEnd + ". (Line: 1 Col: 10)"},
        SyntaxCase{"end in literal", R"({"a":nul)", kEnd + ". (Line: 1 Col: 9)"},
        SyntaxCase{"end after trailing comma", R"({"a":[1,2,])", kEnd + ". (Line: 1 Col: 12)"},
        SyntaxCase{"end in escape", "{\"a\":\"\\u12", kEnd + ". (Line: 1 Col: 11)"},
        SyntaxCase{"missing colon", R"({"a" 1})", "Expected :. (Line: 1 Col: 6)"},
        SyntaxCase{"missing comma in object", R"({"a":1 "b":2})", "Expected }. (Line: 1 Col: 8)"},
        SyntaxCase{"missing comma in array", "[1 2]", "Expected ]. (Line: 1 Col: 4)"},
        SyntaxCase{"bracket mismatch", R"({"a":1])", "Expected }. (Line: 1 Col: 7)"},
        SyntaxCase{"stray character", R"({"a":@})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"misspelt literal", R"({"a":tru})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"literal run on", R"({"a":nullx})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"bad escape", R"({"a":"x\qy"})", kIllegal + ". (Line: 1 Col: 8)"},
        SyntaxCase{"bad unicode escape", R"({"a":"\u12G4"})", kIllegal + ". (Line: 1 Col: 7)"},
        SyntaxCase{"raw tab in string", "{\"a\":\"tab\there\"}", kIllegal + ". (Line: 1 Col: 10)"},
        SyntaxCase{"leading zero", R"({"a":01})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"lone minus", R"({"a":-})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"no fraction digits", R"({"a":1.})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"version as number", R"({"a":1.2.3})", kIllegal + ". (Line: 1 Col: 6)"},
        SyntaxCase{"comma only object", "{,}", kIllegal + ". (Line: 1 Col: 2)"},
        SyntaxCase{"double comma", "[1,,2]", kIllegal + ". (Line: 1 Col: 4)"},
        SyntaxCase{"comma only array", "[,]", kIllegal + ". (Line: 1 Col: 2)"},
        SyntaxCase{"name starting with digit", "{1a:2}", kIllegal + ". (Line: 1 Col: 2)"},
        SyntaxCase{"single quotes", "{'a':1}", kIllegal + ". (Line: 1 Col: 2)"},
        SyntaxCase{"comment", "{/* x */}", kIllegal + ". (Line: 1 Col: 2)"},
        SyntaxCase{"third line", "{\n  \"a\": 1,\n  \"b\" 2\n}", "Expected :. (Line: 3 Col: 7)"},
        SyntaxCase{"crlf lines", "{\r\n\"a\":\r\n}", kIllegal + ". (Line: 3 Col: 1)"},
        SyntaxCase{"lone cr", "{\r\"a\" 1}", "Expected :. (Line: 2 Col: 5)"},
        SyntaxCase{"columns count characters", "{\"\xC3\xA4\xE2\x82\xAC\":x}",
                   kIllegal + ". (Line: 1 Col: 7)"},
        SyntaxCase{"blanks only", "  \n ", "No JSON value found. (Line: 2 Col: 2)"},
        SyntaxCase{"nothing at all", "", "No JSON value found. (Line: 1 Col: 1)"},
        SyntaxCase{"no value start", "<xml/>", "No JSON value found. (Line: 1 Col: 1)"},
        SyntaxCase{"byte-order mark", "\xEF\xBB\xBF{}", "No JSON value found. (Line: 1 Col: 1)"},
        SyntaxCase{"too deep", std::string(600, '['),
                   "Nesting deeper than 512 levels. (Line: 1 Col: 513)"}),
    test::ByMember<&SyntaxCase::label>{});

TEST(JsonReaderTest, AcceptsTheTolerances) {
  // Accepted here: unquoted names containing _ and $, trailing commas in arrays and objects, and
  // any text after the first complete value.
  const Value v = Parse(R"( {a: 1, b_2$: [true, null, ], "c": {},} trailing {garbage)");
  ASSERT_EQ(v.GetKind(), Kind::Object);
  ASSERT_EQ(v.Members().size(), 3u);
  EXPECT_EQ(v.Members()[0].name, "a");
  // Numbers keep their source text; Value::Number("1") compares equal to the parsed 1.
  EXPECT_EQ(v.Members()[0].value, Value::Number("1"));
  EXPECT_EQ(v.Members()[1].name, "b_2$");
  // The trailing comma adds no element, so [true, null, ] has two elements.
  ASSERT_EQ(v.Members()[1].value.Elements().size(), 2u);
  EXPECT_TRUE(v.Members()[1].value.Elements()[1].IsNull());
  EXPECT_TRUE(v.Members()[2].value.IsObject());
  // A top level of any kind parses; only the catalogue insists on an object.
  EXPECT_EQ(Parse("[1,]").Elements().size(), 1u);
  EXPECT_EQ(Parse("-0.5e+3 x").Text(), "-0.5e+3");  // rest after the value ignored
}

TEST(JsonReaderTest, KeepsDuplicatesAndFindsTheLastIgnoringCase) {
  // All four members are kept. Find folds A-Z and returns the last match, so any spelling of
  // "name" finds "c".
  const Value v = Parse(R"({"name":"a","Name":"b","NAME":"c","other":1})");
  EXPECT_EQ(v.Members().size(), 4u);
  ASSERT_NE(v.Find("name"), nullptr);
  EXPECT_EQ(v.Find("nAmE")->Text(), "c");
  // Names must match in full; a prefix finds nothing.
  EXPECT_EQ(v.Find("nam"), nullptr);
  // Only A-Z fold: other characters must match exactly.
  EXPECT_EQ(Parse(R"({"\u00c4":1})").Find("\xC3\xA4"), nullptr);
}

TEST(JsonReaderTest, NestingUpToTheLimitIsFine) {
  // 512 nested arrays are the deepest accepted; one more level throws.
  const std::string text = std::string(512, '[') + std::string(512, ']');
  EXPECT_NO_THROW(Parse(text));
  EXPECT_THROW(Parse("[" + text + "]"), Error);
}

// A document of small values is kept in memory many times its size; the
// reader refuses one whose values would take far more memory than its text.
TEST(JsonReaderTest, DocumentsOfManyTinyValuesAreRefused) {
  // One million "[]," between "[" and "]" make 3,000,002 bytes, the figure the message quotes,
  // holding 1,000,001 values.
  std::string many = "[";
  for (int i = 0; i < 1000000; ++i) many += "[],";
  many += "]";
  EXPECT_NE(ParseError(many).find("too many values for its 3000002 bytes"), std::string::npos)
      << ParseError(many);
  // A large document of ordinary values is read.
  std::string ordinary = "[";
  // Each object of about 38 bytes holds three values, so this text of several hundred thousand
  // bytes has about three values per 38 bytes and is read in full.
  for (int i = 0; i < 20000; ++i) ordinary += R"({"name": "m", "version": "1.0.0.0"},)";
  ordinary += "]";
  EXPECT_EQ(Parse(ordinary).Elements().size(), 20000u);
}

struct StringCase {
  const char* label;
  std::string json;  // the string literal, quotes included
  std::string text;  // what it reads as (UTF-8)
};

class StringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringTest, Decodes) {
  // Reads the string as the first element of an array and compares its decoded Text().
  EXPECT_EQ(Parse("[" + GetParam().json + "]").Elements().at(0).Text(), GetParam().text)
      << GetParam().label;
}

const std::string kFFFD = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, StringTest,
    ::testing::Values(
        StringCase{"escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        StringCase{"bmp escapes", R"("\u00e4\u20AC\u0000")",
                   std::string("\xC3\xA4\xE2\x82\xAC\0", 6)},
        StringCase{"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        StringCase{"lone high surrogate", R"("\ud83dx")", kFFFD + "x"},
        StringCase{"high then non-low", R"("\ud83d\u0041")", kFFFD + "A"},
        StringCase{"lone low surrogate", R"("\ude00")", kFFFD},
        StringCase{"valid utf-8", "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"",
                   "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        StringCase{"invalid byte",
                   "\"a\xFF"
                   "b\"",
                   "a" + kFFFD + "b"},
        StringCase{"cut short before quote", "\"\xC3\"", kFFFD},
        StringCase{"cut short before ascii", "\"\xE2\x82x\"", kFFFD + "x"},
        StringCase{"overlong", "\"\xC0\xAF\"", kFFFD + kFFFD},
        StringCase{"encoded surrogate", "\"\xED\xA0\x80\"", kFFFD + kFFFD + kFFFD},
        StringCase{"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", kFFFD + kFFFD + kFFFD + kFFFD},
        StringCase{"stray continuation", "\"\x80\x80\"", kFFFD + kFFFD},
        StringCase{"dates are canonical", R"("2024-03-09T10:15")", "2024-03-09T10:15:00.000"},
        StringCase{"escaped date too", R"("2024\u002d03-09T10:15")", "2024-03-09T10:15:00.000"},
        StringCase{"version is not", R"("2.4.0.17")", "2.4.0.17"}),
    test::ByMember<&StringCase::label>{});

TEST(JsonReaderTest, InvalidUtf8NeverStopsOrLoops) {
  // Every byte value after an opening quote, then whatever comes next.
  for (int b = 0x80; b <= 0xFF; ++b) {
    for (const char* tail : {"\"]", "", "\x80\"]", "\xBF"}) {
      const std::string text = std::string("[\"") + static_cast<char>(b) + tail;
      try {
        Parse(text);
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unexpected end of input", 0), 0u) << b;
      }
    }
  }
}

TEST(JsonReaderTest, MemberNamesAreNotTakenForDates) {
  // The name "2024-03-09" stays as written, while the value "10:15" is canonicalised.
  const Value v = Parse(R"({"2024-03-09":"10:15"})");
  EXPECT_EQ(v.Members().at(0).name, "2024-03-09");
  EXPECT_EQ(v.Members().at(0).value.Text(), "10:15:00.000");
}

}  // namespace
}  // namespace orva::json
