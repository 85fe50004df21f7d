// Lets a test mount filesystems (a small tmpfs to fill, say) that nobody else
// sees: the test runs again in a mount namespace of its own, whose mounts end
// with it, so a test that dies never leaves a mount on the machine.
//
// Typical use at the top of a test body, after any skip:
//
//   if (std::string why = PrivateMountsUnavailable(); !why.empty()) GTEST_SKIP() << why;
//   if (RerunCurrentTestWithPrivateMounts()) return;
//   ... mounts and assertions ...
//
// A test already inside a private systemd (RerunCurrentTestInside) has private
// mounts and is not run again. Threads: call from the test's main thread.
#pragma once

#include <string>

namespace orva::test {

// Why this machine cannot give a test private mounts ("" when it can): it
// needs root and unshare.
std::string PrivateMountsUnavailable();

// True in a process whose mounts are its own (started by the function below,
// or inside a private systemd).
bool InsidePrivateMounts();

// Outside: runs the current test again in a new mount namespace (mounts
// private, not propagated to or from the machine), reports its output and
// outcome as this test's, and gives true (the body then returns). Inside:
// gives false, so the body goes on with the real assertions.
bool RerunCurrentTestWithPrivateMounts();

}  // namespace orva::test
