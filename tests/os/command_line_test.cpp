/*
 * Checks SplitCommandLine against the shared table of Windows command lines and the argument lists
 * the C runtime makes of them.
 */
#include "os/command_line.h"

#include <gtest/gtest.h>

#include "tests/os/command_line_cases.h"

namespace orva::os {
namespace {

TEST(SplitCommandLine, ParsesLikeTheWindowsRuntime) {
  for (const auto& c : test::CommandLineCases()) {
    // The failure message names the line, since the table cases have no names of their own.
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << "command line: " << c.line;
  }
}

}  // namespace
}  // namespace orva::os
