#pragma once

// Runs a program, such as the built tool, as a child, and kills it when it outlives its time.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Far beyond what any child in a test takes, sanitizers and a busy machine included.
inline constexpr std::chrono::seconds kLongestRun{300};

struct ChildResult {
  int exitStatus = -1;  // the status passed to exit, or -1 when a signal ended the child
  int signal = 0;       // the signal that ended the child, or 0
  std::string standardOutput;
  std::string standardError;
};

// Runs `executable` with `args` (argv[0] is its path) and exactly `environment`, in
// `workingDirectory`, with standard input from /dev/null, and waits for it. Throws when it cannot
// start, and when it hangs past kLongestRun, which kills it, so that the test fails instead.
ChildResult run(const std::filesystem::path& executable, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment,
                const std::filesystem::path& workingDirectory);

}  // namespace testing_support
