#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/normalised_document.h"
#include "fuzz/require.h"
#include "spacedata/peopleprovider.h"

namespace {

// The register's folder, made once per process: in memory where /dev/shm exists, since every
// input with people in it writes to the database.
std::filesystem::path& registerFolder() {
  static std::filesystem::path folder;
  return folder;
}

std::filesystem::path temporaryRoot() {
  if (const char* tmp = getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return "/tmp";
}

void removeRegisterFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(registerFolder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (temporaryRoot() / "people-fuzzer-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  registerFolder() = pattern;
  (void)std::atexit(removeRegisterFolder);  // without it the folder is only left behind
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::require;
  // A fresh register for every input, so that an input found here fails the same way when it
  // is run again on its own.
  std::error_code ignored;
  for (const char* file : {"peopleInSpace.db", "peopleInSpace.db-journal"}) {
    std::filesystem::remove(registerFolder() / file, ignored);
  }

  spacedata::PeopleProvider provider;
  provider.DatabaseDirectory = registerFolder().string() + "/";
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = provider.ParseResponse(body);
  if (!document) {
    require(!document.error().message.empty(), "a failure without text");
    return 0;
  }
  fuzzing::requireNormalised<std::map<std::string, std::vector<std::string>>>(*document);
  return 0;
}
