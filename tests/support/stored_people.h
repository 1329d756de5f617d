#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One row of the crew register's table, read with SQLite itself.
struct StoredPerson {
  std::string name, craft, firstAppearance, lastAppearance;
};

// The rows of spaceguys in id order; a test failure when the file cannot be read.
std::vector<StoredPerson> storedPeople(const std::string& databasePath);

}  // namespace testing_support
