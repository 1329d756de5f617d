#pragma once

#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// The failure of an operation: one message text. Layers above the one that made an error hand it
// on unchanged; they never wrap or reword it.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

// The next step of an operation: step(value), or step() after a std::expected<void>, where result
// holds a value; else result's error, as the step's own result type. std::expected::and_then does
// this from C++23's library on, which g++ 12's lacks.
template <class T, class Step>
auto andThen(std::expected<T, Error> result, Step&& step) {
  if constexpr (std::is_void_v<T>) {
    using Next = std::invoke_result_t<Step>;
    if (!result) return Next(std::unexpect, std::move(result.error()));
    return std::invoke(std::forward<Step>(step));
  } else {
    using Next = std::invoke_result_t<Step, T&&>;
    if (!result) return Next(std::unexpect, std::move(result.error()));
    return std::invoke(std::forward<Step>(step), std::move(*result));
  }
}

}  // namespace platform
