#pragma once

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

// Ends the process with status 1 after writing, in one write to standard error, the local date and
// time ("2019/10/21 18:33:12 "), the message as it stands and a line feed unless the message ends
// with one. Nothing is cleaned up: the operating system releases files and sockets.
[[noreturn]] void fatal(std::string_view message);

// fatal(format(pattern, args...)), but the message is formatted straight into the line rather than
// built first (see formatArgsTo): a parse failure quotes the whole response body. A line that fits
// 64 KiB needs no memory at all; a longer one takes its exact length once. Only when that cannot
// be had does it go out in successive writes, with nothing else written between them, so that
// running out of memory still ends with its line.
// The pattern must fit args, as in formatArgs.
[[noreturn]] void fatalArgs(std::string_view pattern,
                            std::initializer_list<text::FormatArg> args) noexcept;
template <class... Args>
requires(sizeof...(Args) > 0 && (std::constructible_from<text::FormatArg, const Args&> && ...))
    [[noreturn]] void fatal(text::PatternFor<Args...> pattern, const Args&... args) {
  fatalArgs(pattern.text(), {text::FormatArg(args)...});
}

// fatal(pattern, page, args...) for a page that the run has no further use for, quoted by the
// pattern's first verb, which must be a %#v: the same line, written in one write, but the page's
// own memory holds most of it, so that the run needs the line's size and not the page's besides
// (a quoted page can be four times the page). The page's bytes are overwritten. Where that memory
// cannot be had, it is fatal(pattern, page, args...).
[[noreturn]] void fatalQuotingPageArgs(std::string_view pattern, std::string& page,
                                       std::initializer_list<text::FormatArg> pageAndArgs) noexcept;
template <class... Args>
requires(std::constructible_from<text::FormatArg, const Args&>&&...)
    [[noreturn]] void fatalQuotingPage(text::PatternFor<std::string, Args...> pattern,
                                       std::string&& page, const Args&... args) {
  fatalQuotingPageArgs(pattern.text(), page, {text::FormatArg(page), text::FormatArg(args)...});
}

// From here on, an exception that nothing handles ends the process with a fatal line that names
// it ("unhandled exception: std::bad_alloc") and status 1, not with an abort; so does memory that
// runs out so far that the runtime cannot even make the std::bad_alloc. Call it first in main: it
// also reads now the time-zone rules that the line's stamp would otherwise need memory for later,
// and ends the process with the line of std::bad_alloc when there is no memory to read them.
void endUnhandledExceptionsWithFatalLine();

// Inside a catch block: ends the process with the fatal line for the exception being handled.
// Allocates nothing, so it works when memory has run out.
[[noreturn]] void fatalForCurrentException() noexcept;

}  // namespace platform::console
