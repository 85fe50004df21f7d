// A test double for the file layer: while a TFileFaults lives, chosen file
// calls fail with chosen errors (the third write with ENOSPC, every rename of
// one name with EACCES). Calls that match no rule go ahead for real.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "os/posix/file_calls.h"

namespace orva::test {

class TFileFaults {
 public:
  TFileFaults();
  TFileFaults(const TFileFaults&) = delete;
  TFileFaults& operator=(const TFileFaults&) = delete;

  // Makes `call` fail with `error`. With `nameContains`, only calls whose file
  // name contains it count (calls on a descriptor have no name). The rule
  // fires from the `from`-th matching call on (1 = the first), `times` times
  // (0 = for ever).
  void FailOn(os::posix::TFileCall call, int error, const std::string& nameContains = "",
              int from = 1, int times = 0);
  // Runs `action` just before each `call` goes ahead, until it returns true:
  // what another process could do at that moment (swap a link in, say).
  void Before(os::posix::TFileCall call, std::function<bool()> action);
  // How many calls the rules failed.
  int Failed() const;

 private:
  struct Rule {
    os::posix::TFileCall Call;
    int Error;
    std::string NameContains;
    int From;
    int Times;
    int Seen = 0;
    int Fired = 0;
  };
  struct Action {
    os::posix::TFileCall Call;
    std::function<bool()> Run;
    bool Done = false;
  };
  int Decide(os::posix::TFileCall call, const std::string& name);

  std::vector<Action> actions_;

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  int failed_ = 0;  // Last: the hook goes before the rules it reads.
  const os::posix::TFileFaultScope scope_;
};

}  // namespace orva::test
