#include "json/json_date.h"

#include <cstdint>
#include <utility>

namespace orva::json {

// Accepted forms (upper-case letters stand for digits, "f…" for one or more
// fraction digits, written after "." or ","):
//
//   kind       layout                          example                    canonical
//   date       YYYY-MM-DD                      2024-03-09                 2024-03-09
//   time       HH:MM                           10:15                      10:15:00.000
//              HH:MM:SS                        10:15:30                   10:15:30.000
//              HH:MM:SS.f…                     10:15:30.5                 10:15:30.500
//   date-time  YYYY-MM-DDTHH:MM[:SS[.f…]]      2024-03-09T10:15:30.25     2024-03-09T10:15:30.250
//              YYYYMMDDTHHMM[SS[.f…]]          20240309T101530            2024-03-09T10:15:30.000
//
// Every time may end in a zone: "Z", or a sign and hours with optional minutes
// ("+02", "+02:00" in the extended layout, "+0200" in the basic one). A value
// with a zone is converted to UTC (a time alone wraps around midnight); one
// without a zone is kept as written. Fractions are cut to milliseconds.
//
// Not dates (the text stays as written): digits only ("20240309", "101530",
// too easily a build number), "YYYY-MM", ordinal and week dates, a space or a
// lower-case "t" between date and time, basic and extended layouts mixed,
// hour 24, second 60, a day the month does not have, a date-time that UTC
// conversion would move outside the years 0000-9999, and anything whose length
// is outside 5-25 characters. Dotted versions such as "1.2.3.4" never match.
namespace {

struct Cursor {
  std::string_view s;
  std::size_t pos = 0;

  bool AtEnd() const { return pos == s.size(); }
  bool Take(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Peek(char c) const { return pos < s.size() && s[pos] == c; }
  bool IsDigitAt(std::size_t i) const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
  // Reads exactly `count` digits.
  bool Digits(int count, int& out) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
      if (!IsDigitAt(pos)) return false;
      v = v * 10 + (s[pos++] - '0');
    }
    out = v;
    return true;
  }
};

struct Stamp {
  bool hasDate = false;
  bool hasTime = false;
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millis = 0;
  bool hasZone = false;
  int offsetMinutes = 0;  // local time minus UTC
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool ParseTime(Cursor& c, bool extended, Stamp& st) {
  if (!c.Digits(2, st.hour)) return false;
  if (extended && !c.Take(':')) return false;
  if (!c.Digits(2, st.minute)) return false;
  const bool seconds = extended ? c.Take(':') : c.IsDigitAt(c.pos);
  if (seconds) {
    if (!c.Digits(2, st.second)) return false;
    if (c.Take('.') || c.Take(',')) {
      if (!c.IsDigitAt(c.pos)) return false;
      int scale = 100;
      while (c.IsDigitAt(c.pos)) {
        st.millis += (c.s[c.pos++] - '0') * scale;
        scale /= 10;
      }
    }
  }
  if (st.hour > 23 || st.minute > 59 || st.second > 59) return false;
  if (c.Take('Z')) {
    st.hasZone = true;
  } else if (c.Peek('+') || c.Peek('-')) {
    const int sign = c.s[c.pos++] == '-' ? -1 : 1;
    int hh = 0, mm = 0;
    if (!c.Digits(2, hh)) return false;
    if (!c.AtEnd()) {
      if (extended && !c.Take(':')) return false;
      if (!c.Digits(2, mm)) return false;
    }
    if (hh > 23 || mm > 59) return false;
    st.hasZone = true;
    st.offsetMinutes = sign * (hh * 60 + mm);
  }
  st.hasTime = true;
  return c.AtEnd();
}

bool Parse(std::string_view text, Stamp& st) {
  Cursor c{text};
  if (text.size() >= 10 && text[4] == '-') {
    if (!c.Digits(4, st.year) || !c.Take('-') || !c.Digits(2, st.month) || !c.Take('-') ||
        !c.Digits(2, st.day)) {
      return false;
    }
    st.hasDate = true;
    if (!c.AtEnd() && !(c.Take('T') && ParseTime(c, true, st))) return false;
  } else if (text.size() >= 13 && text[8] == 'T') {
    if (!c.Digits(4, st.year) || !c.Digits(2, st.month) || !c.Digits(2, st.day)) return false;
    st.hasDate = true;
    c.pos = 9;
    if (!ParseTime(c, false, st)) return false;
  } else if (text.size() >= 5 && text[2] == ':') {
    if (!ParseTime(c, true, st)) return false;
  } else {
    return false;
  }
  return !st.hasDate || (st.month >= 1 && st.month <= 12 && st.day >= 1 &&
                         st.day <= DaysInMonth(st.year, st.month));
}

// Moves a zoned value to UTC; false when the date would leave 0000-9999.
bool ToUtc(Stamp& st) {
  if (!st.hasZone || st.offsetMinutes == 0) return true;
  constexpr std::int64_t kDay = 24 * 60;
  std::int64_t minutes = st.hour * 60 + st.minute - st.offsetMinutes;
  std::int64_t dayShift = 0;
  while (minutes < 0) {
    minutes += kDay;
    --dayShift;
  }
  while (minutes >= kDay) {
    minutes -= kDay;
    ++dayShift;
  }
  st.hour = static_cast<int>(minutes / 60);
  st.minute = static_cast<int>(minutes % 60);
  if (st.hasDate && dayShift != 0) {
    CivilFromDays(
        DaysFromCivil(st.year, static_cast<unsigned>(st.month), static_cast<unsigned>(st.day)) +
            dayShift,
        st.year, st.month, st.day);
    if (st.year < 0 || st.year > 9999) return false;
  }
  return true;
}

void Put(std::string& out, int value, int width) {
  char buf[4];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

bool CanonicalDate(std::string_view text, std::string& canonical) {
  if (text.size() < 5 || text.size() > 25) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first < '0' || first > '9') return false;
  Stamp st;
  if (!Parse(text, st) || !ToUtc(st)) return false;

  std::string out;
  out.reserve(23);
  if (st.hasDate) {
    Put(out, st.year, 4);
    out += '-';
    Put(out, st.month, 2);
    out += '-';
    Put(out, st.day, 2);
    if (st.hasTime) out += 'T';
  }
  if (st.hasTime) {
    Put(out, st.hour, 2);
    out += ':';
    Put(out, st.minute, 2);
    out += ':';
    Put(out, st.second, 2);
    out += '.';
    Put(out, st.millis, 3);
  }
  canonical = std::move(out);
  return true;
}

}  // namespace orva::json
