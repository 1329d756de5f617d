#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/vfs.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "spacedata/peoplestorage.h"

namespace {

// A fresh folder inside parent, removed with its contents at the end of the benchmark.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "register-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string fileSystemOf(const std::filesystem::path& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return "unknown file system";
  return info.f_type == TMPFS_MAGIC ? "tmpfs" : "disk";
}

// What one run of the tool does per person once the register knows the crew: an update of an
// existing row, each on a connection of its own with the schema check first.
void PostKnownCrew(benchmark::State& state, const std::filesystem::path& parent) {
  const ScratchFolder folder(parent);
  if (!folder.ok()) {
    state.SkipWithError(("cannot create a folder in " + parent.string()).c_str());
    return;
  }
  state.SetLabel(fileSystemOf(folder.path()) + " " + parent.string());

  constexpr std::string_view crew[] = {"Oleg Kononenko",       "Ye Guangfu", "Nikolai Chub",
                                       "Tracy Caldwell Dyson", "Li Cong",    "Matthew Dominick",
                                       "Michael Barratt",      "Li Guangsu", "Jeanette Epps",
                                       "Alexander Grebenkin"};
  spacedata::PeopleStorage storage;
  storage.DatabaseName = "peopleInSpace.db";
  storage.DatabasePath = folder.path().string() + "/";
  for (std::string_view name : crew) {
    if (const auto stored = storage.Post({std::string(name), "ISS"}); stored.sqliteError) {
      state.SkipWithError(stored.sqliteError->message.c_str());
      return;
    }
  }

  std::size_t next = 0;
  for (auto _ : state) {
    const auto result = storage.Post({std::string(crew[next]), "ISS"});
    if (result.sqliteError) {
      state.SkipWithError(result.sqliteError->message.c_str());
      return;
    }
    next = (next + 1) % std::size(crew);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_PeopleStoragePost_WorkingFolder(benchmark::State& state) {
  PostKnownCrew(state, std::filesystem::current_path());
}
// Wall time: on disk most of a post is spent waiting for the file to be synced.
BENCHMARK(BM_PeopleStoragePost_WorkingFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeopleStoragePost_DevShm(benchmark::State& state) { PostKnownCrew(state, "/dev/shm"); }
BENCHMARK(BM_PeopleStoragePost_DevShm)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
