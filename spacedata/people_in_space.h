#pragma once

// The records of the people-in-space document, apart from the provider so that their decoding and
// encoding can be exercised without the crew register that ParseResponse writes to.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"
#include "spacedata/service_document.h"

namespace spacedata {

// One person of the people-in-space document; the plural name shows in decode errors.
struct Astronauts {
  std::string Name;
  std::string Ship;  // the craft, which PeopleDataSet calls Craft

  static constexpr std::string_view kJsonTypeName = "spacedata.Astronauts";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("name", &Astronauts::Name),
                      platform::json::field("craft", &Astronauts::Ship)};
  }
};

struct peopleInSpace {
  std::string Message;
  std::int64_t Amount = 0;
  std::vector<Astronauts> Payload;

  // The normalised document, the persons by craft: crafts in byte order, each craft's names in
  // document order.
  std::string jsonData() const {
    std::map<std::string, std::vector<std::string>> result;
    for (const Astronauts& person : Payload) {
      result[person.Ship].push_back(person.Name);
    }
    return encodeJson(result);
  }

  static constexpr std::string_view kJsonTypeName = "spacedata.peopleInSpace";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("message", &peopleInSpace::Message),
                      platform::json::field("number", &peopleInSpace::Amount),
                      platform::json::field("people", &peopleInSpace::Payload)};
  }
};

}  // namespace spacedata
