/*
 * Formats and parses dates, times, numbers and money in Brazilian style, with dd/mm/yyyy dates, a
 * comma before the decimals and dots between thousands. The ISO layout is also handled. Number
 * formatting rounds on decimal digit strings, and localizeFixed turns a plain fixed text such as
 * "-1234.50" into "-1.234,50". The parsers reject a malformed layout. They hand the fields to
 * tryMakeDateTime or Money::parse, whose answer they return.
 */
#include "common/text/br_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text/strings_padrao.h"

namespace zyn::br {
namespace {

void appendPadded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  // Zeros are added only when the value has fewer digits than the width; wider values are kept
  // whole.
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Counts how many times the letter at pos repeats, ignoring case. For example, "DDmm" at 0 gives
// 2.
size_t runOf(std::string_view text, size_t pos) {
  size_t n = 1;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
  while (pos + n < text.size() && std::tolower(static_cast<unsigned char>(text[pos + n])) == c) ++n;
  return n;
}

bool parseInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  // The whole text must be consumed, so "12a" and "1 " are refused.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && p == text.data() + text.size();
}

// Groups the integer digits by thousands with dots.
std::string groupThousands(std::string_view digits) {
  std::string out;
  // "1234567" has a lead group of 1 and becomes "1.234.567"; "123456" has a lead of 3 and becomes
  // "123.456".
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits.substr(0, lead));
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += '.';
    out.append(digits.substr(i, 3));
  }
  return out;
}

// Thousands dots stand only between groups of three digits after a first
// group of one to three, so a slip such as "1.2.3" or ".5" is refused instead
// of being read as another amount.
bool groupsOfThree(std::string_view whole) {
  size_t dot = whole.find('.');
  if (dot == std::string_view::npos) return true;
  // A first dot at position 0, as in ".5", or past 3, as in "1234.567", fails. "1.2.3" then fails
  // on its one-digit group.
  if (dot == 0 || dot > 3) return false;
  while (dot != std::string_view::npos) {
    const size_t next = whole.find('.', dot + 1);
    const size_t end = next == std::string_view::npos ? whole.size() : next;
    if (end - dot - 1 != 3) return false;
    dot = next;
  }
  return true;
}

std::string localizeFixed(std::string fixed, bool thousands) {
  std::string sign;
  if (!fixed.empty() && fixed[0] == '-') {
    sign = "-";
    fixed.erase(0, 1);
  }
  const size_t dot = fixed.find('.');
  std::string whole = fixed.substr(0, dot);
  std::string out = sign + (thousands ? groupThousands(whole) : whole);
  if (dot != std::string::npos) out += ',' + fixed.substr(dot + 1);
  return out;
}

}  // namespace

std::string formatDateTime(LocalDateTime moment, std::string_view pattern) {
  const CivilTime c = civil(moment);
  std::string out;
  // As in the Windows programs, "m" right after an hour token is the minute:
  // "hh:mm:ss" shows minutes, "dd/mm/yyyy" the month.
  char lastToken = 0;
  for (size_t pos = 0; pos < pattern.size();) {
    const char ch = pattern[pos];
    // Quoted text is copied without its quotes. An unclosed quote runs to the end of the pattern.
    if (ch == '"' || ch == '\'') {
      const size_t end = pattern.find(ch, pos + 1);
      const size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(pos + 1, stop - pos - 1));
      pos = stop + 1;
      continue;
    }
    const size_t n = runOf(pattern, pos);
    char token = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (token == 'm' && lastToken == 'h') token = 'n';
    // Only letters update lastToken. In "hh:mm" the colon keeps it at 'h', so "mm" still reads as
    // minutes. In "hh dd/mm", "dd" resets it, so "mm" reads as the month.
    if (std::isalpha(static_cast<unsigned char>(ch))) lastToken = token;
    switch (token) {
      case 'd': appendPadded(out, c.day, n >= 2 ? 2 : 1); break;
      case 'm': appendPadded(out, c.month, n >= 2 ? 2 : 1); break;
      case 'y':
        // One or two y's give two digits, for example 2024 as "24". Three or more give four
        // digits.
        if (n <= 2)
          appendPadded(out, c.year % 100, 2);
        else
          appendPadded(out, c.year, 4);
        break;
      case 'h': appendPadded(out, c.hour, n >= 2 ? 2 : 1); break;
      case 'n': appendPadded(out, c.minute, n >= 2 ? 2 : 1); break;
      case 's': appendPadded(out, c.second, n >= 2 ? 2 : 1); break;
      case 'z': appendPadded(out, c.millisecond, n >= 3 ? 3 : 1); break;
      // Runs of any other character, letter or not, are copied as they are.
      default: out.append(pattern.substr(pos, n)); break;
    }
    pos += n;
  }
  return out;
}

std::string formatIso(LocalDateTime moment) {
  IsoBuffer buffer;
  return std::string(formatIso(moment, buffer));
}

std::string_view formatIso(LocalDateTime moment, IsoBuffer& buffer) {
  const CivilTime c = civil(moment);
  // The fixed layout writes exactly four year digits and takes 23 characters.
  if (c.year < 0 || c.year > 9999) {
    // Years the fixed layout does not hold: the general formatter's text.
    const std::string text = formatDateTime(moment, "yyyy-mm-dd\"T\"hh:nn:ss.zzz");
    // The fallback text is cut to whatever the buffer holds.
    const size_t n = std::min(text.size(), buffer.size());
    std::copy_n(text.data(), n, buffer.data());
    return {buffer.data(), n};
  }
  char* p = buffer.data();
  const auto digits = [&](int value, int width) {
    // Digits are written from the right, so each field is zero-padded to its width.
    for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
    p += width;
  };
  digits(c.year, 4);
  *p++ = '-';
  digits(c.month, 2);
  *p++ = '-';
  digits(c.day, 2);
  *p++ = 'T';
  digits(c.hour, 2);
  *p++ = ':';
  digits(c.minute, 2);
  *p++ = ':';
  digits(c.second, 2);
  *p++ = '.';
  digits(c.millisecond, 3);
  return {buffer.data(), static_cast<size_t>(p - buffer.data())};
}

std::optional<LocalDateTime> parseIso(std::string_view text) {
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!parseInt(text.substr(0, 4), y) || !parseInt(text.substr(5, 2), mo) || !parseInt(text.substr(8, 2), d))
    return std::nullopt;
  if (text.size() > 10) {
    // After the date, a 'T' or a space must come before hh:mm:ss, which is required once anything
    // follows the date.
    if ((text[10] != 'T' && text[10] != ' ') || text.size() < 19 || text[13] != ':' || text[16] != ':')
      return std::nullopt;
    if (!parseInt(text.substr(11, 2), h) || !parseInt(text.substr(14, 2), mi) ||
        !parseInt(text.substr(17, 2), s))
      return std::nullopt;
    if (text.size() > 19) {
      if (text[19] != '.' || text.size() > 23 || !parseInt(text.substr(20), ms)) return std::nullopt;
      // Scales one or two fraction digits to milliseconds. ".5" reads as 5 and is multiplied twice
      // to give 500; ".05" gives 50.
      for (size_t i = text.size(); i < 23; ++i) ms *= 10;
    }
  }
  return tryMakeDateTime(y, mo, d, h, mi, s, ms);
}

std::optional<LocalDateTime> parseDate(std::string_view text) {
  int d, mo, y, h = 0, mi = 0, s = 0;
  if (text.size() < 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
  if (!parseInt(text.substr(0, 2), d) || !parseInt(text.substr(3, 2), mo) || !parseInt(text.substr(6, 4), y))
    return std::nullopt;
  if (text.size() > 10) {
    // Only "dd/mm/yyyy", "dd/mm/yyyy hh:mm" and "dd/mm/yyyy hh:mm:ss" pass; other lengths are
    // refused.
    if (text[10] != ' ' || (text.size() != 16 && text.size() != 19) || text[13] != ':') return std::nullopt;
    if (!parseInt(text.substr(11, 2), h) || !parseInt(text.substr(14, 2), mi)) return std::nullopt;
    if (text.size() == 19 && (text[16] != ':' || !parseInt(text.substr(17, 2), s))) return std::nullopt;
  }
  return tryMakeDateTime(y, mo, d, h, mi, s);
}

std::string formatNumber(double value, int decimals, bool thousands) {
  if (decimals < 0) decimals = 0;
  // Half away from zero on the shortest decimal text of the value, not on its
  // binary approximation: 2.675 and 1.005 show as 2,68 and 1,01.
  char buffer[512];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // A failed conversion leaves `exact` empty.
  std::string exact(buffer, ec == std::errc{} ? end : buffer);
  const bool negative = !exact.empty() && exact[0] == '-';
  if (negative) exact.erase(0, 1);
  const size_t dot = exact.find('.');
  std::string fraction = dot == std::string::npos ? "" : exact.substr(dot + 1);
  // Only the first dropped digit decides. 2.675 to two places has fraction "675"; its third digit,
  // 5, rounds "267" up to "268".
  const bool roundUp = static_cast<int>(fraction.size()) > decimals && fraction[decimals] >= '5';
  fraction.resize(decimals, '0');
  std::string digits = exact.substr(0, dot) + fraction;
  if (roundUp) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(0, 1, '1');
    else
      ++digits[i - 1];
  }
  std::string fixed = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) fixed += '.' + digits.substr(digits.size() - decimals);
  // A value that rounds to all zeros, such as -0.001 to two places, shows without a minus.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  return localizeFixed((negative && !zero ? "-" : "") + fixed, thousands);
}

std::string formatNumber(Money value, int decimals, bool thousands) {
  return localizeFixed(value.toFixed(decimals), thousands);
}

std::string floatToStr(double value) {
  std::string text = TStrings_Padrao_ZYN_Unificado::GetFloatToStrBD(value);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string formatMoney(Money value) {
  // The sign comes from the text, not from negating the amount: the most
  // negative amount has no positive counterpart.
  const std::string text = formatNumber(value, 2);
  if (text.starts_with('-')) return "-R$ " + text.substr(1);
  return "R$ " + text;
}

std::optional<Money> parseMoney(std::string_view text) {
  const size_t comma = text.find(',');
  std::string_view whole = text.substr(0, comma);
  if (whole.starts_with('-') || whole.starts_with('+')) whole.remove_prefix(1);
  // The thousands dots are checked on the whole part without its sign. Dots after the comma are
  // left in for Money::parse to judge.
  if (!groupsOfThree(whole)) return std::nullopt;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && (comma == std::string_view::npos || i < comma)) continue;
    plain += c == ',' ? '.' : c;
  }
  return Money::parse(plain);
}

std::optional<double> parseNumber(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    // Every dot is dropped with no check of grouping, so "1.2.3" reads as 123.
    if (c == '.') continue;
    plain += c == ',' ? '.' : c;
  }
  if (plain.empty()) return std::nullopt;
  double value;
  auto [p, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec != std::errc{} || p != plain.data() + plain.size()) return std::nullopt;
  return value;
}

}  // namespace zyn::br
