#pragma once

// The pass-time provider's service record, apart from the provider so that its decoding and
// encoding can be exercised on their own.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/service_document.h"

namespace spacedata {

struct risingTimes {
  std::string Message;
  std::optional<std::vector<spacedata::Risings>> Risings;

  std::string jsonData() const { return encodeJson(Risings); }

  static constexpr std::string_view kJsonTypeName = "spacedata.risingTimes";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("message", &risingTimes::Message),
                      platform::json::field("response", &risingTimes::Risings)};
  }
};

}  // namespace spacedata
