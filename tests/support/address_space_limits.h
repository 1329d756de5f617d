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
// instructions itself. The emulator passes /proc/sys/kernel/arch through as it reads: that file
// names the kernel's, and so the processor's, own architecture. Where that is this build's own
// architecture, the code runs natively; where it is the 64-bit kernel that may also run this
// 32-bit build in its compatibility mode (i386 on x86_64, armel and armhf on aarch64, as on a
// Raspberry Pi with a 64-bit kernel), the numbers under which the kernel receives this process's
// system calls decide; any other kernel needs an emulator. A build for an architecture that the
// code does not know compares the file with uname(), which the emulator answers with the
// architecture that it emulates. False where the kernel has no such file, so that the tests run
// and show any failure instead of skipping.
bool runsUnderEmulation();

}  // namespace testing_support
