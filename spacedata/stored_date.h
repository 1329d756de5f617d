#pragma once

#include <string>
#include <string_view>

namespace spacedata {

// A DATETIME text of the crew register in RFC 3339 form (2019-10-05T14:03:27.51Z). Accepted after
// one trailing "Z" is dropped: YYYY-MM-DD, then optionally a blank or T and hh:mm, then optionally
// :ss, a fraction (kept to the nanosecond) and a numeric zone offset ±hh:mm; UTC unless an offset
// is given. The result has a fraction only where it is not zero, without trailing zeros, and Z for
// UTC. A text in none of the accepted forms gives the zero instant, 0001-01-01T00:00:00Z.
std::string rfc3339FromStoredDate(std::string_view stored);

}  // namespace spacedata
