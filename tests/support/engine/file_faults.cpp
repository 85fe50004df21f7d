/*
 * Makes chosen file calls fail in tests. The constructor installs Decide as the hook of scope_, so
 * each file call asks Decide for an errno, where 0 lets the call go ahead.
 */
#include "tests/support/engine/file_faults.h"

namespace orva::test {

TFileFaults::TFileFaults()
    : scope_([this](os::posix::TFileCall call, const std::string& name) {
        return Decide(call, name);
      }) {}

void TFileFaults::FailOn(os::posix::TFileCall call, int error, const std::string& nameContains,
                         int from, int times) {
  std::lock_guard lock(mutex_);
  rules_.push_back({call, error, nameContains, from, times});
}

void TFileFaults::Before(os::posix::TFileCall call, std::function<bool()> action) {
  std::lock_guard lock(mutex_);
  actions_.push_back({call, std::move(action)});
}

int TFileFaults::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

int TFileFaults::Decide(os::posix::TFileCall call, const std::string& name) {
  std::lock_guard lock(mutex_);
  // Actions run before rules and under the lock, so an action must not call FailOn, Before or
  // Failed.
  for (Action& action : actions_)
    if (action.Call == call && !action.Done) action.Done = action.Run();
  for (Rule& rule : rules_) {
    if (rule.Call != call) continue;
    if (!rule.NameContains.empty() && name.find(rule.NameContains) == std::string::npos) continue;
    ++rule.Seen;
    // The first matching rule that fires wins. With from = 3 and times = 1, matching calls 1 and 2
    // pass, the third fails, and then Fired has reached Times.
    if (rule.Seen < rule.From || (rule.Times != 0 && rule.Fired >= rule.Times)) continue;
    ++rule.Fired;
    ++failed_;
    return rule.Error;
  }
  return 0;
}

}  // namespace orva::test
