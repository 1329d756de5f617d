#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace spacedata {

inline constexpr std::string_view kServiceBaseAddress = "http://api.open-notify.org";

// A source of one service document: where it lives, and how its bytes become the small normalised
// document that a report prints from. A provider holds settings at most (the crew provider's
// DatabaseDirectory), which its operations never change, so a provider can be used any number of
// times and through any reference. Parsing can still have an effect outside the provider: the crew
// provider records every person in the crew register.
class Providing {
 public:
  virtual ~Providing() = default;

  // The document's absolute address; a caller may append a query.
  virtual std::string EndpointString() const = 0;

  // The normalised document for the complete body of the service document: one JSON value and a
  // line feed, never empty. On failure the error alone, never a partial document.
  [[nodiscard]] virtual std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const = 0;
};

}  // namespace spacedata
