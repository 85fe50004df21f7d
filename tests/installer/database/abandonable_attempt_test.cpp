// A login abandoned by a stop: the check stops waiting for it at once, and
// the thread it runs on belongs to its TLoginAttempts, which joins it.
#include "installer/database/abandonable_attempt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

namespace orva::database {
namespace {

// Connects after `Gate` opens (at once without one), then says it ended.
class GatedAttempt : public IConnectionAttempt {
 public:
  bool Connect(const TConnectionRequest&) override {
    Entered.set_value();
    if (Gate.valid()) Gate.wait();
    Ended = true;
    return Connects;
  }
  std::string LastDiagnostic() const override { return Connects ? "" : "18456 login refused"; }
  bool LastFailureIsTransport() const override { return false; }

  bool Connects = true;
  std::shared_future<void> Gate;
  std::promise<void> Entered;
  std::atomic<bool> Ended = false;
};

TEST(AbandonableAttempt, GivesTheOutcomeOfAnAttemptThatEnds) {
  for (const bool connects : {true, false}) {
    TLoginAttempts threads;
    auto inner = std::make_shared<GatedAttempt>();
    inner->Connects = connects;
    TAbandonableAttempt attempt(inner, {}, threads);
    EXPECT_EQ(attempt.Connect({}), connects);
    EXPECT_EQ(attempt.LastDiagnostic(), connects ? "" : "18456 login refused");
    EXPECT_FALSE(attempt.LastFailureIsTransport());
  }
}

TEST(AbandonableAttempt, AStopAbandonsTheWaitAndTheOwnerJoinsTheLogin) {
  std::promise<void> open;
  auto inner = std::make_shared<GatedAttempt>();
  inner->Gate = open.get_future().share();
  std::future<void> entered = inner->Entered.get_future();
  std::stop_source stop;
  {
    TLoginAttempts threads;
    TAbandonableAttempt attempt(inner, stop.get_token(), threads);
    // The stop arrives while the login is inside the "driver".
    std::jthread stopper([&] {
      entered.wait();
      stop.request_stop();
    });
    EXPECT_FALSE(attempt.Connect({}));
    EXPECT_EQ(attempt.LastDiagnostic(), "abandoned: the check was cancelled");
    EXPECT_FALSE(inner->Ended) << "the login is still under way, only the wait ended";
    // Another attempt after the stop is not tried at all.
    EXPECT_FALSE(attempt.Connect({}));
    EXPECT_EQ(attempt.LastDiagnostic(), "not tried: the check was cancelled");
    open.set_value();
  }
  // The owner's end joined the abandoned login's thread: it has ended.
  EXPECT_TRUE(inner->Ended);
}

}  // namespace
}  // namespace orva::database
