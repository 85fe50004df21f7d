// A connection attempt that a stop request abandons at once. A login to a
// server that never answers blocks inside the driver until its time-out
// (three logins: up to three times that); each attempt therefore runs on a
// thread of its own, and a stop request ends the wait for it and gives a
// failed attempt. The abandoned thread runs on to the driver's time-out with
// its own reference to the attempt and to the owner's count of unfinished
// attempts, and touches nothing else.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

#include "installer/database/connection_attempt.h"

namespace orva::database {

class TAbandonableAttempt final : public IConnectionAttempt {
 public:
  // `unfinished` counts the attempt threads that have not ended, abandoned
  // ones included; its owner (the engine session) tells the program whether
  // it may end normally. A program that ends while one runs must end without
  // running the library's exit handlers under it (std::_Exit).
  TAbandonableAttempt(std::shared_ptr<IConnectionAttempt> inner, std::stop_token stop,
                      std::shared_ptr<std::atomic<int>> unfinished);

  bool Connect(const TConnectionRequest& request) override;
  std::string LastDiagnostic() const override { return diagnostic_; }
  bool LastFailureIsTransport() const override { return transport_; }

 private:
  std::shared_ptr<IConnectionAttempt> inner_;
  std::stop_token stop_;
  std::shared_ptr<std::atomic<int>> unfinished_;
  std::string diagnostic_;
  bool transport_ = false;
};

}  // namespace orva::database
