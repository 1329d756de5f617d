#pragma once

#include <string_view>

namespace platform::console {

// Writes text to standard output in one write, unbuffered, so that everything printed stands before
// a later fatal line on standard error. Write errors are ignored: a closed terminal or pipe must
// not stop a run halfway through its database work.
void print(std::string_view text);

// Opens /dev/null on each of the standard streams (0, 1, 2) that is closed, so that no socket or
// file opened later takes a standard stream's number and receives console output. Call before
// anything opens a file. Ends the process with status 1 when /dev/null cannot be opened.
void openClosedStandardStreams();

// Makes a closed pipe on standard output an ignored write error instead of a killing signal.
void ignoreBrokenPipe();

// Ends the process with status 1 after writing, in one write to standard error, the local date and
// time ("2019/10/21 18:33:12 "), the message and a line feed unless the message ends with one.
// Nothing is cleaned up: the operating system releases files and sockets.
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform::console
