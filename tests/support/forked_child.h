#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// A forked copy of the test process that runs a function and hands back the text it returns, so
// that a test can run code as another user or as several processes at once.
class ForkedChild {
 public:
  enum class User {
    kCurrent,
    // Drops to the user nobody when running as root, which ignores file modes otherwise.
    kNobody,
  };

  explicit ForkedChild(const std::function<std::string()>& body, User user = User::kCurrent);
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Waits for the child: the text it returned, followed by a line about its status if it did not
  // end normally.
  std::string finish();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace testing_support
