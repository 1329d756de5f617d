#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "spacedata/providing.h"
#include "spacedata/rising_times.h"  // IWYU pragma: export

namespace spacedata {

// The pass-prediction document: its passes, as [{"risetime":…,"duration":…},…], or null when the
// service sent no list.
class PassTimeProvider final : public Providing {
 public:
  std::string EndpointString() const override;
  [[nodiscard]] std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const override;
};

}  // namespace spacedata
