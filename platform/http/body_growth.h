#pragma once

// How a response body's buffer grows: towards the announced length where that is near, never past
// what a string can hold.

#include <cstddef>
#include <cstdint>

namespace platform::http {

// Content-Length is a claim, not a promise: memory is reserved for all of it at once only up to
// this size. A larger claim is reserved once the body has grown to a quarter of it.
inline constexpr std::size_t kLargestReservation = std::size_t{64} << 20;

// The capacity to give a body of `size` bytes, held in `capacity`, before `more` bytes are added
// to it. Grows as strings grow, but to the announced length (`announced`, the Content-Length, or
// negative without one) where that is near enough, so that a body of the announced length needs no
// further copy. Each growth copies the body while the old copy is still held; jumping to the claim
// from a quarter of it or more keeps that copy smaller than the finished body, so that the peak
// memory of a read is about the body's size.
//
// Never more than `largest`, the most that a string holds on this system (about 1 GiB where
// std::size_t is 32 bits); a claim beyond it is not reserved, and a Content-Length is never cut to
// std::size_t. Returns a value below size + more only when that exceeds `largest`.
std::size_t grownBodyCapacity(std::size_t size, std::size_t more, std::size_t capacity,
                              std::int64_t announced, std::size_t largest);

}  // namespace platform::http
