#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace fuzzing {

// A broken property is a finding like a crash: abort, so that libFuzzer keeps the input.
inline void require(bool holds, std::string_view what,
                    std::source_location where = std::source_location::current()) {
  if (holds) return;
  (void)std::fprintf(stderr, "%s:%u: property broken: %.*s\n", where.file_name(),
                     static_cast<unsigned>(where.line()), static_cast<int>(what.size()),
                     what.data());
  std::abort();
}

}  // namespace fuzzing
