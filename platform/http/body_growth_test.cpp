#include "platform/http/body_growth.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace platform::http {
namespace {

// As the limit, this takes the cap out of play, leaving only doubling and the claim to decide.
constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();
// What one string holds where addresses are 32 bits, whatever this build's own width.
constexpr std::size_t k32BitLargest = 0x3fffffff;
constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(GrownBodyCapacity, GrowsAsStringsGrowOrToTheClaimWhereItIsNear) {
  struct Case {
    const char* name;
    std::size_t size, more, capacity;
    std::int64_t announced;
    std::size_t largest, expected;
  } cases[] = {
      {"room enough already", 10, 5, 20, -1, kAnySize, 20},
      {"room for exactly what is needed", 10, 10, 20, -1, kAnySize, 20},
      {"doubling", 16, 1, 16, -1, kAnySize, 32},
      {"more than twice the capacity", 16, 100, 16, -1, kAnySize, 116},
      {"a small claim at once", 0, 100, 0, 5000, kAnySize, 5000},
      {"a claim below what is needed", 100, 100, 100, 150, kAnySize, 200},
      {"a claim of exactly the largest reservation at once", 0, 100, 0, kLargestReservation,
       kAnySize, kLargestReservation},
      {"a large claim not at once", 0, 100, 0, 1024 * kMiB, kAnySize, 100},
      {"a large claim from a quarter of it", 256 * kMiB, 1, 256 * kMiB, 1024 * kMiB, kAnySize,
       1024 * kMiB},
      // A claim beyond 2^32 must not be cut to its low 32 bits (here 100 bytes, or 50 MiB).
      {"a claim beyond 32 bits", 0, 10, 0, (std::int64_t{1} << 32) + 100, k32BitLargest, 10},
      {"a claim beyond 32 bits that would wrap into reach", 0, 10, 0,
       (std::int64_t{1} << 32) + (std::int64_t{50} << 20), k32BitLargest, 10},
      {"a claim beyond what a string holds", 0, 10, 0, std::int64_t{k32BitLargest} + 1,
       k32BitLargest, 10},
      {"a near claim of exactly what a string holds", 300 * kMiB, 1, 300 * kMiB, k32BitLargest,
       k32BitLargest, k32BitLargest},
      {"a near claim of one byte beyond what a string holds", 300 * kMiB, 1, 300 * kMiB,
       std::int64_t{k32BitLargest} + 1, k32BitLargest, 600 * kMiB},
      {"a piece that brings the body exactly to a large claim", 600 * kMiB, 100 * kMiB, 600 * kMiB,
       700 * kMiB, k32BitLargest, 700 * kMiB},
      {"doubling stops at what a string holds", 768 * kMiB - 1, 1, 768 * kMiB - 1, -1,
       k32BitLargest, k32BitLargest},
      {"a body that outgrows a string", k32BitLargest, 1, k32BitLargest, -1, k32BitLargest,
       k32BitLargest},
      {"a piece larger than the room left", 500 * kMiB, 600 * kMiB, 500 * kMiB, -1, k32BitLargest,
       k32BitLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grownBodyCapacity(c.size, c.more, c.capacity, c.announced, c.largest), c.expected);
  }
}

}  // namespace
}  // namespace platform::http
