/*
 * Implements small shared helpers for text, SQL literals, dates and scheduling. The text helpers
 * step through UTF-8 with decodeUtf8. characterStarts gives the byte offsets that the padding
 * functions slice at, and filterCharacters hands each code point with its own bytes to a callback;
 * the character filters, CountChars and fExplode build on it. A malformed byte counts as one
 * character and is copied byte for byte. The date and schedule functions read the time only
 * through the Clock they are given.
 */
#include "common/util_geral.h"

#include <algorithm>
#include <charconv>

#include "common/br_format.h"
#include "common/exceptions.h"
#include "common/text.h"
#include "common/win1252.h"

namespace zyn {
namespace {

// Byte offsets where each character begins, plus the end of the text.
std::vector<size_t> characterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    decodeUtf8(text, pos);
  }
  // The extra end offset lets starts[k] end a slice of the first k characters for any k up to the
  // count, which is starts.size() - 1.
  starts.push_back(text.size());
  return starts;
}

std::string repeated(char32_t fill, size_t count) {
  std::string one;
  appendUtf8(one, fill);
  std::string out;
  out.reserve(one.size() * count);
  for (size_t i = 0; i < count; ++i) out += one;
  return out;
}

// Walks the text a character at a time; `keep` sees the code point and its
// original bytes, so malformed sequences pass through unchanged.
template <class Keep>
std::string filterCharacters(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t cp = decodeUtf8(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    keep(cp, bytes, out);
  }
  return out;
}

bool isSpecial(char32_t cp) {
  switch (cp) {
    case U'"': case U'#': case U'$': case U'%': case U'&': case U'\'':
    case U'(': case U')': case U'*': case U',': case U'-': case U'.':
    case U'/': case U':': case U';': case U'@': case U'\\': case U'_':
    case U'`': case U'|': case U'ª': case U'°': case U'´': case U'º':
      return true;
    default:
      return false;
  }
}

// Answers 0 for a character with no plain form; fTiraAcentos treats that as the signal to keep the
// original bytes.
char plainLetter(char32_t cp) {
  switch (cp) {
    case U'á': case U'ã': case U'â': case U'à': case U'ä': case U'ª': return 'a';
    case U'é': case U'ê': case U'è': return 'e';
    case U'í': case U'ì': return 'i';
    case U'ó': case U'õ': case U'ô': case U'ò': case U'ö': case U'º': case U'°': return 'o';
    case U'ú': case U'ù': return 'u';
    case U'ç': return 'c';
    case U'Á': case U'Ã': case U'Â': case U'À': case U'Ä': return 'A';
    case U'É': case U'Ê': case U'È': return 'E';
    case U'Í': case U'Ì': return 'I';
    case U'Ó': case U'Õ': case U'Ô': case U'Ò': case U'Ö': return 'O';
    case U'Ú': case U'Ù': return 'U';
    case U'Ç': return 'C';
    default: return 0;
  }
}

bool isOneCharacter(std::string_view text) {
  if (text.empty()) return false;
  size_t pos = 0;
  // A malformed byte advances pos by one, so a single stray byte also counts as one character.
  decodeUtf8(text, pos);
  return pos == text.size();
}

size_t firstCharacterSize(std::string_view text) {
  size_t pos = 0;
  if (!text.empty()) decodeUtf8(text, pos);
  return pos;
}

// from_chars takes no leading '+' or spaces and sets ec for values outside int, so '+5', ' 5',
// '5x', an overflow and an empty part all throw.
int toIntegerOrThrow(std::string_view part) {
  int value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc{} || end != part.data() + part.size())
    throw EConvertError("'" + std::string(part) + "' is not a valid integer value");
  return value;
}

// The part of the date text under the letter's run in the format: from the
// letter's first position, as many characters as the letter occurs.
std::string_view datePart(std::string_view text, std::string_view lowerFormat, char letter) {
  const size_t pos = lowerFormat.find(letter);
  // A letter absent from the format, or a text too short to reach it, gives an empty part, which
  // toIntegerOrThrow rejects. For format dd/mm/yyyy and text 25/12/2024, 'y' first appears at 6
  // and occurs 4 times, giving 2024. The count takes every occurrence of the letter, not only the
  // first run.
  if (pos == std::string_view::npos || pos >= text.size()) return {};
  const auto count = static_cast<size_t>(std::count(lowerFormat.begin(), lowerFormat.end(), letter));
  return text.substr(pos, count);
}

}  // namespace

bool fIn(int value, std::span<const int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(std::string_view value, std::span<const std::string> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(uint32_t value, std::span<const uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool fIn(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool InIntegerUnificado(int value, std::span<const int> set) { return fIn(value, set); }
bool InIntegerUnificado(int value, std::initializer_list<int> set) { return fIn(value, set); }

std::string fPreencheEsquerdaDWZYN(std::string_view text, int size, char32_t fill) {
  if (size <= 0) return {};
  const std::vector<size_t> starts = characterStarts(text);
  const size_t count = starts.size() - 1;
  const auto wanted = static_cast<size_t>(size);
  // For text abc and size 2, starts is {0,1,2,3} and count is 3, so the slice begins at starts[1]
  // and gives bc. With size 5 and fill '0', the result is 00abc.
  if (count >= wanted) return std::string(text.substr(starts[count - wanted]));
  return repeated(fill, wanted - count) + std::string(text);
}

std::string fPreencheDireitaDWZYN(std::string_view text, int size, char32_t fill) {
  if (size <= 0) return {};
  const std::vector<size_t> starts = characterStarts(text);
  const size_t count = starts.size() - 1;
  const auto wanted = static_cast<size_t>(size);
  if (count >= wanted) return std::string(text.substr(0, starts[wanted]));
  return std::string(text) + repeated(fill, wanted - count);
}

std::string fEliminaCaracteresEspeciais(std::string_view text,
                                        std::initializer_list<std::string_view> keep) {
  return filterCharacters(text, [&](char32_t cp, std::string_view bytes, std::string& out) {
    // Entries of keep are compared with the character's bytes, so an entry of more than one
    // character never matches.
    if (!isSpecial(cp) || std::find(keep.begin(), keep.end(), bytes) != keep.end())
      out += bytes;
  });
}

std::string fTiraAcentos(std::string_view text) {
  return filterCharacters(text, [](char32_t cp, std::string_view bytes, std::string& out) {
    const char plain = plainLetter(cp);
    if (plain) out += plain;
    else out += bytes;
  });
}

std::string fSohNumeros(std::string_view text) { return digitsOnly(text); }
std::string fRetornaSoNumeros(std::string_view text) { return digitsOnly(text); }

// Works on bytes, so every byte of a non-ASCII letter fails both tests and is dropped.
std::string fSohLetras(std::string_view text) {
  std::string out;
  for (const char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
  return out;
}

std::string CleanTags(std::string_view text) {
  return replaceAll(replaceAll(text, "<send>", ""), "<abort>", "");
}

int CountChars(std::string_view text, std::string_view character) {
  if (!isOneCharacter(character)) return 0;
  int count = 0;
  // The walk compares whole characters, so searching for 'a' never matches a byte inside a
  // multi-byte character; the output string is ignored.
  filterCharacters(text, [&](char32_t, std::string_view bytes, std::string&) {
    if (bytes == character) ++count;
  });
  return count;
}

double fRetornaValor(std::string_view text) {
  // Turning '.' into ',' hands both decimal separators to br::parseNumber in one form, so 1.5 and
  // 1,5 read alike.
  const std::string commas = replaceAll(text, ".", ",");
  std::string_view number = trim(commas);
  // A plain decimal number with an optional exponent; words such as "inf" or
  // "nan" are no amount.
  if (number.find_first_not_of("0123456789,+-eE") != std::string_view::npos) return 0;
  // A leading '+' is dropped unless '-' follows it, so +2,5 becomes 2,5.
  if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
  return br::parseNumber(number).value_or(0.0);
}

std::string fTrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

std::string FBFormataValor(Money amount) {
  // Money keeps four decimals, so the last two of the six are always zero.
  const std::string brazilian = br::formatNumber(amount, 4, false);
  return replaceAll(brazilian, ",", ".") + "00";
}

std::string FBStringQuotedOrNull(std::string_view text) {
  // Only the blank test trims; text that is not blank is quoted with its spaces.
  return trim(text).empty() ? "null" : quotedSql(text);
}

std::string FBIntToStrOrNull(int64_t value) {
  return value == 0 ? "null" : std::to_string(value);
}

std::vector<std::string> fExplode(std::string_view text, std::string_view separator,
                                  std::string_view enclosing) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  // Starting with one field means a text without separators gives itself as the only field, and a
  // trailing separator adds an empty last field.
  fields.emplace_back();
  // Only the first character of enclosing opens a field; the whole of enclosing must appear after
  // it to close it.
  const std::string_view enclosingFirst = enclosing.substr(0, firstCharacterSize(enclosing));
  filterCharacters(text, [&](char32_t, std::string_view bytes, std::string&) {
    std::string& field = fields.back();
    // Each character's bytes are compared with the whole separator, so only a one-character
    // separator can match.
    if (bytes != separator) {
      field += bytes;
      return;
    }
    // Example: text a;"b;c";d, separator ; and enclosing ". When the second ; arrives, the field
    // "b has no closing quote, so it keeps the ;. At the third ;, the field "b;c" does have one,
    // so a new field starts. The result is a, "b;c", d.
    const bool open = !enclosing.empty() && !field.empty() &&
                      std::string_view(field).substr(0, enclosingFirst.size()) == enclosingFirst &&
                      std::string_view(field).substr(enclosingFirst.size()).find(enclosing) ==
                          std::string_view::npos;
    if (open) field += bytes;
    else fields.emplace_back();
  });
  return fields;
}

LocalDateTime StrToDateFormat(std::string_view text, std::string_view format,
                              std::optional<LocalDateTime> fallback) {
  // Lowering the format lets D, M and Y stand for d, m and y; the text itself is not changed.
  const std::string lowerFormat = lowerAscii(format);
  const int year = toIntegerOrThrow(datePart(text, lowerFormat, 'y'));
  const int month = toIntegerOrThrow(datePart(text, lowerFormat, 'm'));
  const int day = toIntegerOrThrow(datePart(text, lowerFormat, 'd'));
  // Parts that parse as integers but make no date, such as month 13, fall to the fallback or the
  // error.
  if (const auto date = tryMakeDateTime(year, month, day)) return *date;
  if (fallback) return *fallback;
  throw EConvertError("Invalid argument to date encode");
}

int GetUltimoDiaMes(int month, int year) { return daysInMonth(year, month); }

bool foraDoExpediente(const Clock& clock) {
  const int hour = civil(clock.now()).hour;
  return hour < 6 || hour >= 20;
}

int drawMinutoSorteio() {
  std::random_device seed;
  std::mt19937 rng(seed());
  return drawMinutoSorteio(rng);
}

bool getDeveRodarProcesso1xDia(int modo, int64_t codigoCliente, std::string_view hora,
                               const Clock& clock, int minutoSorteio) {
  const LocalDateTime now = clock.now();
  const CivilTime time = civil(now);
  if (modo == 0) {
    // The last digit is taken as a non-negative value, so a negative code such as -37 gives 7.
    const int digit = static_cast<int>(codigoCliente % 10 < 0 ? -(codigoCliente % 10)
                                                              : codigoCliente % 10);
    // Code 1234 has digit 4, so the threshold is 12 on day 10 and 13 on day 11.
    const int threshold = time.day % 2 == 0 ? 8 + digit : 17 - digit;
    // The minute test applies in every hour from the threshold on, so the call is true from
    // minutoSorteio onward in each of those hours, not only the first.
    return time.hour >= threshold && time.minute >= minutoSorteio;
  }
  // The hour text with ":00" appended must equal hora exactly.
  if (modo == 1) return br::formatDateTime(now, "hh") + ":00" == hora;
  return false;
}

std::string fDirBarra(std::string_view path) {
  if (path.empty() || path.back() == '/') return std::string(path);
  return std::string(path) + "/";
}

}  // namespace zyn
