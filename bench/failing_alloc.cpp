// An LD_PRELOAD library that makes chosen heap allocations of a process fail, to see how a run
// ends when memory runs out at any one point. Every allocation counts, from the first one that the
// dynamic loader makes through the C library, before main, to the last one at exit, in every
// thread: malloc, calloc, realloc, reallocarray, posix_memalign, aligned_alloc, memalign, valloc
// and pvalloc (operator new and its aligned forms end in these).
//
//   FAILING_ALLOC_AT=N        the N-th allocation fails (from 1; unset or 0: none fails)
//   FAILING_ALLOC_MODE=once   only the N-th fails (the default)
//   FAILING_ALLOC_MODE=onward the N-th and every later one fail
//   FAILING_ALLOC_COUNT=FILE  the number of allocations so far, kept up to date in FILE, so that it
//                             holds however the process ends; then the number of them that the
//                             libraries made while they started, before the program's own code:
//                             two 8-byte counts in the machine's order
//
// The memory itself comes from the C library's own allocator, so free and malloc_usable_size stay
// the C library's.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The C library's own allocator, under the names that glibc exports for a library such as this.
// NOLINTBEGIN(bugprone-reserved-identifier): they are glibc's names, not ours to choose
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

enum class Mode : std::uint8_t { kNone, kOnce, kOnward };

struct Settings {
  Mode mode = Mode::kNone;
  std::uint64_t failAt = 0;
};

struct Counts {
  std::atomic<std::uint64_t> made{0};
  std::atomic<std::uint64_t> beforeProgram{0};
};

// The counts live here until FAILING_ALLOC_COUNT maps a file over them.
Counts ownCounts;
Counts* counts = &ownCounts;
Settings settings;
bool settingsRead = false;

// Plain decimal digits only, without strtoull's locale, signs and blanks.
bool parseCount(const char* text, std::uint64_t& value) {
  if (text == nullptr || *text == '\0') return false;
  value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(*text - '0');
  }
  return true;
}

[[noreturn]] void refuse(const char* message) {
  constexpr char prefix[] = "failing_alloc: ";
  (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
  std::size_t length = 0;
  while (message[length] != '\0') ++length;
  (void)!write(STDERR_FILENO, message, length);
  _exit(125);
}

// The shared mapping keeps the count in the file even when the process ends without exit().
void mapCounter(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, sizeof(Counts)) != 0) refuse("cannot open the count file\n");
  void* mapped = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) refuse("cannot map the count file\n");
  auto* shared = static_cast<Counts*>(mapped);
  shared->made.store(ownCounts.made.load());
  counts = shared;
}

// Read at the first allocation, which comes before any second thread exists; getenv does not
// allocate. Allocations made before the C library has its environment could never be failed, so
// counting refuses to run if there were any: its N would name allocations beyond reach.
void readSettings() {
  if (environ == nullptr) return;
  settingsRead = true;
  if (const char* path = std::getenv("FAILING_ALLOC_COUNT")) {
    if (ownCounts.made.load() != 0) refuse("allocations came before the environment was known\n");
    mapCounter(path);
  }
  const char* at = std::getenv("FAILING_ALLOC_AT");
  if (at == nullptr) return;
  std::uint64_t failAt = 0;
  if (!parseCount(at, failAt)) refuse("FAILING_ALLOC_AT is not a count\n");
  const char* mode = std::getenv("FAILING_ALLOC_MODE");
  auto same = [](const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
  };
  if (failAt == 0) return;
  if (mode == nullptr || same(mode, "once")) {
    settings = {Mode::kOnce, failAt};
  } else if (same(mode, "onward")) {
    settings = {Mode::kOnward, failAt};
  } else {
    refuse("FAILING_ALLOC_MODE is neither once nor onward\n");
  }
}

// Counts one allocation; true when it is to fail.
bool failsNow() {
  if (!settingsRead) readSettings();
  const std::uint64_t number = counts->made.fetch_add(1, std::memory_order_relaxed) + 1;
  switch (settings.mode) {
    case Mode::kOnce:
      return number == settings.failAt;
    case Mode::kOnward:
      return number >= settings.failAt;
    case Mode::kNone:
      break;
  }
  return false;
}

void* failed() {
  errno = ENOMEM;
  return nullptr;
}

// The dynamic loader starts a preloaded library after the libraries that the program links, which
// it does not depend on, and just before the program itself.
__attribute__((constructor)) void markProgramStart() {
  if (!settingsRead) readSettings();
  counts->beforeProgram.store(counts->made.load());
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return failsNow() ? failed() : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return failsNow() ? failed() : __libc_calloc(count, size);
}

// realloc(p, 0) frees p, and a failure there would leave the caller unsure whether it did: such a
// call is passed on without counting.
void* realloc(void* old, std::size_t size) {
  if (old != nullptr && size == 0) return __libc_realloc(old, size);
  return failsNow() ? failed() : __libc_realloc(old, size);
}

// The C library's own reallocarray would reach its realloc without passing through this one.
void* reallocarray(void* old, std::size_t count, std::size_t size) {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) return failed();
  return realloc(old, total);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (failsNow()) return ENOMEM;
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *result = memory;
  return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return failsNow() ? failed() : __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return failsNow() ? failed() : __libc_memalign(alignment, size);
}

void* valloc(std::size_t size) { return failsNow() ? failed() : __libc_valloc(size); }

void* pvalloc(std::size_t size) { return failsNow() ? failed() : __libc_pvalloc(size); }

}  // extern "C"
