/*
 * Tests TVersion's reading from text, its writing back to a dotted string, its equality and order,
 * and the padding done by Optimize, then two TArray helpers. Each parse and compare case converts
 * a C string to TVersion by plain initialization. The compare test checks == and < on the same
 * pair. Each parameterized suite names its cases through test::ByMember on the case's first string
 * field.
 */
#include "catalogue/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/array_utils.h"
#include "tests/support/param_names.h"

namespace orva {
namespace {

// One reading case: the input text and the exact string the parsed version must convert back to.
struct ParseCase {
  const char* text;
  const char* written;
};

class VersionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParseTest, ReadsAndWritesBack) {
  const TVersion v = GetParam().text;
  const std::string written = v;
  EXPECT_EQ(written, GetParam().written) << '"' << GetParam().text << '"';
  // Parsing pads to at least four fields, even for "", but keeps any beyond four, as "1.2.3.4.5"
  // shows.
  EXPECT_GE(v.Count(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParseTest,
    ::testing::Values(
        ParseCase{"1.2", "1.2.0.0"}, ParseCase{"", "0.0.0.0"}, ParseCase{".", "0.0.0.0"},
        ParseCase{"2.4.0.17", "2.4.0.17"}, ParseCase{"1.2.3.4.5", "1.2.3.4.5"},
        ParseCase{"1..2", "1.0.2.0"}, ParseCase{"1.2.", "1.2.0.0"}, ParseCase{".5", "0.5.0.0"},
        ParseCase{"1.2-beta.3", "1.0.3.0"}, ParseCase{" 7.8", "7.8.0.0"},
        ParseCase{"7 .8", "0.8.0.0"}, ParseCase{"$A.0x10", "10.16.0.0"},
        ParseCase{"x1f.0X1F.$ff.-$10", "31.31.255.-16"}, ParseCase{"+5.-3.--1.+-1", "5.-3.0.0"},
        ParseCase{"99999999999.1", "0.1.0.0"}, ParseCase{"2147483647", "2147483647.0.0.0"},
        ParseCase{"2147483648", "0.0.0.0"}, ParseCase{"-2147483648", "-2147483648.0.0.0"},
        ParseCase{"-2147483649", "0.0.0.0"}, ParseCase{"$7FFFFFFF.$80000000", "2147483647.0.0.0"},
        ParseCase{"007.0008", "7.8.0.0"}, ParseCase{"$.0x.x", "0.0.0.0"},
        ParseCase{"1e3.0g", "0.0.0.0"}, ParseCase{"\t1", "0.0.0.0"},
        ParseCase{"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8"}),
    test::ByMember<&ParseCase::text>{});

struct CompareCase {
  const char* a;
  const char* b;
  bool equal;
  bool less;  // a < b
};

class VersionCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompareTest, EqualityAndOrder) {
  const CompareCase& c = GetParam();
  const TVersion a = c.a;
  const TVersion b = c.b;
  EXPECT_EQ(a == b, c.equal) << c.a << " == " << c.b;
  EXPECT_EQ(a < b, c.less) << c.a << " < " << c.b;
  // Equal versions must also fail the reverse test, so neither may sort below the other.
  if (c.equal) {
    EXPECT_FALSE(b < a) << c.b << " < " << c.a;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionCompareTest,
                         ::testing::Values(CompareCase{"1.2", "1.2.0.0", true, false},
                                           CompareCase{"", "0.0.0.0", true, false},
                                           CompareCase{"", "0", true, false},
                                           CompareCase{"1.2.3.4", "1.2.3.4.0", false, true},
                                           CompareCase{"1.2.3.4.0", "1.2.3.4", false, false},
                                           CompareCase{"1.9", "1.10", false, true},
                                           CompareCase{"1.10", "1.9", false, false},
                                           CompareCase{"1.-1", "1.0", false, true},
                                           CompareCase{"2.0.0.0", "1.99.99.99", false, false},
                                           CompareCase{"3.1.5.0", "3.1.5.1", false, true},
                                           CompareCase{"1.2.3.4.5", "1.2.3.5", false, true}),
                         test::ByMember<&CompareCase::a>{});

TEST(VersionTest, OptimizePadsButNeverCuts) {
  TVersion v;
  v.Values = {3};
  v.Optimize();
  EXPECT_EQ(v.Values, (std::vector<std::int32_t>{3, 0, 0, 0}));
  v.Values = {};
  v.Optimize();
  EXPECT_EQ(v.Count(), 4);
  v.Values = {1, 2, 3, 4, 5};
  v.Optimize();
  EXPECT_EQ(v.Count(), 5);
  EXPECT_EQ(static_cast<std::string>(TVersion{}), "");
}

TEST(TArrayTest, MapAppliesInOrderAndFillKeepsUpToIndex) {
  std::vector<int> seen;
  // The seen vector proves the function runs once per element, in input order.
  const std::vector<std::string> out = TArray::Map(std::vector<int>{3, 1, 2}, [&](int x) {
    seen.push_back(x);
    return std::string(static_cast<std::size_t>(x), '*');
  });
  EXPECT_EQ(out, (std::vector<std::string>{"***", "*", "**"}));
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));

  std::vector<int> a{1, 2, 3};
  // Worked case: {1,2,3} resized to 5 keeps index 0 and sets the rest to 9, giving {1,9,9,9,9}.
  TArray::Fill(a, 5, 9, 0);
  EXPECT_EQ(a, (std::vector<int>{1, 9, 9, 9, 9}));
  // Shrinking to 2 with an index past the end only cuts; nothing is refilled.
  TArray::Fill(a, 2, 7, 5);
  EXPECT_EQ(a, (std::vector<int>{1, 9}));
  // Index -1 keeps nothing, so all three elements become 0.
  TArray::Fill(a, 3, 0, -1);
  EXPECT_EQ(a, (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace orva
