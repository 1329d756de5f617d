#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/piped_child.h"

namespace testing_support {

struct ChildResult {
  int exitStatus = -1;  // the status passed to exit, or -1 when a signal ended the child
  int signal = 0;       // the signal that ended the child, or 0
  std::string standardOutput;
  std::string standardError;
};

// Runs `executable` with `args` (argv[0] is the executable's path) and exactly `environment` as
// its environment, in `workingDirectory`, with standard input from /dev/null, and waits for it.
// Both output streams are read while the child runs, so any amount of output is fine.
//
// Throws std::system_error when the child cannot be started, including a failed chdir or exec, and
// std::runtime_error, with what the child wrote to standard error, when it is still running after
// kLongestRun: it is killed then, so that a run that hangs fails the test instead of holding it.
ChildResult run(const std::filesystem::path& executable, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment,
                const std::filesystem::path& workingDirectory);

}  // namespace testing_support
