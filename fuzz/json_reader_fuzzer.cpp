#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/require.h"
#include "fuzz/utf8_oracle.h"
#include "platform/json_reader.h"
#include "spacedata/locationprovider.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/peopleprovider.h"
#include "spacedata/service_document.h"

// The providers keep their service records to themselves; these have the same shapes, so the
// reader binds exactly what it binds for them.
namespace {

using fuzzing::require;
using platform::json::field;

struct IssNowRecord {
  std::int64_t Timestamp = 0;
  std::string Message;
  spacedata::Coordinate Coordinate;

  static constexpr std::string_view kJsonTypeName = "spacedata.issNowJson";
  static constexpr auto jsonFields() {
    return std::tuple{field("timestamp", &IssNowRecord::Timestamp),
                      field("message", &IssNowRecord::Message),
                      field("iss_position", &IssNowRecord::Coordinate)};
  }
};

struct RisingTimesRecord {
  std::string Message;
  std::optional<std::vector<spacedata::Risings>> Risings;

  static constexpr std::string_view kJsonTypeName = "spacedata.risingTimes";
  static constexpr auto jsonFields() {
    return std::tuple{field("message", &RisingTimesRecord::Message),
                      field("response", &RisingTimesRecord::Risings)};
  }
};

struct PeopleInSpaceRecord {
  std::string Message;
  std::int64_t Amount = 0;
  std::vector<spacedata::Astronauts> Payload;

  static constexpr std::string_view kJsonTypeName = "spacedata.peopleInSpace";
  static constexpr auto jsonFields() {
    return std::tuple{field("message", &PeopleInSpaceRecord::Message),
                      field("number", &PeopleInSpaceRecord::Amount),
                      field("people", &PeopleInSpaceRecord::Payload)};
  }
};

using CrewByCraft = std::map<std::string, std::vector<std::string>>;
using PassList = std::vector<spacedata::Risings>;

void requireText(std::string_view text) {
  require(fuzzing::utf8::isWellFormed(text), "a decoded string is not well-formed UTF-8");
}

void requireTexts(const spacedata::Coordinate& c) {
  requireText(c.Latitude);
  requireText(c.Longitude);
}

bool sameCoordinate(const spacedata::Coordinate& a, const spacedata::Coordinate& b) {
  return a.Latitude == b.Latitude && a.Longitude == b.Longitude;
}

bool samePasses(const PassList& a, const PassList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Rising != b[i].Rising || a[i].Duration != b[i].Duration) return false;
  }
  return true;
}

// Binding either fails exactly as the syntax check does, or succeeds, or meets a value its
// target cannot hold; no other outcome exists.
template <class T>
bool decodes(std::string_view input, T& target,
             const std::expected<std::size_t, platform::Error>& scanned) {
  const auto decoded = platform::json::decode(input, target);
  if (!scanned) {
    require(!decoded && decoded.error().message == scanned.error().message,
            "decode disagrees with the syntax check");
    return false;
  }
  require(decoded || decoded.error().message.starts_with("cannot decode "),
          "an accepted value failed with an error other than a type mismatch");
  return decoded.has_value();
}

// What the reader binds, the writer writes back so that the reader binds it again unchanged.
template <class T, class Same>
void requireStable(const T& value, Same same) {
  T again{};
  const std::string document = spacedata::encodeJson(value);
  require(platform::json::decode(document, again).has_value(), "a written document did not read");
  require(same(value, again), "a value changed on its way through writer and reader");
}

void checkScan(std::string_view input, const std::expected<std::size_t, platform::Error>& scanned) {
  if (!scanned) {
    require(!scanned.error().message.empty(), "a syntax error without text");
    return;
  }
  require(*scanned > 0 && *scanned <= input.size(), "the value's end lies outside the input");
  // Where the first value ends must not depend on what follows it.
  const auto alone = platform::json::scanFirstValue(input.substr(0, *scanned));
  require(alone && *alone == *scanned, "the first value alone is read differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto scanned = platform::json::scanFirstValue(input);
  checkScan(input, scanned);

  IssNowRecord position;
  if (decodes(input, position, scanned)) {
    requireText(position.Message);
    requireTexts(position.Coordinate);
  }
  RisingTimesRecord passes;
  if (decodes(input, passes, scanned)) requireText(passes.Message);
  PeopleInSpaceRecord people;
  if (decodes(input, people, scanned)) {
    requireText(people.Message);
    for (const spacedata::Astronauts& person : people.Payload) {
      requireText(person.Name);
      requireText(person.Ship);
    }
  }

  CrewByCraft crew;
  if (decodes(input, crew, scanned)) {
    for (const auto& [craft, names] : crew) {
      requireText(craft);
      for (const std::string& name : names) requireText(name);
    }
    requireStable(crew, [](const CrewByCraft& a, const CrewByCraft& b) { return a == b; });
  }
  PassList passList;
  if (decodes(input, passList, scanned)) requireStable(passList, samePasses);
  spacedata::Coordinate coordinate;
  if (decodes(input, coordinate, scanned)) {
    requireTexts(coordinate);
    requireStable(coordinate, sameCoordinate);
  }
  return 0;
}
