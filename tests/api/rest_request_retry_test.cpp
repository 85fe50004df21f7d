// Transient failures retried, downloads resumed: the client against a file
// server that breaks, ignores ranges, changes the file or sheds load, one
// table of courses; plus the back-off arithmetic.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

#include "api/file_target.h"
#include "api/retry_policy.h"
#include "tests/api/rest_test_base.h"
#include "tests/support/http/resumable_file.h"

namespace orva::api::testing {
namespace {

using namespace std::chrono_literals;
using orva::test::HttpFixture;
using orva::test::HttpResponse;
using orva::test::RangeFault;
using orva::test::ResumableFile;
using ::testing::HasSubstr;

RangeFault Reset(size_t after) {
  RangeFault f;
  f.ResetAfter = after;
  return f;
}
RangeFault IgnoreRange() {
  RangeFault f;
  f.IgnoreRange = true;
  return f;
}
RangeFault WrongRange() {
  RangeFault f;
  f.WrongRange = true;
  return f;
}
RangeFault Change(std::string body) {
  RangeFault f;
  f.ChangedBody = std::move(body);
  return f;
}
RangeFault Answer(int status, std::string retryAfter = "") {
  RangeFault f;
  f.Status = status;
  f.RetryAfter = std::move(retryAfter);
  return f;
}
TRetryPolicy Policy(int retries, std::chrono::milliseconds base = 10ms,
                    std::chrono::milliseconds max = 2s) {
  TRetryPolicy p;
  p.Retries = retries;
  p.DelayBase = base;
  p.DelayMax = max;
  return p;
}

constexpr size_t kSize = 300000;
constexpr size_t kCut = 100000;

std::string Bytes(size_t n, char first = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

struct RetryCase {
  const char* Name;
  int Retries;
  std::vector<RangeFault> Faults;
  bool Succeeds;
  // The Range header of each request ("" for none).
  std::vector<std::string> Ranges;
  bool Changed;            // the file ends as the changed body
  const char* Failure;     // part of the message when it fails
  bool RestartsProgress;   // the percentage falls back to 0 once
  long RetryAfterMs = -1;  // the wait the first notice announces, when fixed
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.Name; }

const std::string kChanged = Bytes(kSize, 'A');
const std::string kFrom1 = "bytes=" + std::to_string(kCut) + "-";
const std::string kFrom2 = "bytes=" + std::to_string(2 * kCut) + "-";

const RetryCase kCases[] = {
    {"ResetTwiceThenResumed",
     3,
     {Reset(kCut), Reset(kCut)},
     true,
     {"", kFrom1, kFrom2},
     false,
     "",
     false},
    {"RangeIgnoredStartsOver",
     3,
     {Reset(kCut), IgnoreRange()},
     true,
     {"", kFrom1},
     false,
     "",
     true},
    {"FileChangedStartsOver",
     3,
     {Reset(kCut), Change(kChanged)},
     true,
     {"", kFrom1},
     true,
     "",
     true},
    {"ServiceUnavailableWaitsAsAsked",
     3,
     {Answer(503, "1")},
     true,
     {"", ""},
     false,
     "",
     false,
     1000},
    {"NotFoundIsNotRetried", 3, {Answer(404)}, false, {""}, false, "404", false},
    {"WrongContentRangeIsNotRetried",
     3,
     {Reset(kCut), WrongRange()},
     false,
     {"", kFrom1},
     false,
     "wrong range",
     false},
    // A retry that brought new bytes does not use up the retries.
    {"ProgressRenewsTheRetries",
     1,
     {Reset(kCut), Reset(kCut)},
     true,
     {"", kFrom1, kFrom2},
     false,
     "",
     false},
    {"RetriesUsedUp", 1, {Answer(503), Answer(503)}, false, {"", ""}, false, "503", false},
    {"NoRetriesFailsAtTheFirstReset", 0, {Reset(kCut)}, false, {""}, false, "", false},
};

class RetryTable : public RestTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTable, CourseOfTheDownload) {
  const RetryCase& c = GetParam();
  HttpFixture server;
  server.SetPieceGap(200ms);  // what was sent lands before the reset
  ResumableFile file(Bytes(kSize));
  file.Plan(c.Faults);
  server.Route("/big.bin", file.Handler());
  server.Start();

  std::vector<int32_t> seen;
  std::vector<TRetryNotice> notices;
  std::string error;
  const auto request = RestRequest();  // keeps the client alive for the test
  TRestRequest& client = request->Ref();
  client.Retrying(Policy(c.Retries), [&](const TRetryNotice& n) { notices.push_back(n); });
  const bool ok = client.GetFileStreamProgress(server.Url("/big.bin"), Target(), {}, error,
                                               [&](int32_t p) { seen.push_back(p); });

  EXPECT_EQ(ok, c.Succeeds) << error;
  std::vector<std::string> ranges;
  for (const auto& served : file.Served()) {
    ranges.push_back(served.Range.value_or(""));
    // A resumed request is always guarded by the validator of the first answer.
    if (served.Range) {
      EXPECT_EQ(served.IfRange, "\"v1\"");
    }
  }
  EXPECT_EQ(ranges, c.Ranges);
  EXPECT_EQ(client.LastRetries(), static_cast<int>(c.Ranges.size()) - 1);
  EXPECT_EQ(notices.size(), c.Ranges.size() - 1);
  if (c.RetryAfterMs >= 0 && !notices.empty()) {
    EXPECT_EQ(notices[0].Delay, std::chrono::milliseconds(c.RetryAfterMs));
  }

  if (c.Succeeds) {
    EXPECT_EQ(ReadFile(Target()), c.Changed ? kChanged : Bytes(kSize));
    // Resuming costs no byte twice; starting over costs what was cut off.
    if (!c.RestartsProgress) {
      EXPECT_EQ(file.BodyBytesSent(), kSize);
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 100);
    // The percentage never falls back, except to 0 when the file starts over.
    const auto zero = std::find(seen.begin() + 1, seen.end(), 0);
    EXPECT_EQ(zero != seen.end(), c.RestartsProgress) << ::testing::PrintToString(seen);
    EXPECT_TRUE(std::is_sorted(seen.begin(), zero)) << ::testing::PrintToString(seen);
    EXPECT_TRUE(std::is_sorted(zero, seen.end())) << ::testing::PrintToString(seen);
  } else {
    EXPECT_THAT(error, HasSubstr(c.Failure));
  }
}

INSTANTIATE_TEST_SUITE_P(Courses, RetryTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RetryCase>& p) {
                           return std::string(p.param.Name);
                         });

// Before the body the file target hears how long the whole file will be: on
// a resumed download the rest and the bytes on disk together, not the rest
// alone. A target that refuses the length ends the download at once, for
// good, with its message and nothing written.
TEST_F(RestTest, TheTargetHearsTheWholeLengthAndMayRefuseIt) {
  struct Case {
    const char* what;
    std::vector<RangeFault> faults;
    bool refuse;
    std::vector<uint64_t> heard;
    size_t requests;
  };
  const Case cases[] = {
      {"resumed once", {Reset(kCut)}, false, {kSize, kSize}, 2},
      {"refused", {Reset(kCut)}, true, {kSize}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpFixture server;
    server.SetPieceGap(200ms);
    ResumableFile file(Bytes(kSize));
    file.Plan(c.faults);
    server.Route("/big.bin", file.Handler());
    server.Start();
    const int fd = ::open(Target().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    TFileTarget target(fd, Target());
    std::vector<uint64_t> heard;
    target.OnExpect([&](uint64_t total) {
      heard.push_back(total);
      if (c.refuse) throw Error("no room for it");
    });
    std::string error;
    const auto request = RestRequest();
    TRestRequest& client = request->Ref();
    client.Retrying(Policy(3));
    const bool ok = client.GetFileStreamProgress(server.Url("/big.bin"), target, {}, error, {});
    ::close(fd);

    EXPECT_EQ(ok, !c.refuse) << error;
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(file.Served().size(), c.requests);
    if (c.refuse) {
      EXPECT_THAT(error, HasSubstr("no room for it"));
      EXPECT_EQ(ReadFile(Target()), "");
    } else {
      EXPECT_TRUE(ReadFile(Target()) == Bytes(kSize));
    }
  }
}

TEST_F(RestTest, NoRetriesIsOneAttemptWithTheStatusLine) {
  HttpFixture server;
  server.Route("/busy", HttpResponse::Failure(503, "Service Unavailable"));
  server.Start();
  std::string error;
  EXPECT_FALSE(RestRequest()->Ref().Retrying(Policy(0)).GetFileStream(server.Url("/busy"), Target(),
                                                                      {}, error));
  EXPECT_EQ(error, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(RestTest, StopDuringTheBackOffEndsAtOnce) {
  // The server asks for a minute; a stop from another thread while the
  // client waits ends the wait (a wait that missed it would outlast the
  // test's time-out).
  HttpFixture server;
  ResumableFile file(Bytes(1000));
  file.Plan({Answer(503, "60")});
  server.Route("/busy", file.Handler());
  server.Start();
  std::stop_source stop;
  std::jthread stopper;
  std::string error;
  const auto request = RestRequest();  // keeps the client alive for the test
  TRestRequest& client = request->Ref();
  client.StopOn(stop.get_token()).Retrying(Policy(3, 1000ms, 120s), [&](const TRetryNotice& n) {
    EXPECT_EQ(n.Delay, 60s);
    stopper = std::jthread([&stop] { stop.request_stop(); });
  });
  EXPECT_FALSE(client.GetFileStreamProgress(server.Url("/busy"), Target(), {}, error, nullptr));
  EXPECT_EQ(error, kOperationAborted);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(RestTest, CatalogueTextIsRetriedToo) {
  HttpFixture server;
  ResumableFile file("{\"modules\":[]}");
  file.Plan({Answer(502), Reset(3)});
  server.Route("/meta.json", file.Handler());
  server.Start();
  const auto request = RestRequest();  // keeps the client alive for the test
  TRestRequest& client = request->Ref();
  client.Retrying(Policy(2));
  EXPECT_EQ(client.GetJSON(server.Url("/meta.json"), {}), "{\"modules\":[]}");
  EXPECT_EQ(client.LastRetries(), 2);
  // Text is never resumed: each try asks for the whole document.
  for (const auto& served : file.Served()) EXPECT_FALSE(served.Range.has_value());

  // Post is never retried.
  server.Route("/post", HttpResponse::Failure(503, "Service Unavailable"));
  EXPECT_THROW(client.Post(server.Url("/post"), "x", {}), Error);
  EXPECT_EQ(server.RequestCount("/post"), 1u);
}

TEST(RetryPolicy, DelaysGrowToTheCapAndHonourRetryAfter) {
  const TRetryPolicy policy = Policy(5, 1000ms, 5000ms);
  struct Case {
    int retry;
    std::optional<std::chrono::milliseconds> retryAfter;
    double jitter;
    long expectedMs;
  };
  const Case cases[] = {
      {1, std::nullopt, 0.0, 1000}, {2, std::nullopt, 0.0, 2000}, {3, std::nullopt, 0.0, 4000},
      {4, std::nullopt, 0.0, 5000}, {9, std::nullopt, 0.0, 5000}, {2, std::nullopt, 1.0, 1000},
      {1, 3000ms, 0.7, 3000},       {1, 60000ms, 0.0, 5000},      {1, 0ms, 0.5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RetryDelay(policy, c.retry, c.retryAfter, c.jitter).count(), c.expectedMs)
        << "retry " << c.retry << " jitter " << c.jitter;
}

TEST(RetryPolicy, RetryAfterIsSecondsOrADate) {
  const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(ParseRetryAfter("120", now), 120000ms);
  EXPECT_EQ(ParseRetryAfter(" 1 ", now), 1000ms);
  EXPECT_EQ(ParseRetryAfter("Sun, 06 Nov 1994 08:49:47 GMT", now), 10000ms);
  EXPECT_EQ(ParseRetryAfter("Sun, 06 Nov 1994 08:00:00 GMT", now), 0ms);
  EXPECT_EQ(ParseRetryAfter("soon", now), std::nullopt);
  EXPECT_EQ(ParseRetryAfter("-5", now), std::nullopt);
  EXPECT_EQ(ParseRetryAfter("", now), std::nullopt);
}

}  // namespace
}  // namespace orva::api::testing
