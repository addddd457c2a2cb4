#pragma once
// Local date-times of the configured time zone and the clock seam. Every timer,
// schedule and office-hours rule takes a Clock so that tests control time.

#include <chrono>
#include <cstdint>
#include <optional>

namespace zyn {

using LocalDateTime = std::chrono::local_time<std::chrono::milliseconds>;

struct CivilTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool isValidDate(int year, int month, int day);
bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 outside 1..12

// Builds a date-time; the parts must form a valid date and time.
LocalDateTime makeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int millisecond = 0);
std::optional<LocalDateTime> tryMakeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                             int second = 0, int millisecond = 0);
CivilTime civil(LocalDateTime moment);
LocalDateTime dateOf(LocalDateTime moment);  // midnight of the same day
int dayOfWeek(LocalDateTime moment);         // 1 = Sunday .. 7 = Saturday

// The Windows programs' date-time number: days since 30/12/1899, the time of
// day as the fraction. Values before that day count days negative with a
// positive fraction, as the programs do.
double toOleDate(LocalDateTime moment);
LocalDateTime fromOleDate(double value);

// Local time of the process's time zone (TZ) for a system instant.
LocalDateTime toLocal(std::chrono::system_clock::time_point instant);

// Sets TZ to America/Sao_Paulo when the environment names no zone; the
// server calls it once at start, before any thread runs.
void ensureTimeZone();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime now() const = 0;
  virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalDateTime now() const override;
  std::chrono::steady_clock::time_point steadyNow() const override;
};

// A clock that moves only when told; the steady time moves with it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalDateTime start) : now_(start) {}
  LocalDateTime now() const override { return now_; }
  std::chrono::steady_clock::time_point steadyNow() const override {
    return std::chrono::steady_clock::time_point{} + elapsed_;
  }
  void set(LocalDateTime moment) { now_ = moment; }
  void advance(std::chrono::milliseconds step) {
    now_ += step;
    elapsed_ += step;
  }

 private:
  LocalDateTime now_;
  std::chrono::milliseconds elapsed_{0};
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class SystemSleeper final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds duration) override;
};

// Sleeps by advancing a FakeClock at once; counts the sleeps for tests.
class FakeSleeper final : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}
  void sleepFor(std::chrono::milliseconds duration) override {
    ++sleeps_;
    slept_ += duration;
    if (clock_) clock_->advance(duration);
  }
  int sleeps() const { return sleeps_; }
  std::chrono::milliseconds slept() const { return slept_; }

 private:
  FakeClock* clock_;
  int sleeps_ = 0;
  std::chrono::milliseconds slept_{0};
};

}  // namespace zyn
