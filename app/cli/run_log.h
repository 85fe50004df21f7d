// The optional run log of `orva-install run`: one timestamped line per status
// change and error. It never receives a credential: callers pass only module
// texts, status words, server names and error messages, and the user name
// and password of any URL in a line are masked before it is written.
#pragma once

#include <string>

#include "os/append_file.h"

namespace orva::cli {

class TRunLog {
 public:
  // Opens (appends to) `path`, never through a symbolic link; throws
  // orva::Error naming it when it cannot.
  explicit TRunLog(const std::string& path);
  // Appends one line with a single write, so lines of concurrent writers do
  // not mix. A line that cannot be written makes the first failure's message
  // available through Failure(); the run goes on.
  void Write(const std::string& line);
  const std::string& Failure() const { return failure_; }

 private:
  std::string path_;
  os::TAppendFile file_;
  std::string failure_;
};

}  // namespace orva::cli
