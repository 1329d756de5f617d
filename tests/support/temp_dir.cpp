/*
 * Makes the folder with mkdtemp or throws; cleanup ignores errors, since a destructor must not
 * throw.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sampleapp-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  // mkdtemp has replaced the X's in place, so pattern is now the real path.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Without owner rights on the folder, remove_all could not list or unlink its entries.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
