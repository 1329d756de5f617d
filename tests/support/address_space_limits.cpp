#include "tests/support/address_space_limits.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace testing_support {
namespace {

// Whether `kernel` (as /proc/sys/kernel/arch names it) is this build's own architecture. Empty
// for a build whose architecture is not listed here: runsUnderEmulation asks uname then.
std::optional<bool> isOwnArchitecture([[maybe_unused]] std::string_view kernel) {
#if defined(__x86_64__)
  return kernel == "x86_64";
#elif defined(__i386__)
  return kernel.size() == 4 && kernel.starts_with('i') && kernel.ends_with("86");
#elif defined(__aarch64__)
  return kernel == "aarch64" || kernel == "aarch64_be";
#elif defined(__arm__)
  return kernel.starts_with("arm");
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return kernel == "ppc64le";
#elif defined(__powerpc64__)
  return kernel == "ppc64";
#elif defined(__powerpc__)
  return kernel == "ppc";
#elif defined(__riscv) && __riscv_xlen == 64
  return kernel == "riscv64";
#elif defined(__s390x__)
  return kernel == "s390x";
#elif defined(__s390__)
  return kernel == "s390";
#else
  return std::nullopt;
#endif
}

// The 64-bit kernel that also runs this 32-bit build itself, in its compatibility mode; empty
// where there is none.
constexpr std::string_view kCompatibleKernel =
#if defined(__i386__)
    "x86_64";
#elif defined(__arm__)
    "aarch64";
#elif defined(__powerpc__) && !defined(__powerpc64__)
    "ppc64";
#elif defined(__s390__) && !defined(__s390x__)
    "s390x";
#else
    "";
#endif

// A 32-bit process on a 64-bit kernel makes its own system calls, an emulator the host's: the
// kernel shows the number of this very read in /proc/self/syscall. True where that cannot be read.
bool kernelTakesOurSystemCalls() {
  const int fd = open("/proc/self/syscall", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[256];
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  long number = -1;
  if (length <= 0 || std::from_chars(text, text + length, number).ec != std::errc()) return true;
  return number == SYS_read;
}

}  // namespace

bool runsUnderEmulation() {
  std::ifstream file("/proc/sys/kernel/arch");
  std::string kernel;
  if (!std::getline(file, kernel) || kernel.empty()) return false;
  if (const auto own = isOwnArchitecture(kernel)) {
    if (*own) return false;
    if (kernel == kCompatibleKernel) return !kernelTakesOurSystemCalls();
    return true;
  }
  utsname system{};
  return uname(&system) == 0 && kernel != system.machine;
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
