/*
 * Tests how ProgressPercent rounds and which percentages TIdHttpProgress reports through its
 * callbacks. HTTPWorkBegin takes the announced length, HTTPWork takes the running byte count, and
 * HTTPWorkEnd leaves BytesToTransfer at 0 and reports 100 once more. The tests drive that order of
 * calls with a declared length, without one, with no callback set, and with a callback that
 * throws.
 */
#include "api/http_progress.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace orva::api {
namespace {

// Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38.
// (3<<40)/(4<<40) gives 75 only if the division is not done in 32 bits. 2^62 out of 1 saturates at
// INT32_MAX instead of wrapping.
TEST(ProgressPercent, RoundsHalvesToEvenAndDoesNotClamp) {
  struct Case {
    int64_t count, total;
    int32_t expected;
  };
  const Case cases[] = {
      {400, 1000, 40},
      {800, 1000, 80},
      {1000, 1000, 100},
      {0, 1000, 0},
      {1, 8, 12},
      {3, 8, 38},
      {5, 8, 62},
      {7, 8, 88},  // exact halves
      {1, 3, 33},
      {2, 3, 67},
      {1500, 1000, 150},                         // past the total
      {int64_t{3} << 40, int64_t{4} << 40, 75},  // beyond 32 bits
      {int64_t{1} << 62, 1, INT32_MAX},          // saturated, not wrapped
  };
  // Streaming count/total into the failure names the case that broke.
  for (const auto& c : cases)
    EXPECT_EQ(ProgressPercent(c.count, c.total), c.expected) << c.count << "/" << c.total;
}

// announced goes to HTTPWorkBegin. pieces are increments that are summed into the running count
// handed to HTTPWork. expected holds every percentage the callback sees, including the one at the
// end.
struct ProgressCase {
  const char* name;
  int64_t announced;
  std::vector<int64_t> pieces;
  std::vector<int32_t> expected;
  friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressSequence : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressSequence, ReportsEachPieceThenOneHundredAtTheEnd) {
  const ProgressCase& c = GetParam();
  std::vector<int32_t> seen;
  std::vector<int64_t> lengths;
  TIdHttpProgress progress;
  progress.SetProgEvent([&](int32_t p) { seen.push_back(p); });
  progress.SetLengthEvent([&](int64_t length) { lengths.push_back(length); });
  progress.HTTPWorkBegin(c.announced);
  // Only a declared length is passed on.
  EXPECT_EQ(lengths, c.announced > 0 ? std::vector<int64_t>{c.announced} : std::vector<int64_t>{});
  EXPECT_EQ(progress.BytesToTransfer(), c.announced);
  int64_t count = 0;
  // HTTPWork gets the cumulative count: 400, 800, 1000 give 40, 80, 100, and the end adds a second
  // 100.
  for (int64_t piece : c.pieces) progress.HTTPWork(count += piece);
  progress.HTTPWorkEnd();
  EXPECT_EQ(seen, c.expected);
  EXPECT_EQ(progress.BytesToTransfer(), 0);
}

// With nothing announced, only the end's 100 appears. In RepeatsKept, 1 and 2 out of 1000 both
// round to 0, and both zeros are kept, not merged.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ProgressSequence,
    ::testing::Values(ProgressCase{"Declared", 1000, {400, 400, 200}, {40, 80, 100, 100}},
                      ProgressCase{"Undeclared", 0, {400, 400, 200}, {100}},
                      ProgressCase{"RepeatsKept", 1000, {1, 1, 998}, {0, 0, 100, 100}},
                      ProgressCase{"EmptyBody", 0, {}, {100}}),
    [](const auto& tpi) { return tpi.param.name; });

TEST(TIdHttpProgress, WorksWithoutACallbackAndLetsARaiseThrough) {
  TIdHttpProgress silent;
  silent.HTTPWorkBegin(10);
  silent.HTTPWork(5);
  silent.HTTPWorkEnd();
  EXPECT_EQ(silent.BytesToTransfer(), 0);

  // With a length of 10, HTTPWork(4) is 40%, so the callback throws "at 40" out of HTTPWork.
  TIdHttpProgress raising;
  raising.SetProgEvent([](int32_t p) { throw std::runtime_error("at " + std::to_string(p)); });
  raising.HTTPWorkBegin(10);
  try {
    raising.HTTPWork(4);
    ADD_FAILURE() << "the callback's raise was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "at 40");
  }
  // The end still resets the total, then reports.
  EXPECT_THROW(raising.HTTPWorkEnd(), std::runtime_error);
  EXPECT_EQ(raising.BytesToTransfer(), 0);
}

}  // namespace
}  // namespace orva::api
