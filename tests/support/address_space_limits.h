#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Why an address-space limit (ulimit -v, RLIMIT_AS) cannot bound the memory of the code under test
// in this run, or nothing where it does. Two things break that bond: AddressSanitizer, which
// reserves far more address space than such a limit leaves, and a user-mode emulator (qemu-user,
// as binfmt starts it for a cross-built binary), whose own address space the limit bounds instead.
std::optional<std::string> whyAddressSpaceLimitsDoNotHold();

// Whether this process runs under a user-mode emulator rather than on a processor that runs its
// instructions itself. The emulator answers uname() with the architecture that it emulates, but
// it passes /proc/sys/kernel/arch through as it reads: that file names the kernel's, and so the
// processor's, own architecture. An armhf build on an arm64 kernel runs natively (the processor's
// 32-bit mode), as on a Raspberry Pi with a 64-bit kernel. False where the kernel has no such file,
// so that the tests run and show any failure instead of skipping.
bool runsUnderEmulation();

}  // namespace testing_support
