#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json_schema.h"

namespace platform::json {

// Appends text as a JSON string: HTML-safe (<, > and & as \u003c, \u003e, \u0026), U+2028 and
// U+2029 escaped for JavaScript, each byte that is not well-formed UTF-8 as \ufffd.
void writeString(std::string& out, std::string_view text);

void writeInteger(std::string& out, std::int64_t value);

// Appends value as compact JSON: records as objects in field order, lists as arrays, an absent
// list as null, maps as objects with their keys in byte order.
template <class T>
void write(std::string& out, const T& value);

namespace detail {

template <class T>
struct Writer;

template <>
struct Writer<std::string> {
  static void write(std::string& out, const std::string& value) { writeString(out, value); }
};

template <>
struct Writer<std::int64_t> {
  static void write(std::string& out, std::int64_t value) { writeInteger(out, value); }
};

template <class T>
struct Writer<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      Writer<T>::write(out, list[i]);
    }
    out += ']';
  }
};

template <class T>
struct Writer<std::optional<std::vector<T>>> {
  static void write(std::string& out, const std::optional<std::vector<T>>& list) {
    if (!list) {
      out += "null";
      return;
    }
    Writer<std::vector<T>>::write(out, *list);
  }
};

// std::map orders std::string keys with char_traits<char>, which compares bytes as unsigned
// values: exactly the order the output needs.
template <class T>
struct Writer<std::map<std::string, T>> {
  static void write(std::string& out, const std::map<std::string, T>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) out += ',';
      first = false;
      writeString(out, key);
      out += ':';
      Writer<T>::write(out, value);
    }
    out += '}';
  }
};

template <class R, class M>
void writeMember(std::string& out, bool& first, const R& record, const Field<R, M>& field) {
  if (!first) out += ',';
  first = false;
  writeString(out, field.key);
  out += ':';
  Writer<M>::write(out, record.*field.member);
}

template <Record R>
struct Writer<R> {
  static void write(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    std::apply([&](const auto&... fields) { (writeMember(out, first, record, fields), ...); },
               R::jsonFields());
    out += '}';
  }
};

}  // namespace detail

template <class T>
void write(std::string& out, const T& value) {
  detail::Writer<T>::write(out, value);
}

}  // namespace platform::json
