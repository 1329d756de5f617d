#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "spacedata/people_in_space.h"  // IWYU pragma: export
#include "spacedata/providing.h"

namespace spacedata {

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
