#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace testing_support {

// Sets an environment variable for the life of the value, or removes it when the value is
// nullptr, and restores the previous setting afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name, value, nullptr) {}
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    if (afterChange_ != nullptr) afterChange_();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 protected:
  // afterChange, when given, runs after the variable is set and again after it is restored.
  ScopedEnv(const char* name, const char* value, void (*afterChange)())
      : name_(name), afterChange_(afterChange) {
    if (const char* previous = getenv(name)) previous_ = previous;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    if (afterChange_ != nullptr) afterChange_();
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
  void (*afterChange_)();
};

// Sets TZ for the life of the value, and has the C library read it again each time it changes.
class ScopedTz : public ScopedEnv {
 public:
  explicit ScopedTz(const char* zone) : ScopedEnv("TZ", zone, tzset) {}
};

}  // namespace testing_support
