#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "spacedata/iss_now_json.h"  // IWYU pragma: export
#include "spacedata/providing.h"

namespace spacedata {

// The current-position document: its position, as {"latitude":"…","longitude":"…"}.
class LocationProvider final : public Providing {
 public:
  std::string EndpointString() const override;
  [[nodiscard]] std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const override;
};

}  // namespace spacedata
