// A connection attempt that a stop request abandons at once. A login to a
// server that never answers blocks inside the driver until its time-out
// (three logins: up to three times that); each attempt therefore runs on a
// thread of a TLoginAttempts (login_attempts.h), and a stop request ends the
// wait for it and gives a failed attempt. The abandoned attempt runs on to
// the driver's time-out with its own reference to the inner attempt, touches
// nothing else, and is joined by the TLoginAttempts.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "installer/database/connection_attempt.h"
#include "installer/database/login_attempts.h"

namespace orva::database {

class TAbandonableAttempt final : public IConnectionAttempt {
 public:
  // `threads` runs the attempts and must outlive them (the engine session's).
  TAbandonableAttempt(std::shared_ptr<IConnectionAttempt> inner, std::stop_token stop,
                      TLoginAttempts& threads);

  bool Connect(const TConnectionRequest& request) override;
  std::string LastDiagnostic() const override { return diagnostic_; }
  bool LastFailureIsTransport() const override { return transport_; }

 private:
  std::shared_ptr<IConnectionAttempt> inner_;
  std::stop_token stop_;
  TLoginAttempts& threads_;
  std::string diagnostic_;
  bool transport_ = false;
};

}  // namespace orva::database
