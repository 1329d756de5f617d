#pragma once

// Shared by the providers only: the reading and checking of a service document and the writing of
// a normalised document.

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace spacedata {

// Decodes the first JSON value of jsonData into a fresh service record and checks that the
// service reported success. The reader's errors are handed on as they are.
template <class ServiceRecord>
[[nodiscard]] std::expected<ServiceRecord, platform::Error> decodeServiceDocument(
    std::string_view jsonData) {
  if (jsonData.empty()) {
    return std::unexpected(platform::Error{"empty or unset jsonData parameter"});
  }
  ServiceRecord temporaryResultValue{};
  if (auto decoded = platform::json::decode(jsonData, temporaryResultValue); !decoded) {
    return std::unexpected(decoded.error());
  }
  if (temporaryResultValue.Message != "success") {
    return std::unexpected(
        platform::Error{"result json contains error message: " + temporaryResultValue.Message});
  }
  return temporaryResultValue;
}

// The normalised document of a service document whose record needs nothing beyond the check:
// what the record's jsonData writes.
template <class ServiceRecord>
[[nodiscard]] std::expected<std::string, platform::Error> normalisedDocument(
    std::string_view jsonData) {
  const auto temporaryResultValue = decodeServiceDocument<ServiceRecord>(jsonData);
  if (!temporaryResultValue) return std::unexpected(temporaryResultValue.error());
  return temporaryResultValue->jsonData();
}

// A normalised document: value as compact JSON and one line feed. Writing into memory cannot fail
// for the value kinds that documents are made of, so there is no error to return.
template <class T>
std::string encodeJson(const T& value) {
  std::string document;
  platform::json::write(document, value);
  document += '\n';
  return document;
}

}  // namespace spacedata
