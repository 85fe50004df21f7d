// The steps of one row's work, in the order a row takes them, and the word
// each is reported by. The engine names the step under way when a row fails;
// the front ends use it to say where the row failed (the command line's log
// and report, the wizard's details), and only a failed transfer has an
// address worth showing.
//
// Plain values: usable from any thread.
#pragma once

#include <string_view>

namespace orva {

enum class TRowStep { Transfer, Placing, Unpacking, Setup, Service };

// "transfer", "placing", "unpacking", "set-up" or "service": the words of
// the run report's failure step.
constexpr std::string_view RowStepWord(TRowStep step) {
  switch (step) {
    case TRowStep::Transfer:
      return "transfer";
    case TRowStep::Placing:
      return "placing";
    case TRowStep::Unpacking:
      return "unpacking";
    case TRowStep::Setup:
      return "set-up";
    case TRowStep::Service:
      return "service";
  }
  return "transfer";
}

}  // namespace orva
