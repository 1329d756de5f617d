/*
 * Feeds arbitrary bytes to the JSON reader and checks that its answers agree with one another. One
 * syntax scan of the input is the yardstick for decoding the same bytes into six different
 * targets. Texts bound from the input are checked for well-formed UTF-8, and three of the targets
 * are also written out and read again to show that nothing changes on the way. A broken rule is
 * reported through require.
 */
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.h"
#include "fuzz/utf8_oracle.h"
#include "platform/error.h"
#include "platform/json/reader.h"
#include "spacedata/iss_now_json.h"
#include "spacedata/locationprovider.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/people_in_space.h"
#include "spacedata/peopleprovider.h"
#include "spacedata/rising_times.h"
#include "spacedata/service_document.h"

namespace {

using fuzzing::require;
using CrewByCraft = std::map<std::string, std::vector<std::string>>;
using PassList = std::vector<spacedata::Risings>;

void requireText(std::string_view text) {
  require(fuzzing::utf8::isWellFormed(text), "a decoded string is not well-formed UTF-8");
}

void requireTexts(const spacedata::Coordinate& c) {
  requireText(c.Latitude);
  requireText(c.Longitude);
}

// Compares the texts, not the numbers they spell: "1.0" and "1" count as different.
bool sameCoordinate(const spacedata::Coordinate& a, const spacedata::Coordinate& b) {
  return a.Latitude == b.Latitude && a.Longitude == b.Longitude;
}

// Order matters, and the size check comes first so that b[i] stays in range.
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
    // The messages must match as well, so both paths have to report the same first problem in the
    // same words.
    require(!decoded && decoded.error().message == scanned.error().message,
            "decode disagrees with the syntax check");
    return false;
  }
  // Where the scan accepts a value with more bytes after it, those bytes must not turn into a
  // syntax error here.
  require(decoded || decoded.error().message.starts_with("cannot decode "),
          "an accepted value failed with an error other than a type mismatch");
  return decoded.has_value();
}

// What the reader binds, the writer writes back so that the reader binds it again unchanged.
template <class T, class Same>
void requireStable(const T& value, Same same) {
  // A fresh target, so a field the writer left out cannot pass by keeping its old value.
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
  // An end of 0 would mean a value made of no bytes, and one past the input would make the substr
  // below meaningless.
  require(*scanned > 0 && *scanned <= input.size(), "the value's end lies outside the input");
  // Where the first value ends must not depend on what follows it.
  const auto alone = platform::json::scanFirstValue(input.substr(0, *scanned));
  // If "[1] x" scans to 3, then "[1]" alone must scan to 3 too.
  require(alone && *alone == *scanned, "the first value alone is read differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view by length: the input may be empty or hold NUL bytes, and nothing terminates it.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto scanned = platform::json::scanFirstValue(input);
  checkScan(input, scanned);

  // Each target starts out fresh and is inspected only after a successful decode, so whatever a
  // failed one leaves behind is never judged.
  spacedata::issNowJson position;
  if (decodes(input, position, scanned)) {
    requireText(position.Message);
    requireTexts(position.Coordinate);
  }
  spacedata::risingTimes passes;
  if (decodes(input, passes, scanned)) requireText(passes.Message);
  spacedata::peopleInSpace people;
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
    // The map's own equality covers craft names, members and the order of members within a craft.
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
