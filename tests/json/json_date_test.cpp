/*
 * Tests that CanonicalDate recognises exactly the listed ISO 8601 forms and rewrites them. Dates
 * stay as written, and times and date-times gain seconds and three fractional digits. Zone offsets
 * are converted to UTC, crossing day, month, year and leap-day boundaries where needed. Every
 * other text, such as version numbers, mixed basic and extended parts, lower-case letters and
 * out-of-range fields, is refused, and the output string is left as it was.
 */
#include "json/json_date.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/param_names.h"

namespace orva::json {
namespace {

struct DateCase {
  const char* text;
  // A case and the canonical text expected from it.
  const char* canonical;  // nullptr: not a date, the text stays as written
};

class CanonicalDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(CanonicalDateTest, RecognisesExactlyTheListedForms) {
  const DateCase& c = GetParam();
  // The sentinel shows that a refused text leaves out unwritten, not merely returns false.
  std::string out = "untouched";
  const bool isDate = CanonicalDate(c.text, out);
  if (c.canonical == nullptr) {
    EXPECT_FALSE(isDate) << c.text << " became " << out;
    EXPECT_EQ(out, "untouched");
  } else {
    EXPECT_TRUE(isDate) << c.text;
    EXPECT_EQ(out, c.canonical) << c.text;
  }
}

// Worked examples: "01:30+02:00" becomes 23:30 because a time without a date wraps back past
// midnight. "2023-12-31T23:00-01:00" moves forward into the next year. "2024-02-28T23:30:00-01:00"
// lands on the leap day. "9999-12-31T23:00-02:00" is refused because UTC would fall in year 10000.
// The 25-character bound counts the whole text, so a longer fraction or an added offset pushes it
// to refusal. Each instance is named after its text.
INSTANTIATE_TEST_SUITE_P(
    Forms, CanonicalDateTest,
    ::testing::Values(
        // dates
        DateCase{"2024-03-09", "2024-03-09"}, DateCase{"2024-02-29", "2024-02-29"},
        DateCase{"2000-02-29", "2000-02-29"},
        // times
        DateCase{"10:15", "10:15:00.000"}, DateCase{"10:15:30", "10:15:30.000"},
        DateCase{"10:15:30.5", "10:15:30.500"}, DateCase{"10:15:30,123456", "10:15:30.123"},
        DateCase{"23:59:59.999", "23:59:59.999"}, DateCase{"10:15Z", "10:15:00.000"},
        DateCase{"01:30+02:00", "23:30:00.000"}, DateCase{"23:30-01", "00:30:00.000"},
        // extended date-times, zones converted to UTC
        DateCase{"2024-03-09T10:15", "2024-03-09T10:15:00.000"},
        DateCase{"2024-03-09T10:15:30", "2024-03-09T10:15:30.000"},
        DateCase{"2024-03-09T10:15:30.25", "2024-03-09T10:15:30.250"},
        DateCase{"2024-03-09T10:15:30Z", "2024-03-09T10:15:30.000"},
        DateCase{"2024-03-09T10:15:30+02:00", "2024-03-09T08:15:30.000"},
        DateCase{"2024-03-09T10:15:30.1-05", "2024-03-09T15:15:30.100"},
        DateCase{"2024-01-01T01:00:00+02:00", "2023-12-31T23:00:00.000"},
        DateCase{"2024-02-28T23:30:00-01:00", "2024-02-29T00:30:00.000"},
        DateCase{"2023-12-31T23:00-01:00", "2024-01-01T00:00:00.000"},
        // basic date-times
        DateCase{"20240309T1015", "2024-03-09T10:15:00.000"},
        DateCase{"20240309T101530", "2024-03-09T10:15:30.000"},
        DateCase{"20240309T101530.5Z", "2024-03-09T10:15:30.500"},
        DateCase{"20240309T101530+0130", "2024-03-09T08:45:30.000"},
        // length bounds: 25 characters still counts, 26 does not
        DateCase{"2024-03-09T10:15:30.12345", "2024-03-09T10:15:30.123"},
        DateCase{"2024-03-09T10:15:30.123456", nullptr},
        DateCase{"2024-03-09T10:15:30.123+02:00", nullptr},
        // versions and other look-alikes
        DateCase{"1.2.3.4", nullptr}, DateCase{"2.4.0.17", nullptr},
        DateCase{"2024.03.09", nullptr}, DateCase{"20240309", nullptr}, DateCase{"101530", nullptr},
        DateCase{"2024-03", nullptr}, DateCase{"2024-069", nullptr},
        DateCase{"2024-W10-6", nullptr}, DateCase{"2024-03-09 10:15", nullptr},
        DateCase{"2024-03-09t10:15", nullptr}, DateCase{"2024-03-09T1015", nullptr},
        DateCase{"20240309T10:15", nullptr}, DateCase{"2024-03-09T10:15+0200", nullptr},
        DateCase{"2024-03-09T10:15z", nullptr}, DateCase{"2024-3-9", nullptr},
        DateCase{"2024-13-01", nullptr}, DateCase{"2023-02-29", nullptr},
        DateCase{"1900-02-29", nullptr}, DateCase{"2024-04-31", nullptr},
        DateCase{"24:00", nullptr}, DateCase{"10:60", nullptr}, DateCase{"10:15:60", nullptr},
        DateCase{"10:15:30.", nullptr}, DateCase{"10:15+24:00", nullptr},
        DateCase{"10:15:30x", nullptr}, DateCase{"9999-12-31T23:00-02:00", nullptr},
        DateCase{"10:1", nullptr}, DateCase{"Desk 2024-03-09", nullptr}),
    test::ByMember<&DateCase::text>{});

}  // namespace
}  // namespace orva::json
