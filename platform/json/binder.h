#pragma once

// Internal to the JSON reader: include platform/json/reader.h instead.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json/cursor.h"
#include "platform/json/schema.h"

namespace platform::json::detail {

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

// Puts the context back as it was when the scope began, whichever way the scope is left.
class ContextScope {
 public:
  explicit ContextScope(Context& context)
      : context_(context),
        rootRecord_(context.rootRecord),
        fieldDepth_(context.fieldKeys.size()),
        inField_(context.inField) {}
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope() {
    context_.rootRecord = rootRecord_;
    context_.fieldKeys.erase(context_.fieldKeys.begin() + static_cast<std::ptrdiff_t>(fieldDepth_),
                             context_.fieldKeys.end());
    context_.inField = inField_;
  }

 private:
  Context& context_;
  std::string_view rootRecord_;
  std::size_t fieldDepth_;
  bool inField_;
};

// Binds what a Cursor reads into C++ values, by the descriptions in schema.h: value() checks
// the kind, and each Member<T>::read calls back the operation for its kind.
class Binder {
 public:
  explicit Binder(Cursor& cursor) : cursor_(cursor) {}

  // JSON null gives target the zero value; a value of any kind but Member<T>::kKind is a
  // type-mismatch error.
  template <class T>
  std::expected<void, Error> value(T& target) {
    const Kind kind = cursor_.peek();
    if (kind == Kind::kNull) {
      cursor_.skipValue();
      target = T{};
      return {};
    }
    if (kind != Member<T>::kKind) {
      return std::unexpected(mismatch(context_, kindName(kind), Member<T>::typeName()));
    }
    return Member<T>::read(*this, target);
  }

  std::expected<void, Error> string(std::string& target) {
    cursor_.readString(target);
    return {};
  }

  std::expected<void, Error> integer(std::int64_t& target) {
    const std::string_view literal = cursor_.readNumber();
    if (auto parsed = parseInt64(literal)) {
      target = *parsed;
      return {};
    }
    return std::unexpected(
        mismatch(context_, "number " + std::string(literal), Member<std::int64_t>::typeName()));
  }

  template <class E>
  std::expected<void, Error> list(std::vector<E>& target) {
    target.clear();
    cursor_.enterArray();
    const ContextScope scope(context_);
    context_.inField = false;
    while (cursor_.nextElement()) {
      auto bound = value(target.emplace_back());
      if (!bound) {
        return bound;
      }
    }
    return {};
  }

  template <class V>
  std::expected<void, Error> map(std::map<std::string, V>& target) {
    cursor_.enterObject();
    const ContextScope scope(context_);
    context_.inField = false;
    while (cursor_.nextMember(context_.key)) {
      std::string key = context_.key;
      V entry{};
      auto bound = value(entry);
      if (!bound) {
        return bound;
      }
      target.insert_or_assign(std::move(key), std::move(entry));
    }
    return {};
  }

  template <Record R>
  std::expected<void, Error> record(R& target) {
    static constexpr auto keys = fieldKeys<R>();
    cursor_.enterObject();
    const ContextScope scope(context_);
    if (context_.rootRecord.empty()) {
      std::string_view name = R::kJsonTypeName;
      context_.rootRecord = name.substr(name.rfind('.') + 1);
    }
    while (cursor_.nextMember(context_.key)) {
      std::size_t index = matchField(keys, context_.key);
      if (index == keys.size()) {
        cursor_.skipValue();
        continue;
      }
      const ContextScope member(context_);
      context_.fieldKeys.push_back(keys[index]);
      context_.inField = true;
      auto bound = field(index, target,
                         std::make_index_sequence<std::tuple_size_v<decltype(R::jsonFields())>>{});
      if (!bound) {
        return bound;
      }
    }
    return {};
  }

 private:
  // Binds the one field whose position is index; || stops at it.
  template <Record R, std::size_t... I>
  std::expected<void, Error> field(std::size_t index, R& target, std::index_sequence<I...>) {
    static constexpr auto fields = R::jsonFields();
    std::expected<void, Error> result;
    static_cast<void>(
        ((index == I ? (result = value(target.*(std::get<I>(fields).member)), true) : false) ||
         ...));
    return result;
  }

  Cursor& cursor_;
  Context context_;
};

}  // namespace platform::json::detail
