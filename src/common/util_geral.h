#pragma once
// The small general helpers every subsystem shares: membership tests,
// padding and character filters, SQL literals, a quote-aware splitter, date
// parts and the once-a-day and office-hours rules. Text is UTF-8 and counted
// in characters (code points), never in bytes.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/datetime.h"
#include "common/money.h"

namespace zyn {

// Membership. A literal list of 32-bit unsigned values needs the "u" suffix
// ({1u, 2u}); with plain int literals the call would be ambiguous.
bool fIn(int value, std::span<const int> set);
bool fIn(std::string_view value, std::span<const std::string> set);  // case-sensitive
bool fIn(uint32_t value, std::span<const uint32_t> set);
bool fIn(int value, std::initializer_list<int> set);
bool fIn(std::string_view value, std::initializer_list<std::string_view> set);
bool fIn(uint32_t value, std::initializer_list<uint32_t> set);
bool InIntegerUnificado(int value, std::span<const int> set);
bool InIntegerUnificado(int value, std::initializer_list<int> set);

// Pads to `size` characters; a longer text loses its beginning (left) or its
// end (right).
std::string fPreencheEsquerdaDWZYN(std::string_view text, int size, char32_t fill);
std::string fPreencheDireitaDWZYN(std::string_view text, int size, char32_t fill);

// Drops the punctuation the system's files and keys cannot hold:
//   " # $ % & ' ( ) * , - . / : ; @ \ _ ` | ª ° ´ º
// except the one-character texts listed in `keep`.
std::string fEliminaCaracteresEspeciais(std::string_view text,
                                        std::initializer_list<std::string_view> keep = {});
// Replaces the accented letters of Portuguese (and º ° ª ä ö) by plain ones.
std::string fTiraAcentos(std::string_view text);
std::string fSohNumeros(std::string_view text);
std::string fRetornaSoNumeros(std::string_view text);
std::string fSohLetras(std::string_view text);  // A-Z and a-z only
// Removes the "<send>" and "<abort>" markers of relay messages.
std::string CleanTags(std::string_view text);
// How many characters of the text equal `character`; 0 unless it is exactly
// one character.
int CountChars(std::string_view text, std::string_view character);

// The number in the text with "." or "," as decimal separator and no
// thousands separator; 0 when it is no number.
double fRetornaValor(std::string_view text);
std::string fTrueFalse(bool value);  // "TRUE" or "FALSE"

// Both arguments are evaluated, as with any function call.
template <class A, class B>
std::common_type_t<std::decay_t<A>, std::decay_t<B>> iif(bool condition, A&& whenTrue,
                                                         B&& whenFalse) {
  if (condition) return std::forward<A>(whenTrue);
  return std::forward<B>(whenFalse);
}

// SQL literals written into command texts.
std::string FBFormataValor(Money amount);  // "1234.500000"
std::string FBStringQuotedOrNull(std::string_view text);  // 'it''s' or null when blank
std::string FBIntToStrOrNull(int64_t value);               // null for 0

// Splits at `separator` (one character); a field that begins with the first
// character of `enclosing` and has not met `enclosing` again keeps the
// separators it holds. The enclosing characters stay in the fields. An empty
// text gives no field.
std::vector<std::string> fExplode(std::string_view text, std::string_view separator,
                                  std::string_view enclosing);

// Reads a date whose day, month and year stand where the letters d, m and y
// of `format` stand (any case; as many characters as the letter occurs). A
// part that is no integer raises EConvertError; an invalid date gives
// `fallback`, or raises EConvertError when there is none.
LocalDateTime StrToDateFormat(std::string_view text, std::string_view format,
                              std::optional<LocalDateTime> fallback = std::nullopt);
int GetUltimoDiaMes(int month, int year);  // 0 for a month outside 1..12

// Office hours run from 06:00 to 19:59.
bool foraDoExpediente(const Clock& clock);

// The minute from 1 to 59 that spreads the once-a-day work of many
// installations over the hour. The start-up draws it once and keeps it in
// its process state.
template <std::uniform_random_bit_generator Rng>
int drawMinutoSorteio(Rng& rng) {
  return std::uniform_int_distribution<int>(1, 59)(rng);
}
int drawMinutoSorteio();

// Whether the once-a-day work of a client is due now. Mode 0: from an hour
// set by the last digit of the client code (8 + digit on even days, 17 - digit
// on odd days), in the part of each hour from `minutoSorteio` on. Mode 1: when
// the current hour written "hh:00" equals `hora`. Other modes: never.
bool getDeveRodarProcesso1xDia(int modo, int64_t codigoCliente, std::string_view hora,
                               const Clock& clock, int minutoSorteio);

// The folder with a trailing "/"; an empty folder stays empty rather than
// becoming the root.
std::string fDirBarra(std::string_view path);

// A name with a text value, as error lists and option lists carry them.
class TValueString {
 public:
  TValueString(std::string name, std::string value)
      : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& getName() const { return name_; }
  const std::string& getValue() const { return value_; }
  void setName(std::string name) { name_ = std::move(name); }
  void setValue(std::string value) { value_ = std::move(value); }

 private:
  std::string name_;
  std::string value_;
};

}  // namespace zyn
