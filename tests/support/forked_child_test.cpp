#include "tests/support/forked_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

TEST(ForkedChildTest, CollectsWhatTheChildPrintsThenWhatItReturns) {
  ForkedChild child([] {
    (void)!write(STDOUT_FILENO, "out ", 4);
    (void)!write(STDERR_FILENO, "err ", 4);
    return std::string("returned");
  });
  EXPECT_EQ(child.finish(), "out err returned");
}

// A throw must end the child, not send it back into the test binary to run the rest of it.
TEST(ForkedChildTest, ABodyThatThrowsEndsTheChild) {
  ForkedChild child([]() -> std::string { throw std::runtime_error("boom"); });
  EXPECT_EQ(child.finish(), "the child threw: boom\nchild exited with status 5\n");
}

}  // namespace
}  // namespace testing_support
