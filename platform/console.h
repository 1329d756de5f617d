#pragma once

// The console: every print is one write to standard output, closed standard streams and SIGPIPE
// are made harmless at start-up, and the fatal line ends the run with status 1 in one write to
// standard error, also when memory has run out.

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text/format.h"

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

// The body of fatal and fatalQuotingBody: where body is given, args[0] refers to it, and the line
// may quote it in its own memory.
[[noreturn]] void fatalArgs(std::string_view pattern, std::initializer_list<text::FormatArg> args,
                            std::string* body) noexcept;

// Ends the process with status 1 after one write to standard error: the local date and time
// ("2019/10/21 18:33:12 "), format(pattern, args...) and a line feed unless that ends with one.
// Nothing is cleaned up: the operating system releases files and sockets. A line over 64 KiB goes
// out in pieces, one write after the other, only where memory for it cannot be had.
template <class... Args>
requires(std::constructible_from<text::FormatArg, const Args&>&&...)
    [[noreturn]] void fatal(text::PatternFor<Args...> pattern, const Args&... args) {
  fatalArgs(pattern.text(), {text::FormatArg(args)...}, nullptr);
}

// fatal(pattern, body, args...), with the body quoted by the pattern's first verb, %#v, in the
// body's own memory: the run then needs the line's size, not the body's besides.
template <class... Args>
requires(std::constructible_from<text::FormatArg, const Args&>&&...)
    [[noreturn]] void fatalQuotingBody(text::PatternFor<std::string, Args...> pattern,
                                       std::string&& body, const Args&... args) {
  fatalArgs(pattern.text(), {text::FormatArg(body), text::FormatArg(args)...}, &body);
}

// From here on, std::terminate ends the process with a fatal line and status 1, not with an abort:
// for an exception that nothing handles, or that a catch block hands it, a line that names it
// ("unhandled exception: std::bad_alloc"), also where memory ran out before the runtime could make
// the std::bad_alloc. Call it first in main: it reads the time-zone rules now, which the line's
// stamp would need memory for later,
// and ends the process with the line of std::bad_alloc when there is no memory to read them.
void endUnhandledExceptionsWithFatalLine();

}  // namespace platform::console
