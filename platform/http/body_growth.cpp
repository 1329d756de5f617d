/*
 * Chooses a growing body's next capacity by doubling, or by jumping to the announced length,
 * within the string limit.
 */
#include "platform/http/body_growth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform::http {

std::size_t grownBodyCapacity(std::size_t size, std::size_t more, std::size_t capacity,
                              std::int64_t announced, std::size_t largest) {
  // Subtracting from largest cannot wrap, whereas size + more could.
  if (size > largest || more > largest - size) return largest;
  const std::size_t needed = size + more;
  if (needed <= capacity) return capacity;
  std::size_t next = capacity > largest / 2 ? largest : std::max(needed, capacity * 2);
  if (announced > 0 && static_cast<std::uint64_t>(announced) >= needed &&
      static_cast<std::uint64_t>(announced) <= largest) {
    const auto claimed = static_cast<std::size_t>(announced);
    // Holding 256 MiB, next is 512 MiB, exactly half of a 1 GiB claim, so the claim wins.
    if (claimed <= kLargestReservation || claimed / 2 <= next) next = claimed;
  }
  return next;
}

}  // namespace platform::http
