#pragma once

// What a record is to the JSON reader and writer: its fields and keys, and for each member type the
// one kind of JSON value that fills it and how it is read and written.

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace platform::json {

// One member of a record as JSON sees it: its key and the C++ member that holds its value.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// A record takes part in JSON reading and writing by declaring its type name (for error texts)
// and its fields in declaration order:
//
//   static constexpr std::string_view kJsonTypeName = "geo.Place";
//   static constexpr auto jsonFields() {
//     return std::tuple{json::field("name", &Place::Name), ...};
//   }
//
// Its members are of the types that Member describes below.
template <class T>
concept Record = requires {
  { T::kJsonTypeName } -> std::convertible_to<std::string_view>;
  T::jsonFields();
};

// The kinds of JSON value.
enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

// The keys of a record's fields, in field order.
template <Record R>
constexpr auto fieldKeys() {
  return std::apply(
      [](auto... fields) { return std::array<std::string_view, sizeof...(fields)>{fields.key...}; },
      R::jsonFields());
}

// How each member type stands in JSON, shared by the reader and the writer. A description names
// the type in plain words for type-mismatch texts (typeName, and typeNames for a list of them), the
// one kind of JSON value that fills it besides
// null (kKind; null always gives the zero value), and how it reads and writes in terms of the
// operations that the reader (binder.h) and the writer (writer.h) offer for each kind:
// string, integer, list, map, record, null. A new member type is one more description here.
template <class T>
struct Member {
  static_assert(!std::is_same_v<T, T>, "no JSON description for this member type");
};

template <>
struct Member<std::string> {
  static constexpr Kind kKind = Kind::kString;
  static std::string typeName() { return "text"; }
  static std::string typeNames() { return "texts"; }
  static auto read(auto& in, std::string& value) { return in.string(value); }
  static void write(auto& out, const std::string& value) { out.string(value); }
};

// Only a number without fraction or exponent within the signed 64-bit range fills it.
template <>
struct Member<std::int64_t> {
  static constexpr Kind kKind = Kind::kNumber;
  static std::string typeName() { return "integer"; }
  static std::string typeNames() { return "integers"; }
  static auto read(auto& in, std::int64_t& value) { return in.integer(value); }
  static void write(auto& out, std::int64_t value) { out.integer(value); }
};

template <class E>
struct Member<std::vector<E>> {
  static constexpr Kind kKind = Kind::kArray;
  static std::string typeName() { return "list of " + Member<E>::typeNames(); }
  static std::string typeNames() { return "lists of " + Member<E>::typeNames(); }
  static auto read(auto& in, std::vector<E>& value) { return in.list(value); }
  static void write(auto& out, const std::vector<E>& value) { out.list(value); }
};

// A list that may be absent: JSON null.
template <class E>
struct Member<std::optional<std::vector<E>>> {
  static constexpr Kind kKind = Kind::kArray;
  static std::string typeName() { return Member<std::vector<E>>::typeName(); }
  static std::string typeNames() { return Member<std::vector<E>>::typeNames(); }
  static auto read(auto& in, std::optional<std::vector<E>>& value) {
    std::vector<E> list;
    auto bound = in.list(list);
    if (bound) value = std::move(list);
    return bound;
  }
  static void write(auto& out, const std::optional<std::vector<E>>& value) {
    if (value) {
      out.list(*value);
    } else {
      out.null();
    }
  }
};

// Reading keeps entries already in the map, and a key met again gets the later value. Writing
// gives the keys in byte order: std::map orders std::string keys with char_traits<char>, which
// compares bytes as unsigned values.
template <class V>
struct Member<std::map<std::string, V>> {
  static constexpr Kind kKind = Kind::kObject;
  static std::string typeName() { return "map from text to " + Member<V>::typeName(); }
  static std::string typeNames() { return "maps from text to " + Member<V>::typeName(); }
  static auto read(auto& in, std::map<std::string, V>& value) { return in.map(value); }
  static void write(auto& out, const std::map<std::string, V>& value) { out.map(value); }
};

template <Record R>
struct Member<R> {
  static constexpr Kind kKind = Kind::kObject;
  static std::string typeName() { return std::string(R::kJsonTypeName); }
  static std::string typeNames() { return std::string(R::kJsonTypeName) + " records"; }
  static auto read(auto& in, R& value) { return in.record(value); }
  static void write(auto& out, const R& value) { out.record(value); }
};

}  // namespace platform::json
