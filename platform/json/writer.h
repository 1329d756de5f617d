#pragma once

// The JSON writer: the normalised documents that the providers make.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"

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

// The writer's operation for each kind of JSON value; Member<T>::write in schema.h calls the
// one for its type.
class Output {
 public:
  explicit Output(std::string& out) : out_(out) {}

  void string(std::string_view text) { writeString(out_, text); }
  void integer(std::int64_t value) { writeInteger(out_, value); }
  void null() { out_ += "null"; }

  template <class E>
  void list(const std::vector<E>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      Member<E>::write(*this, list[i]);
    }
    out_ += ']';
  }

  template <class V>
  void map(const std::map<std::string, V>& map) {
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) out_ += ',';
      first = false;
      writeString(out_, key);
      out_ += ':';
      Member<V>::write(*this, value);
    }
    out_ += '}';
  }

  template <Record R>
  void record(const R& record) {
    out_ += '{';
    bool first = true;
    std::apply([&](const auto&... fields) { (member(first, record, fields), ...); },
               R::jsonFields());
    out_ += '}';
  }

 private:
  template <class R, class M>
  void member(bool& first, const R& record, const Field<R, M>& field) {
    if (!first) out_ += ',';
    first = false;
    writeString(out_, field.key);
    out_ += ':';
    Member<M>::write(*this, record.*field.member);
  }

  std::string& out_;
};

}  // namespace detail

template <class T>
void write(std::string& out, const T& value) {
  detail::Output output(out);
  Member<T>::write(output, value);
}

}  // namespace platform::json
