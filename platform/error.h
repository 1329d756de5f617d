#pragma once

#include <string>

namespace platform {

// The failure of an operation: one message text. Layers above the one that made an error hand it
// on unchanged; they never wrap or reword it.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

}  // namespace platform
