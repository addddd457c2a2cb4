/*
 * Converts between Money's integer ten-thousandths and doubles or decimal text. fromDouble scales
 * and rounds half to even. parse reads the sign, whole digits and fraction digits into 128-bit
 * values so overflow is caught before narrowing. toFixed rounds half away from zero, and toString
 * trims its four-decimal output.
 */
#include "common/text/money.h"

#include <cmath>
#include <cstdlib>

#include "common/core/exceptions.h"

namespace zyn {

Money Money::fromDouble(double value) {
  // nearbyint uses the default rounding mode, round half to even.
  const double units = std::nearbyint(value * kScale);
  // Converting a value outside int64 is undefined; the programs fail there too.
  if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0))
    throw EConvertError("Valor fora da faixa do tipo moeda");
  return Money(static_cast<int64_t>(units));
}

std::optional<Money> Money::parse(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  __int128 whole = 0;
  size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    whole = whole * 10 + (text[pos++] - '0');
    // The check runs after every digit, so the __int128 accumulator stays far from its own
    // overflow.
    if (whole > INT64_MAX) return std::nullopt;
    ++digits;
  }
  int64_t fraction = 0;
  int fractionDigits = 0;
  bool roundUp = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::string_view rest = text.substr(pos);
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // Anything after the fraction digits, a second "." included, rejects the whole text.
    if (n != rest.size()) return std::nullopt;
    digits += n;
    for (size_t i = 0; i < n && i < 4; ++i, ++fractionDigits) fraction = fraction * 10 + (rest[i] - '0');
    if (n > 4) {
      // Half to even on the dropped digits.
      const char first = rest[4];
      const bool tail = rest.substr(5).find_first_not_of('0') != std::string_view::npos;
      // For "1.00005", fraction 0 is even and the tail is empty, so the result is 10000 units.
      // "1.00015" has fraction 1, which is odd, so it rounds to 10002.
      roundUp = first > '5' || (first == '5' && (tail || fraction % 2 == 1));
    }
    pos = text.size();
  }
  // digits counts both parts, so "-" or "." alone fails while ".5" and "5." pass.
  if (pos != text.size() || digits == 0) return std::nullopt;
  while (fractionDigits < 4) {
    fraction *= 10;
    ++fractionDigits;
  }
  const __int128 units = whole * kScale + fraction + (roundUp ? 1 : 0);
  // A negative amount may reach INT64_MAX+1 units, which is the magnitude of INT64_MIN.
  if (units > static_cast<__int128>(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
  return Money(static_cast<int64_t>(negative ? -units : units));
}

std::string Money::toFixed(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  int64_t divisor = 1;
  for (int i = decimals; i < 4; ++i) divisor *= 10;
  // Half away from zero when decimals are dropped, as a formatted amount shows.
  const uint64_t magnitude = units_ < 0 ? 0 - static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
  const uint64_t rounded = (magnitude + static_cast<uint64_t>(divisor) / 2) / static_cast<uint64_t>(divisor);
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // A result that rounds to zero gets no sign: -40 units with 2 decimals gives (40+50)/100 = 0,
  // printed "0.00".
  std::string out = (units_ < 0 && rounded != 0) ? "-" : "";
  out += std::to_string(rounded / scale);
  if (decimals > 0) {
    std::string frac = std::to_string(rounded % scale);
    out += '.';
    // Zero-pads the fraction: rounded%scale = 5 with scale 100 gives "05".
    out.append(decimals - frac.size(), '0');
    out += frac;
  }
  return out;
}

std::string Money::toString() const {
  std::string out = toFixed(4);
  if (out.find('.') == std::string::npos) return out;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

}  // namespace zyn
