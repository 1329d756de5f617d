#pragma once

#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/json/reader.h"
#include "spacedata/service_document.h"

namespace fuzzing {

// A provider's document is one JSON value and a line feed, and it is exactly what the writer
// makes of the value that the reader binds from it. Returns that value, as a report reads it.
template <class T>
T requireNormalised(std::string_view document) {
  require(document.ends_with('\n'), "the document does not end with a line feed");
  const auto end = platform::json::scanFirstValue(document);
  require(end && *end + 1 == document.size(), "the document is not one JSON value");
  T value{};
  require(platform::json::decode(document, value).has_value(), "the document does not bind");
  require(spacedata::encodeJson(value) == document, "the document is not in normal form");
  return value;
}

}  // namespace fuzzing
