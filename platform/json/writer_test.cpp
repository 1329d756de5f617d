/*
 * Compares the writer's output with exact JSON text, from single strings and integers up to
 * records, lists and maps. The cases go through one helper that writes into an empty string, so
 * each expectation covers the whole output.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"

namespace platform::json {
namespace {

// The member initializers matter to the tests below: they build it both with designated and with
// positional values, start before label.
struct Pass {
  std::int64_t start = 0;
  std::string label;

  static constexpr std::string_view kJsonTypeName = "test.Pass";
  static constexpr auto jsonFields() {
    return std::tuple{field("start", &Pass::start), field("label", &Pass::label)};
  }
};

template <class T>
std::string written(const T& value) {
  std::string out;
  write(out, value);
  return out;
}

TEST(JsonWriterTest, Strings) {
  struct Case {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"", R"("")"},
      {"plain ASCII / DEL \x7f", "\"plain ASCII / DEL \x7f\""},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"Jürgen Ö 宇宙 😀", "\"Jürgen Ö 宇宙 😀\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The copy to std::string picks the Member description to use; schema.h has none for
    // std::string_view.
    EXPECT_EQ(written(std::string(c.text)), c.json);
  }
}

TEST(JsonWriterTest, Integers) {
  EXPECT_EQ(written(std::int64_t{0}), "0");
  EXPECT_EQ(written(std::int64_t{-634}), "-634");
  EXPECT_EQ(written(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(JsonWriterTest, RecordsListsAndMaps) {
  EXPECT_EQ(written(Pass{.start = 5, .label = "x"}), R"({"start":5,"label":"x"})");
  EXPECT_EQ(written(std::vector<Pass>{{1, "a"}, {2, "b"}}),
            R"([{"start":1,"label":"a"},{"start":2,"label":"b"}])");
  EXPECT_EQ(written(std::vector<Pass>{}), "[]");
  EXPECT_EQ(written(std::optional<std::vector<Pass>>{}), "null");
  // A list that is present but empty stays distinct from an absent one, which is null.
  EXPECT_EQ(written(std::optional<std::vector<Pass>>{std::vector<Pass>{}}), "[]");
  EXPECT_EQ(written(std::map<std::string, std::vector<std::string>>{}), "{}");
}

// Keys are written with the escapes of any other text: a craft named Soyuz "MS" <2> stays one key.
TEST(JsonWriterTest, MapKeysInByteOrder) {
  // Listed out of order on purpose. B (0x42) and S (0x53) sort before a (0x61), and the key
  // starting with byte 0xC3 comes last, which holds only if bytes compare as unsigned.
  const std::map<std::string, std::vector<std::string>> crew{
      {"b", {"1"}}, {"a", {"2", "3"}},          {"B", {"4"}}, {"ab", {}}, {"\xc3\x96", {}},
      {"", {"5"}},  {"Soyuz \"MS\" <2>", {"6"}}};
  EXPECT_EQ(written(crew),
            R"({"":["5"],"B":["4"],"Soyuz \"MS\" \u003c2\u003e":["6"],"a":["2","3"],"ab":[],)"
            R"("b":["1"],"Ö":[]})");
}

}  // namespace
}  // namespace platform::json
