#pragma once

// A table of texts that code made, each with the text that it should be: the shape of the
// formatter's and the quoting's boundary tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

struct TextCase {
  std::string got;
  std::string_view want;
};

inline void expectTexts(std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace testing_support
