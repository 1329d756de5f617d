/*
 * Reads a stored DATETIME text into a broken-down instant and writes that out as RFC 3339. A
 * cursor eats the text from the left, and the fields go back out with the offset they came with,
 * not converted to UTC. Reading is all or nothing: leftover text or a field out of range gives the
 * default instant.
 */
#include "spacedata/stored_date.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace spacedata {

namespace {

// A stored DATETIME text read as an instant, in one of the forms that stored_date.h lists.
struct Instant {
  // These defaults are the zero instant itself, which a failed read falls back to.
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::string fraction;   // nanosecond digits without trailing zeros
  int offsetMinutes = 0;  // east of UTC
};

class InstantReader {
 public:
  explicit InstantReader(std::string_view text) : rest_(text) {}

  std::optional<Instant> read() {
    Instant t;
    if (!number(4, t.year) || !literal('-') || !number(2, t.month) || !literal('-') ||
        !number(2, t.day)) {
      return std::nullopt;
    }
    if (!rest_.empty()) {
      if (!literal(' ') && !literal('T')) return std::nullopt;
      if (!number(2, t.hour) || !literal(':') || !number(2, t.minute)) return std::nullopt;
      // An offset is read only after seconds, so 14:03+02:00 is refused.
      if (!rest_.empty() && !seconds(t)) return std::nullopt;
    }
    if (!rest_.empty() || !valid(t)) return std::nullopt;
    return t;
  }

 private:
  bool seconds(Instant& t) {
    if (!literal(':') || !number(2, t.second)) return false;
    if (literal('.')) {
      const std::size_t digits = countDigits();
      if (digits == 0) return false;
      // Finer than a nanosecond is cut off.
      t.fraction = std::string(rest_.substr(0, std::min<std::size_t>(digits, 9)));
      // Drops every digit, not just the nine kept; a tenth would otherwise be taken for the start
      // of an offset.
      rest_.remove_prefix(digits);
      while (!t.fraction.empty() && t.fraction.back() == '0') t.fraction.pop_back();
    }
    if (rest_.empty()) return true;
    const int sign = literal('+') ? 1 : literal('-') ? -1 : 0;
    int hours = 0, minutes = 0;
    if (sign == 0 || !number(2, hours) || !literal(':') || !number(2, minutes)) return false;
    if (hours > 23 || minutes > 59) return false;
    // The sign covers the minutes too: -03:30 gives -210.
    t.offsetMinutes = sign * (hours * 60 + minutes);
    return true;
  }

  static bool valid(const Instant& t) {
    return platform::isCalendarDate(t.year, t.month, t.day) && t.hour < 24 && t.minute < 60 &&
           t.second < 60;
  }

  bool literal(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  std::size_t countDigits() const {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    return n;
  }

  // Takes exactly width digits even if more follow; on failure neither value nor the cursor has
  // moved.
  bool number(std::size_t width, int& value) {
    if (countDigits() < width) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value * 10 + (rest_[i] - '0');
    rest_.remove_prefix(width);
    return true;
  }

  std::string_view rest_;
};

std::string rfc3339(const Instant& t) {
  const platform::DateTime dateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
  std::string out(platform::dateTimeText(dateTime, '-', 'T').view());
  if (!t.fraction.empty()) out += "." + t.fraction;
  // An explicit +00:00 or -00:00 ends up here as well.
  if (t.offsetMinutes == 0) return out + "Z";
  out += platform::utcOffsetText(t.offsetMinutes * 60, ":").view();
  return out;
}

}  // namespace

std::string rfc3339FromStoredDate(std::string_view stored) {
  // The reader knows numeric offsets only, so Z must go first.
  if (stored.ends_with('Z')) stored.remove_suffix(1);
  return rfc3339(InstantReader(stored).read().value_or(Instant{}));
}

}  // namespace spacedata
