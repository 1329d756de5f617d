/*
 * Builds crew maps, pass lists and coordinates from fuzzer bytes, writes each as a JSON document,
 * reads it back and aborts when the result differs from what is expected. One number drawn from
 * the input picks the kind, and the chosen check goes on drawing from the same provider, so
 * changing the order of draws changes what a saved input means. Strings may hold any bytes and are
 * compared with their repaired form; integers must come back exactly.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/require.h"
#include "fuzz/utf8_oracle.h"
#include "platform/json/reader.h"
#include "spacedata/locationprovider.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/service_document.h"

namespace {

using fuzzing::require;
using fuzzing::utf8::replaceIllFormed;
using CrewByCraft = std::map<std::string, std::vector<std::string>>;
using PassList = std::vector<spacedata::Risings>;

// The written document is one JSON value and a line feed; the reader binds it into a fresh
// value, which is returned.
template <class T>
T readBack(const T& value) {
  const std::string document = spacedata::encodeJson(value);
  require(document.ends_with('\n'), "the document does not end with a line feed");
  const auto end = platform::json::scanFirstValue(document);
  // The end must be the offset of the line feed: an empty object and its line feed make 3 bytes,
  // so it has to be 2, and a second value or line feed fails.
  require(end && *end + 1 == document.size(), "the document is not one JSON value");
  T read{};
  const auto decoded = platform::json::decode(document, read);
  require(decoded.has_value(), "a written document did not read");
  return read;
}

void crewRoundTrip(FuzzedDataProvider& bytes) {
  CrewByCraft crew;
  const auto crafts = bytes.ConsumeIntegralInRange<std::size_t>(0, 8);
  // Once the input is spent, every further craft would draw the same empty name.
  for (std::size_t i = 0; i < crafts && bytes.remaining_bytes() > 0; ++i) {
    // A craft drawn twice keeps one entry, to which the later names are added.
    std::vector<std::string>& names = crew[bytes.ConsumeRandomLengthString(64)];
    const auto people = bytes.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t j = 0; j < people; ++j) names.push_back(bytes.ConsumeRandomLengthString(64));
  }
  // Keys that become equal once repaired are written one after the other in byte order of the
  // originals, and the reader keeps the last of them.
  CrewByCraft expected;
  for (const auto& [craft, names] : crew) {
    std::vector<std::string> repaired;
    for (const std::string& name : names) repaired.push_back(replaceIllFormed(name));
    // Craft names of the single bytes FE and FF both become U+FFFD; FF is visited last, so its
    // names must replace those of FE.
    expected.insert_or_assign(replaceIllFormed(craft), std::move(repaired));
  }
  require(readBack(crew) == expected, "the crew did not read back");
}

void passListRoundTrip(FuzzedDataProvider& bytes) {
  std::optional<PassList> passes;
  // An absent list and an empty one are different cases, and both are tried.
  if (bytes.ConsumeBool()) {
    passes.emplace();
    const auto count = bytes.ConsumeIntegralInRange<std::size_t>(0, 32);
    for (std::size_t i = 0; i < count; ++i) {
      spacedata::Risings& rising = passes->emplace_back();
      // The full 64-bit range shows any detour through a double, which would turn 9007199254740993
      // into 9007199254740992.
      rising.Rising = bytes.ConsumeIntegral<std::int64_t>();
      rising.Duration = bytes.ConsumeIntegral<std::int64_t>();
    }
  }
  const auto read = readBack(passes);
  require(read.has_value() == passes.has_value(), "an absent list read back as present or not");
  if (!passes) return;
  // The loop below indexes both lists by one count, so the lengths must agree first.
  require(read->size() == passes->size(), "the pass list changed length");
  for (std::size_t i = 0; i < passes->size(); ++i) {
    require((*read)[i].Rising == (*passes)[i].Rising, "a pass start changed");
    require((*read)[i].Duration == (*passes)[i].Duration, "a pass duration changed");
  }
}

void coordinateRoundTrip(FuzzedDataProvider& bytes) {
  spacedata::Coordinate position;
  position.Latitude = bytes.ConsumeRandomLengthString(256);
  position.Longitude = bytes.ConsumeRandomLengthString(256);
  const spacedata::Coordinate read = readBack(position);
  require(read.Latitude == replaceIllFormed(position.Latitude), "the latitude did not read back");
  require(read.Longitude == replaceIllFormed(position.Longitude),
          "the longitude did not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  // An empty input draws 0 and so checks an empty crew.
  switch (bytes.ConsumeIntegralInRange(0, 2)) {
    case 0:
      crewRoundTrip(bytes);
      break;
    case 1:
      passListRoundTrip(bytes);
      break;
    default:
      coordinateRoundTrip(bytes);
      break;
  }
  return 0;
}
