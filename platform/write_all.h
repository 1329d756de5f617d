#pragma once

// One write of a whole text, or one writev of its pieces: the console and the test helpers write
// with it.

#include <span>
#include <string_view>

namespace platform {

// Writes the whole text to fd with one write(2) call, continuing only where the kernel cut it
// short or a signal interrupted it. A stream that was left non-blocking (the terminal of a shell,
// a pipe that another program shares) is waited on while it is full. False once a write failed.
bool writeAll(int fd, std::string_view text);

// writeAll of the pieces joined, without joining them: one writev(2) call, which the kernel treats
// as one write of the whole.
bool writeAll(int fd, std::span<std::string_view> pieces);

}  // namespace platform
