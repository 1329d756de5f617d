#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json_schema.h"

namespace platform::json {

// Checks the syntax of the first JSON value in input, after any leading JSON whitespace, and
// returns the offset just past its end. Bytes after that value are never looked at. Fails with
// "EOF" when there is no value at all, "unexpected EOF" when input stops inside it, or an
// "invalid character ..." text naming the offending byte and what was expected there.
[[nodiscard]] std::expected<std::size_t, Error> scanFirstValue(std::string_view input);

// Binds the first JSON value of input into target (see json_schema.h for the member types).
// The value's syntax is checked in full before anything is stored. JSON null gives its target
// the zero value (empty text, 0, an absent list, a record of zero values), also where it repeats
// a key that an earlier member had filled; a value of a kind that its target cannot hold ends
// decoding with a type-mismatch error, even where the rest of the document would have bound.
template <class T>
[[nodiscard]] std::expected<void, Error> decode(std::string_view input, T& target);

namespace detail {

enum class Kind { kObject, kArray, kString, kNumber, kBool, kNull };

// Reads a value that scanFirstValue has accepted, so it never meets a syntax error and needs no
// checks of its own.
class Cursor {
 public:
  explicit Cursor(std::string_view validated) : text_(validated) {}

  // Kind of the next value, with the whitespace before it consumed.
  Kind peek();
  void skipValue();
  // Decodes escapes; ill-formed UTF-8 and lone surrogates become U+FFFD.
  void readString(std::string& out);
  // The number's literal exactly as written.
  std::string_view readNumber();

  void enterObject();
  // Consumes the separator before the next member and reads its key into key; false once the
  // closing brace has been consumed.
  bool nextMember(std::string& key);
  void enterArray();
  // Consumes the separator before the next element; false once the closing bracket has been
  // consumed.
  bool nextElement();

 private:
  void skipWhitespace();
  void skipString();

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The value of a number written without fraction or exponent within the signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view literal);

std::string_view kindName(Kind kind);

// The field a member key fills: the one with an equal key, else the first one equal to it when
// ASCII letter case is ignored; keys.size() when none fits.
std::size_t matchField(std::span<const std::string_view> keys, std::string_view key);

// Where the value being bound sits, for the type-mismatch text: the outermost record on the way
// and the keys of the fields from there.
struct Context {
  std::string_view rootRecord;
  std::vector<std::string_view> fieldKeys;
  // True while the value is held directly by a record field rather than by a list or a map.
  bool inField = false;
  // Reused for every record member key, so keys cost no allocation of their own.
  std::string key;
};

Error mismatch(const Context& context, std::string_view found, const std::string& typeName);

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

template <class T>
struct IsOptionalVector : std::false_type {};
template <class E>
struct IsOptionalVector<std::optional<std::vector<E>>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V>
struct IsStringMap<std::map<std::string, V>> : std::true_type {};

template <class T>
std::string typeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "int64";
  } else if constexpr (IsVector<T>::value) {
    return "[]" + typeName<typename T::value_type>();
  } else if constexpr (IsOptionalVector<T>::value) {
    return typeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map[string]" + typeName<typename T::mapped_type>();
  } else {
    static_assert(Record<T>, "no JSON binding for this member type");
    return std::string(T::jsonTypeName);
  }
}

template <Record T>
constexpr auto fieldKeys() {
  return std::apply(
      [](auto... fields) { return std::array<std::string_view, sizeof...(fields)>{fields.key...}; },
      T::jsonFields());
}

template <class T>
std::expected<void, Error> bindValue(Cursor& cursor, T& target, Context& context);

template <Record T, std::size_t... I>
std::expected<void, Error> bindField(std::size_t index, Cursor& cursor, T& target, Context& context,
                                     std::index_sequence<I...>) {
  static constexpr auto fields = T::jsonFields();
  std::expected<void, Error> result;
  // Binds the one field whose position is index; || stops at it.
  static_cast<void>(
      ((index == I
            ? (result = bindValue(cursor, target.*(std::get<I>(fields).member), context), true)
            : false) ||
       ...));
  return result;
}

template <Record T>
std::expected<void, Error> bindRecord(Cursor& cursor, T& target, Context& context) {
  static constexpr auto keys = fieldKeys<T>();
  cursor.enterObject();
  const bool outermost = context.rootRecord.empty();
  if (outermost) {
    std::string_view name = T::jsonTypeName;
    context.rootRecord = name.substr(name.rfind('.') + 1);
  }
  const bool wasInField = context.inField;
  while (cursor.nextMember(context.key)) {
    std::size_t index = matchField(keys, context.key);
    if (index == keys.size()) {
      cursor.skipValue();
      continue;
    }
    context.fieldKeys.push_back(keys[index]);
    context.inField = true;
    auto bound =
        bindField(index, cursor, target, context,
                  std::make_index_sequence<std::tuple_size_v<decltype(T::jsonFields())>>{});
    if (!bound) {
      return bound;
    }
    context.fieldKeys.pop_back();
  }
  context.inField = wasInField;
  if (outermost) {
    context.rootRecord = {};
  }
  return {};
}

template <class E>
std::expected<void, Error> bindList(Cursor& cursor, std::vector<E>& target, Context& context) {
  target.clear();
  cursor.enterArray();
  const bool wasInField = context.inField;
  context.inField = false;
  while (cursor.nextElement()) {
    auto bound = bindValue(cursor, target.emplace_back(), context);
    if (!bound) {
      return bound;
    }
  }
  context.inField = wasInField;
  return {};
}

// Entries already in the map stay; a key met again gets the later value.
template <class V>
std::expected<void, Error> bindMap(Cursor& cursor, std::map<std::string, V>& target,
                                   Context& context) {
  cursor.enterObject();
  const bool wasInField = context.inField;
  context.inField = false;
  while (cursor.nextMember(context.key)) {
    std::string key = context.key;
    V value{};
    auto bound = bindValue(cursor, value, context);
    if (!bound) {
      return bound;
    }
    target.insert_or_assign(std::move(key), std::move(value));
  }
  context.inField = wasInField;
  return {};
}

template <class T>
std::expected<void, Error> bindValue(Cursor& cursor, T& target, Context& context) {
  const Kind kind = cursor.peek();
  if (kind == Kind::kNull) {
    cursor.skipValue();
    target = T{};
    return {};
  }
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (kind == Kind::kNumber) {
      std::string_view literal = cursor.readNumber();
      if (auto value = parseInt64(literal)) {
        target = *value;
        return {};
      }
      return std::unexpected(mismatch(context, "number " + std::string(literal), "int64"));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (kind == Kind::kString) {
      cursor.readString(target);
      return {};
    }
  } else if constexpr (IsVector<T>::value) {
    if (kind == Kind::kArray) {
      return bindList(cursor, target, context);
    }
  } else if constexpr (IsOptionalVector<T>::value) {
    if (kind == Kind::kArray) {
      typename T::value_type list;
      auto bound = bindList(cursor, list, context);
      if (bound) {
        target = std::move(list);
      }
      return bound;
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (kind == Kind::kObject) {
      return bindMap(cursor, target, context);
    }
  } else if constexpr (Record<T>) {
    if (kind == Kind::kObject) {
      return bindRecord(cursor, target, context);
    }
  }
  return std::unexpected(mismatch(context, kindName(kind), typeName<T>()));
}

}  // namespace detail

template <class T>
std::expected<void, Error> decode(std::string_view input, T& target) {
  auto end = scanFirstValue(input);
  if (!end) {
    return std::unexpected(std::move(end.error()));
  }
  detail::Cursor cursor(input.substr(0, *end));
  detail::Context context;
  return detail::bindValue(cursor, target, context);
}

}  // namespace platform::json
