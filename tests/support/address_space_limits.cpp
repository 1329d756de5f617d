#include "tests/support/address_space_limits.h"

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {
namespace {

// Whether a kernel of architecture `kernel` (as /proc/sys/kernel/arch names it) runs the
// instructions of this build itself. An architecture not named here counts as native.
bool runsNatively(std::string_view kernel) {
#if defined(__x86_64__)
  return kernel == "x86_64";
#elif defined(__i386__)
  return kernel == "x86_64" ||
         (kernel.size() == 4 && kernel.starts_with('i') && kernel.ends_with("86"));
#elif defined(__aarch64__)
  return kernel == "aarch64";
#elif defined(__arm__)
  return kernel == "aarch64" || kernel.starts_with("arm");
#else
  (void)kernel;
  return true;
#endif
}

}  // namespace

bool runsUnderEmulation() {
  std::ifstream file("/proc/sys/kernel/arch");
  std::string kernel;
  if (!std::getline(file, kernel) || kernel.empty()) return false;
  return !runsNatively(kernel);
}

std::optional<std::string> whyAddressSpaceLimitsDoNotHold() {
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer reserves more address space than the limit allows";
#else
  if (runsUnderEmulation()) {
    return "under a user-mode emulator an address-space limit bounds the emulator, not the code "
           "that it runs";
  }
  return std::nullopt;
#endif
}

}  // namespace testing_support
