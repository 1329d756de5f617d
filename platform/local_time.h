#pragma once

// The local zone's view of an instant. The zone's rules are read once at start-up, so that a stamp
// made later needs no memory.

#include <cstdint>

#include "platform/date_time.h"

namespace platform {

// A moment as the local wall clock shows it, with the offset from UTC in force at that moment.
struct LocalTime {
  DateTime dateTime;
  int offsetSeconds;
};

// The instant, given in seconds since the Unix epoch, in the process's local time zone: TZ when it
// is set (empty or UTC meaning UTC), otherwise the system's zone, with the zone's rules for that
// date. Never fails: an instant beyond the C library's calendar (glibc gives up from about 6.8e16
// seconds on either side of the epoch, where the year no longer fits its int; in a build with a
// 32-bit time_t, after 2038-01-19) is given in UTC with offset zero, because no zone rule can be
// known for it; the proleptic Gregorian calendar still gives every date to the end of the 64-bit
// range.
LocalTime localTime(std::int64_t secondsSinceEpoch);

// The current wall-clock time as localTime gives it.
LocalTime localTimeNow();

// Reads the rules of the local time zone now, from TZ as it is set now. Reading them takes memory,
// which localTime would otherwise need at its first call; once they are read, it needs none.
// False when memory ran out while they were read: the C library then gives every local time in
// UTC instead, without a word.
[[nodiscard]] bool loadLocalTimeZone();

}  // namespace platform
