#pragma once

#include <cstddef>

namespace testing_support {

// The local date and time that start every fatal line, "2026/12/16 08:01:12 ", as a regular
// expression that std::regex and GoogleTest's death-test matcher both read, and its length.
inline constexpr const char* kFatalStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
inline constexpr std::size_t kFatalStampLength = 20;

}  // namespace testing_support
