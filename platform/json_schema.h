#pragma once

#include <concepts>
#include <string_view>
#include <tuple>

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
//   static constexpr std::string_view jsonTypeName = "spacedata.Coordinate";
//   static constexpr auto jsonFields() {
//     return std::tuple{json::field("latitude", &Coordinate::Latitude), ...};
//   }
//
// Member types: std::string, std::int64_t, another record, std::vector<T>,
// std::optional<std::vector<T>> (a list that may be absent: JSON null) and
// std::map<std::string, T>.
template <class T>
concept Record = requires {
  { T::jsonTypeName } -> std::convertible_to<std::string_view>;
  T::jsonFields();
};

}  // namespace platform::json
