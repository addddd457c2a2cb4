/*
 * Implements stateless text helpers on UTF-8 strings. Lengths are counted in code points by
 * skipping continuation bytes, and sign removal decodes each code point but copies its original
 * bytes. Split hides quoted delimiters as "#" before cutting and turns every "#" back into the
 * delimiter afterwards. GetQuebraLinhaCSV calls Split with up to three delimiters in turn.
 */
#include "common/text/strings_padrao.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ção", five bytes, counts
// as 3.
size_t codePointCount(std::string_view text) {
  size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool isSpecialCharacter(char32_t cp) {
  switch (cp) {
    case U'"':
    case U'$':
    case U'(':
    case U')':
    case U'*':
    case U',':
    case U'-':
    case U'.':
    case U'/':
    case U':':
    case U'\\':
    case U'_':
    case U'|':
    case U'\u00AA':
    case U'\u00BA': return true;
    default: return false;
  }
}

// Hides the delimiters inside double-quoted fields as "#". A field closes at a
// quote followed by the delimiter or standing among the last two characters;
// any other quote belongs to the field.
void maskQuotedDelimiters(std::string& text, char delimiter) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '"') continue;
    size_t j = i + 1;
    for (; j < n; ++j) {
      if (text[j] == '"' && ((j + 1 < n && text[j + 1] == delimiter) || j + 2 >= n)) break;
      if (text[j] == delimiter) text[j] = '#';
    }
    // Jumps to the closing quote, which the loop's increment then passes; an unclosed quote runs
    // to the end and masks every delimiter after it.
    i = j;
  }
}

}  // namespace

bool TStrings_Padrao_ZYN_Unificado::GetSoNumeros(std::string_view prStr) {
  // Empty or all-blank text fails here; the byte loop below then fails any blank, sign or
  // non-ASCII byte.
  if (trim(prStr).empty()) return false;
  for (const char c : prStr)
    if (!isDigit(c)) return false;
  return true;
}

std::string TStrings_Padrao_ZYN_Unificado::GetRetornaSoNumeros(std::string_view prStr) {
  return digitsOnly(prStr);
}

int TStrings_Padrao_ZYN_Unificado::GetStrToInt(std::string_view prStr) {
  size_t pos = 0;
  while (pos < prStr.size() && prStr[pos] == ' ') ++pos;
  std::string_view rest = prStr.substr(pos);
  // from_chars takes "-" but not "+".
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    // "+-5" would otherwise parse as -5 once the plus is gone.
    if (!rest.empty() && rest[0] == '-') return 0;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A value past 32 bits, no digits, or any trailing character gives 0: "12a" and "99999999999"
  // both answer 0.
  if (ec != std::errc{} || end != rest.data() + rest.size()) return 0;
  return value;
}

std::string TStrings_Padrao_ZYN_Unificado::GetTiraTodosSinais(std::string_view prString) {
  std::string out;
  for (size_t pos = 0; pos < prString.size();) {
    const size_t start = pos;
    const char32_t cp = decodeUtf8(prString, pos);
    // Copies the original bytes so that a malformed sequence is kept as it is.
    if (!isSpecialCharacter(cp)) out.append(prString.substr(start, pos - start));
  }
  return out;
}

TArraySplit TStrings_Padrao_ZYN_Unificado::Split(std::string_view prTexto, char prDelimitador,
                                                 bool prTiraAspasString, bool prProcuraSeparador) {
  std::string rest(prTexto);
  if (prProcuraSeparador) maskQuotedDelimiters(rest, prDelimitador);

  TArraySplit fields;
  while (!rest.empty()) {
    // A field that begins with the delimiter is empty; padding both ends with blanks makes it a
    // field of one blank and leaves a blank after the last field: "a;;b" gives "a", " ", "b ".
    if (rest.front() == prDelimitador) rest = ' ' + rest + ' ';
    std::string field;
    const size_t hit = rest.find(prDelimitador);
    if (hit == std::string::npos) {
      field = std::move(rest);
      rest.clear();
    } else {
      field = rest.substr(0, hit);
      rest.erase(0, hit + 1);
    }
    if (prTiraAspasString) field = replaceAll(field, "\"", "");
    // Runs after quote removal, so every "#" in the field, masked or original, comes back as the
    // delimiter.
    fields.push_back(replaceAll(field, "#", std::string(1, prDelimitador)));
  }
  return fields;
}

TArraySplit TStrings_Padrao_ZYN_Unificado::GetQuebraLinhaCSV(std::string_view prLinha) {
  const std::string line = replaceAll(prLinha, "\"", "");
  // One field means the delimiter never occurred, so the next one is tried: a line with tabs and
  // no semicolon comes back whole here and is cut by the TAB split.
  TArraySplit fields = Split(line, ';', true, true);
  if (fields.size() == 1) fields = Split(line, '\t', true, true);
  if (fields.size() == 1) fields = Split(line, '|', true, true);
  return fields;
}

bool TStrings_Padrao_ZYN_Unificado::ContemString(std::string_view prStringOrigem,
                                                 const std::vector<std::string>& prStringsAProcurar) {
  const std::string origem = upperLatin(prStringOrigem);
  for (const std::string& wanted : prStringsAProcurar)
    if (!wanted.empty() && origem.find(upperLatin(wanted)) != std::string::npos) return true;
  return false;
}

bool TStrings_Padrao_ZYN_Unificado::GetEndsWithStringArray(std::string_view prCompara,
                                                           const std::vector<std::string>& prArrayAComparar,
                                                           bool prIgnoreCase) {
  const std::string text = prIgnoreCase ? lowerLatin(prCompara) : std::string(prCompara);
  for (const std::string& ending : prArrayAComparar) {
    // Skipped because every text ends with the empty string.
    if (ending.empty()) continue;
    if (std::string_view(text).ends_with(prIgnoreCase ? lowerLatin(ending) : ending)) return true;
  }
  return false;
}

int TStrings_Padrao_ZYN_Unificado::GetNVezes(std::string_view Text, std::string_view Value) {
  if (Value.empty()) return 0;
  int count = 0;
  for (size_t pos = 0; pos < Text.size();) {
    // On a match the scan jumps past it, so matches never overlap: "aa" occurs twice in "aaaa",
    // not three times.
    if (Text.substr(pos).starts_with(Value)) {
      ++count;
      pos += Value.size();
    } else {
      ++pos;
    }
  }
  return count;
}

std::string TStrings_Padrao_ZYN_Unificado::GetPreencheEsquerda(std::string_view prString, int prTamanho,
                                                               std::string_view prPreenche) {
  std::string out(prString);
  // An empty fill would never reach the width.
  if (prPreenche.empty()) return out;
  // The length grows by the fill's code points without recounting; the floor of 1 keeps a fill of
  // only continuation bytes from looping forever. Fill "ab" on "x" to width 4 gives lengths 1, 3,
  // 5 and "ababx".
  const size_t fillLength = std::max<size_t>(codePointCount(prPreenche), 1);
  for (size_t length = codePointCount(out); prTamanho > 0 && length < static_cast<size_t>(prTamanho);
       length += fillLength)
    out.insert(0, prPreenche);
  return out;
}

std::string TStrings_Padrao_ZYN_Unificado::GetFloatToStrBD(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Also catches -0.0, which compares equal to 0.
  if (Value == 0) return "0";

  char buffer[64];
  // Shortest scientific form that reads back as the same double: 123.45 becomes "1.2345e+02",
  // whose mantissa digits "12345" and exponent 2 are rebuilt below.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (isDigit(c)) digits += c;
  int exponent = 0;
  std::string_view exponentText = text.substr(e + 1);
  // to_chars writes a plus sign on non-negative exponents, which from_chars does not accept.
  if (exponentText[0] == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string out = negative ? "-" : "";
  // The general format of the Windows programs: plain digits while the
  // exponent stays within fifteen places, else "1.5E-7".
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += '.' + digits.substr(1);
    out += 'E' + std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    // Exponent -3 with digits "15" gives "0.0015": after the point, one zero fewer than the
    // exponent's magnitude.
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  const size_t wholeDigits = static_cast<size_t>(exponent) + 1;
  // With exponent 2, digits "1" pad to "100" and digits "12345" split into "123.45".
  if (digits.size() <= wholeDigits) {
    out += digits + std::string(wholeDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, wholeDigits) + '.' + digits.substr(wholeDigits);
  }
  return out;
}

std::string TStrings_Padrao_ZYN_Unificado::fEncodeText(std::string_view prTexto) {
  static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"\\u00e1", "á"}, {"\\u00e0", "à"}, {"\\u00e2", "â"}, {"\\u00e3", "ã"}, {"\\u00e4", "ä"},
      {"\\u00c1", "Á"}, {"\\u00c0", "À"}, {"\\u00c2", "Â"}, {"\\u00c3", "Ã"}, {"\\u00c4", "Ä"},
      {"\\u00e9", "é"}, {"\\u00e8", "è"}, {"\\u00ea", "ê"}, {"\\u00c9", "É"}, {"\\u00c8", "È"},
      {"\\u00ca", "Ê"}, {"\\u00cb", "Ë"}, {"\\u00ed", "í"}, {"\\u00ec", "ì"}, {"\\u00ee", "î"},
      {"\\u00ef", "ï"}, {"\\u00cd", "Í"}, {"\\u00cc", "Ì"}, {"\\u00ce", "Î"}, {"\\u00cf", "Ï"},
      {"\\u00f3", "ó"}, {"\\u00f2", "ò"}, {"\\u00f4", "ô"}, {"\\u00f5", "õ"}, {"\\u00f6", "ö"},
      {"\\u00d3", "Ó"}, {"\\u00d2", "Ò"}, {"\\u00d4", "Ô"}, {"\\u00d5", "Õ"}, {"\\u00d6", "Ö"},
      {"\\u00fa", "ú"}, {"\\u00f9", "ù"}, {"\\u00fb", "û"}, {"\\u00fc", "ü"}, {"\\u00da", "Ú"},
      {"\\u00d9", "Ù"}, {"\\u00db", "Û"}, {"\\u00e7", "ç"}, {"\\u00c7", "Ç"}, {"\\u00f1", "ñ"},
      {"\\u00d1", "Ñ"}, {"\\u0026", "&"},
  };
  std::string out(prTexto);
  // Each escape is replaced over the whole text in table order; no replacement holds a backslash,
  // so none can form a later escape.
  for (const auto& [escape, character] : kEscapes) out = replaceAll(out, escape, character);
  return out;
}

}  // namespace zyn
