/*
 * Calendar and clock functions over LocalDateTime, a zone-less local time counted in milliseconds.
 * Parts are validated before being turned into std::chrono civil dates, and civil splits a moment
 * back into its fields. toOleDate and fromOleDate convert to and from the Windows day number.
 * toLocal applies the C library's TZ rules, which ensureTimeZone sets up. SystemClock and
 * SystemSleeper implement Clock and Sleeper with the real clocks.
 */
#include "common/text/datetime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace zyn {

using namespace std::chrono;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
  // A month outside 1..12 gets a length of 0, so every day fails.
  return year >= 1 && year <= 9999 && day >= 1 && day <= daysInMonth(year, month);
}

std::optional<LocalDateTime> tryMakeDateTime(int year, int month, int day, int hour, int minute, int second,
                                             int millisecond) {
  // Every field is checked first, because converting an invalid year_month_day to local_days has
  // no specified result.
  if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || millisecond < 0 || millisecond > 999)
    return std::nullopt;
  const local_days d{std::chrono::year{year} / month / day};
  return LocalDateTime{d.time_since_epoch()} + hours{hour} + minutes{minute} + seconds{second} +
         milliseconds{millisecond};
}

LocalDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  auto value = tryMakeDateTime(year, month, day, hour, minute, second, millisecond);
  if (!value) throw std::invalid_argument("data ou hora inválida");
  return *value;
}

CivilTime civil(LocalDateTime moment) {
  // floor rather than a cast, so moments before 1970 still fall on their own midnight and every
  // field of rest stays non-negative.
  const auto day = floor<days>(moment);
  const year_month_day ymd{day};
  auto rest = moment - day;
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(duration_cast<hours>(rest).count());
  rest -= hours{c.hour};
  c.minute = static_cast<int>(duration_cast<minutes>(rest).count());
  rest -= minutes{c.minute};
  c.second = static_cast<int>(duration_cast<seconds>(rest).count());
  rest -= seconds{c.second};
  c.millisecond = static_cast<int>(rest.count());
  return c;
}

LocalDateTime dateOf(LocalDateTime moment) { return LocalDateTime{floor<days>(moment).time_since_epoch()}; }

int dayOfWeek(LocalDateTime moment) {
  return static_cast<int>(weekday{floor<days>(moment)}.c_encoding()) + 1;
}

namespace {
const local_days kOleEpoch{std::chrono::year{1899} / 12 / 30};
constexpr double kMsPerDay = 86400000.0;
}  // namespace

// 29/12/1899 18:00 is -6 hours: dayCount is floor(-0.25) = -1, fraction is 0.75, and the result is
// -1.75.
double toOleDate(LocalDateTime moment) {
  const auto ms = (moment - LocalDateTime{kOleEpoch.time_since_epoch()}).count();
  const double dayCount = std::floor(static_cast<double>(ms) / kMsPerDay);
  const double fraction = (static_cast<double>(ms) - dayCount * kMsPerDay) / kMsPerDay;
  // Before the epoch the whole days are negative and the time stays positive.
  return dayCount >= 0 ? dayCount + fraction : dayCount - fraction;
}

LocalDateTime fromOleDate(double value) {
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);
  // The reverse of toOleDate: -1.75 gives whole -1 and fraction 0.75, so -86400000 + 64800000 ms,
  // back to 29/12/1899 18:00.
  const auto ms =
      static_cast<int64_t>(whole * kMsPerDay) + static_cast<int64_t>(std::llround(fraction * kMsPerDay));
  return LocalDateTime{kOleEpoch.time_since_epoch()} + milliseconds{ms};
}

LocalDateTime toLocal(system_clock::time_point instant) {
  const auto secs = floor<seconds>(instant);
  const std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = duration_cast<milliseconds>(instant - secs);
  // A leap second 60 is clamped because tryMakeDateTime accepts only 0..59. A year outside 1..9999
  // makes makeDateTime throw.
  return makeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec == 60 ? 59 : tm.tm_sec, static_cast<int>(ms.count()));
}

void ensureTimeZone() {
  // TZ is overwritten only when it is unset or empty. tzset then makes the C library read the zone
  // again.
  if (const char* tz = std::getenv("TZ"); tz == nullptr || *tz == '\0')
    ::setenv("TZ", "America/Sao_Paulo", 1);
  ::tzset();
}

// Goes through toLocal, so the result follows the process's TZ.
LocalDateTime SystemClock::now() const { return toLocal(system_clock::now()); }

steady_clock::time_point SystemClock::steadyNow() const { return steady_clock::now(); }

void SystemSleeper::sleepFor(milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace zyn
