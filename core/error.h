// The engine's failure type. Its message is the user-facing text: front ends
// show it unchanged (the wizard's error box, the command line's standard error).
#pragma once

#include <stdexcept>
#include <string>

namespace orva {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orva
