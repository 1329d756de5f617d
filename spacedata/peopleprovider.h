#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/json/schema.h"
#include "spacedata/providing.h"

namespace spacedata {

// One person of the people-in-space document.
struct Astronauts {
  std::string Name;
  std::string Ship;

  static constexpr std::string_view kJsonTypeName = "spacedata.Astronauts";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("name", &Astronauts::Name),
                      platform::json::field("craft", &Astronauts::Ship)};
  }
};

// The people-in-space document: who is aboard which craft, as {"craft":["name",…],…}. Parsing it
// records every person in the crew register, the only writer of that file.
class PeopleProvider final : public Providing {
 public:
  // Prefix of the register's file, joined to its name without a separator: empty for the working
  // directory, otherwise a folder path that ends with "/".
  std::string DatabaseDirectory;

  std::string EndpointString() const override;
  [[nodiscard]] std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const override;
};

}  // namespace spacedata
