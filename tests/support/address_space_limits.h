#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Why an address-space limit (ulimit -v, RLIMIT_AS) cannot bound the memory of the code under test
// in this run, or nothing where it does. Two things break that bond: AddressSanitizer, which
// reserves far more address space than such a limit leaves, and a user-mode emulator (qemu-user,
// as binfmt starts it for a cross-built binary), whose own address space the limit bounds instead.
std::optional<std::string> whyAddressSpaceLimitsDoNotHold();

// Whether this process runs under a user-mode emulator: /proc/sys/kernel/arch, which an emulator
// passes through, names the real processor. False where that file is missing, so that tests run.
bool runsUnderEmulation();

}  // namespace testing_support
