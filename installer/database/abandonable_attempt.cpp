#include "installer/database/abandonable_attempt.h"

namespace orva::database {
namespace {

struct TOutcome {
  bool Connected = false;
  bool Transport = false;
  std::string Diagnostic;
};

}  // namespace

TAbandonableAttempt::TAbandonableAttempt(std::shared_ptr<IConnectionAttempt> inner,
                                         std::stop_token stop, TLoginAttempts& threads)
    : inner_(std::move(inner)), stop_(std::move(stop)), threads_(threads) {}

bool TAbandonableAttempt::Connect(const TConnectionRequest& request) {
  diagnostic_.clear();
  transport_ = false;
  if (stop_.stop_requested()) {
    diagnostic_ = "not tried: the check was cancelled";
    return false;
  }
  const std::optional<TOutcome> outcome = threads_.Run<TOutcome>(
      [inner = inner_, request] {
        TOutcome result;
        result.Connected = inner->Connect(request);
        result.Diagnostic = inner->LastDiagnostic();
        result.Transport = !result.Connected && inner->LastFailureIsTransport();
        return result;
      },
      stop_);
  if (!outcome) {
    diagnostic_ = "abandoned: the check was cancelled";
    return false;
  }
  diagnostic_ = outcome->Diagnostic;
  transport_ = outcome->Transport;
  return outcome->Connected;
}

}  // namespace orva::database
