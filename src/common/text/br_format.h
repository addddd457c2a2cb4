#pragma once
// The fixed Brazilian formats the system writes and reads: dd/mm/yyyy,
// hh:nn:ss, decimal comma, thousands dot, "R$ 1.234,56". Never the process
// locale.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "common/text/money.h"

namespace zyn::br {

// Date-time patterns as the Windows programs write them: d dd m mm yy yyyy
// h hh n nn s ss z zzz; text in double or single quotes is copied; "/" and ":"
// are the Brazilian separators; other characters are copied.
std::string formatDateTime(LocalDateTime moment, std::string_view pattern);
inline std::string formatDate(LocalDateTime m) { return formatDateTime(m, "dd/mm/yyyy"); }
inline std::string formatTime(LocalDateTime m) { return formatDateTime(m, "hh:nn:ss"); }
inline std::string formatDateTime(LocalDateTime m) { return formatDateTime(m, "dd/mm/yyyy hh:nn:ss"); }
// Local ISO text "yyyy-mm-ddThh:nn:ss.zzz" of the remote-method protocol.
std::string formatIso(LocalDateTime moment);
// The same text in `buffer`, without allocating (answers stream dates by
// the hundred thousand).
using IsoBuffer = std::array<char, 32>;
std::string_view formatIso(LocalDateTime moment, IsoBuffer& buffer);
std::optional<LocalDateTime> parseIso(std::string_view text);

// "dd/mm/yyyy" with an optional " hh:nn[:ss]"; empty when not a valid date.
std::optional<LocalDateTime> parseDate(std::string_view text);

// "1.234,56": decimal comma, thousands dot when asked, half away from zero.
std::string formatNumber(double value, int decimals, bool thousands = true);
std::string formatNumber(Money value, int decimals, bool thousands = true);
// The shortest text that reads back as the same double, with the decimal
// comma and no thousands dot: "150", "1234,5", "1,5E-7".
std::string floatToStr(double value);
// "R$ 1.234,56" and "-R$ 1.234,56".
std::string formatMoney(Money value);
// "1.234,56", "1234,56" or "-3"; thousands dots only between groups of
// three digits. Empty on anything else.
std::optional<Money> parseMoney(std::string_view text);
std::optional<double> parseNumber(std::string_view text);

}  // namespace zyn::br
