// The optional run log of `orva-install run`: one timestamped line per status
// change and error. It never receives a credential: callers pass only module
// texts, status words, server names and error messages, and the user name
// and password of any URL in a line are masked before it is written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace orva::cli {

class TRunLog {
 public:
  // Opens (appends to) `path`; throws orva::Error when it cannot.
  explicit TRunLog(const std::string& path);
  void Write(const std::string& line);

 private:
  struct TClose {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, TClose> file_;
};

}  // namespace orva::cli
