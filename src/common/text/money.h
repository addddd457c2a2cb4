#pragma once
// Exact money amounts: a whole number of ten-thousandths, as the Windows
// programs' currency type keeps them. Never a double.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zyn {

class Money {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Money() = default;
  static constexpr Money fromUnits(int64_t units) { return Money(units); }
  static constexpr Money fromInteger(int64_t value) { return Money(value * kScale); }
  // Rounds to four decimal places, halves to even, as the programs' conversion
  // from a floating-point value does. EConvertError for NaN, infinity or a
  // value beyond the range.
  static Money fromDouble(double value);
  // Plain decimal text with "." as separator ("-1234.5", "3.3333"); more than
  // four decimals round half to even. Empty on anything else.
  static std::optional<Money> parse(std::string_view text);

  constexpr int64_t units() const { return units_; }
  double toDouble() const { return static_cast<double>(units_) / kScale; }
  // Shortest exact decimal text: "3.3333", "10", "-0.5".
  std::string toString() const;
  // Fixed number of decimals (0..4), "." as separator, no thousands.
  std::string toFixed(int decimals) const;

  constexpr Money operator-() const { return Money(-units_); }
  constexpr Money operator+(Money other) const { return Money(units_ + other.units_); }
  constexpr Money operator-(Money other) const { return Money(units_ - other.units_); }
  constexpr Money& operator+=(Money other) {
    units_ += other.units_;
    return *this;
  }
  constexpr Money& operator-=(Money other) {
    units_ -= other.units_;
    return *this;
  }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

}  // namespace zyn
