#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_reader.h"
#include "tests/support/param_names.h"

namespace orva::json {
namespace {

struct EscapeCase {
  const char* label;
  std::string text;     // UTF-8
  // The expected output, including its surrounding quotes.
  std::string written;  // the quoted JSON string
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesExactly) {
  std::string out;
  AppendQuoted(out, GetParam().text);
  EXPECT_EQ(out, GetParam().written) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(EscapeCase{"plain", "C:\\ORVA / x ~", R"("C:\\ORVA / x ~")"},
                      EscapeCase{"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
                      EscapeCase{"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{"other controls and DEL", std::string("\0\x01\x1f\x7f", 4),
                                 R"("\u0000\u0001\u001f\u007f")"},
                      EscapeCase{"latin and bmp", "\xC3\xA4\xE2\x82\xAC", R"("\u00e4\u20ac")"},
                      EscapeCase{"beyond U+FFFF", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
                      EscapeCase{"highest code point", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
                      EscapeCase{"invalid utf-8", "a\xFF\xC3", R"("a\ufffd\ufffd")"},
                      EscapeCase{"empty", "", R"("")"}),
    test::ByMember<&EscapeCase::label>{});

TEST(JsonWriterTest, CompactAndIndentedLayout) {
  Value doc = Value::Object();
  doc.Add("a", Value::Number("1.50"));
  Value& list = doc.Add("b", Value::Array());
  list.Add(Value::Boolean(true));
  list.Add(Value());
  doc.Add("c", Value::Object());
  doc.Add("d", Value::Array());
  doc.Add("a", Value::String("x"));  // duplicates are written as they are
  // Number text is written as given ("1.50", not 1.5), members keep insertion order, and the
  // duplicate "a" appears twice.
  EXPECT_EQ(Write(doc), R"({"a":1.50,"b":[true,null],"c":{},"d":[],"a":"x"})");
  // The indented form uses two spaces per level and CRLF line ends; empty containers stay as {}
  // and [] on one line.
  EXPECT_EQ(Write(doc, true),
            "{\r\n  \"a\": 1.50,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ],\r\n"
            "  \"c\": {},\r\n  \"d\": [],\r\n  \"a\": \"x\"\r\n}");
}

TEST(JsonWriterTest, WrittenTextReadsBackToTheSameDocument) {
  Value doc = Value::Object();
  doc.Add("t\xC3\xA4xt", Value::String("line\nbreak \"q\" \\ / \xF0\x9F\x98\x80 \x01"));
  doc.Add("n", Value::Number("-12e3"));
  // Equality of the reparsed Value covers both layouts, the escapes, the non-ASCII name and the
  // number text.
  EXPECT_EQ(Parse(Write(doc)), doc);
  EXPECT_EQ(Parse(Write(doc, true)), doc);
}

}  // namespace
}  // namespace orva::json
