/*
 * Reruns the current GoogleTest test in a new mount namespace. It runs unshare on this same
 * executable with a filter naming only that test, and sets ORVA_PRIVATE_MOUNTS so the child runs
 * the test body instead of rerunning again. The outer run prints the child's output and turns its
 * exit code and GoogleTest summary lines into expectations.
 */
#include "tests/support/private_mounts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tests/support/systemd/child_process.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace orva::test {

namespace {

constexpr const char* kInsideVariable = "ORVA_PRIVATE_MOUNTS";

// Splits PATH on colons and checks each directory for an executable name, using a default list
// when PATH is unset. With "a:", the last empty piece is still visited, because start may equal
// dirs.size(), and it is checked as "/name".
bool InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string PrivateMountsUnavailable() {
  if (geteuid() != 0) return "mounting a filesystem needs root; not running as root";
  if (!InPath("unshare")) return "no unshare in PATH";
  return "";
}

// Either marker counts, since a process inside a private systemd already has a mount namespace of
// its own.
bool InsidePrivateMounts() { return std::getenv(kInsideVariable) != nullptr || InsideSystemd(); }

bool RerunCurrentTestWithPrivateMounts() {
  if (InsidePrivateMounts()) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::error_code ec;
  // On failure ec is set and self is empty, so unshare fails and the expectations below report it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const CommandResult inside =
      RunCommand({"unshare", "--mount", "--propagation", "private", self, "--gtest_filter=" + name},
                 {std::string(kInsideVariable) + "=1"});
  std::cout << "---- " << name << " with private mounts ----\n"
            << inside.output << "---- end of inside run ----" << std::endl;
  EXPECT_EQ(inside.exitCode, 0) << "the test failed with private mounts";
  // A filter that matched nothing, or a skip, would also exit with 0.
  EXPECT_NE(inside.output.find("[  PASSED  ] 1 test."), std::string::npos)
      << "the test did not run to success with private mounts";
  EXPECT_EQ(inside.output.find("[  SKIPPED ]"), std::string::npos)
      << "the test skipped with private mounts";
  // Returns true even when the inner run failed; that outcome has already been recorded through
  // the expectations, and the caller's body must return either way.
  return true;
}

}  // namespace orva::test
