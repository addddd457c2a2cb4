/*
 * Implements the typed field objects and the SQL literal writer. Each TCampo<T> holds a value, its
 * type's zero and a null flag, and hands every per-type step (reading and writing a dataset field,
 * building and parsing JSON) to a Valores<T> specialization chosen at compile time. For non-null
 * values, SQL text comes from TFormatar, which GetSqlValor calls and GetCondicaoSql reaches
 * through it. JSON numbers are parsed from their whole text, so malformed or out-of-range input
 * raises EConvertError, while a value of the wrong JSON kind raises EInvalidCast.
 */
#include "database/record_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text/br_format.h"
#include "common/text/text.h"
#include "database/record_base.h"

namespace zyn {
namespace {

// "0.00####" on a fixed text with "." as separator: trailing zeros go down to
// two decimals.
std::string trimToTwoDecimals(std::string fixed) {
  const size_t dot = fixed.find('.');
  // Text with no separator gets two zero decimals, so "15" becomes "15.00".
  if (dot == std::string::npos) return fixed + ".00";
  while (fixed.size() > dot + 3 && fixed.back() == '0') fixed.pop_back();
  // Pads back to two decimals; the min keeps the subtraction from wrapping when the text is
  // already longer, so "3.5" gains one zero and "0.333333" gains none.
  fixed.append(dot + 3 - std::min(fixed.size(), dot + 3), '0');
  return fixed;
}

// The shortest general form with up to 15 significant digits, as the clients'
// JSON writer gives a floating-point number; a 17-digit form would turn 0.1
// into 0.10000000000000001 on the client.
JsonValue jsonNumber(double value) {
  char buffer[64];
  // General format with precision 15 drops trailing zeros and switches to an exponent for large
  // magnitudes, e.g. 0.1 gives "0.1" and 1e20 gives "1e+20".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return JsonValue::number(std::string(buffer, ec == std::errc{} ? end : buffer));
}

void requireNumber(const JsonValue& value) {
  if (!value.isNumber()) throw EInvalidCast("Invalid class typecast");
}

// The number's whole text read as N, not through another type: for an
// integer, 5.0 and 1e3 are no integers, and a value past 32 bits must not wrap.
template <class N>
N numeroDoTexto(const JsonValue& value, std::string_view tipo) {
  requireNumber(value);
  const std::string& text = value.text();
  N result{};
  // The parse must both succeed and consume every character. For int32_t, "5.0" stops at the dot
  // and is rejected, and "3000000000" fails with result_out_of_range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc{} || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid " + std::string(tipo) + " value");
  return result;
}

double jsonDouble(const JsonValue& value) { return numeroDoTexto<double>(value, "floating point"); }

// The Windows programs' date-time range: 01/01/0001 to 31/12/9999.
constexpr double kMinOleDate = -693593.0;
constexpr double kMaxOleDate = 2958466.0;

}  // namespace

std::string TFormatar::SQL(bool value) { return value ? "'True'" : "'False'"; }

std::string TFormatar::SQL(int32_t value) { return std::to_string(value); }

std::string TFormatar::SQL(double value) {
  if (!std::isfinite(value)) throw EConvertError("Valor numérico inválido para SQL");
  // The comma that formatNumber writes as the decimal mark becomes a dot before trimming, so 2.5
  // becomes "2,500000", then "2.500000", then "2.50".
  return trimToTwoDecimals(replaceAll(br::formatNumber(value, 6, false), ",", "."));
}

// Four fixed decimals, then trimmed: 7 becomes "7.0000", then "7.00"; 12.3456 is kept as is.
std::string TFormatar::SQL(Money value) { return trimToTwoDecimals(value.toFixed(4)); }

std::string TFormatar::SQL(std::string_view value) { return quotedSql(value); }

std::string TFormatar::SQL(LocalDateTime value) {
  // Only the date part is formatted; any time of day is dropped.
  return "'" + br::formatDateTime(value, "yyyy-mm-dd") + "'";
}

std::string TCampoBase::GetCondicaoSql(TCondicao prCondicao) const {
  const bool igual = prCondicao == TCondicao::tcIgual;
  // A null field compares with IS or IS NOT, because GetSqlValor then yields the word null, giving
  // "(NAME is null)"; "= null" would never match.
  const char* operador = Null() ? (igual ? "is" : "is not") : (igual ? "=" : "<>");
  return "(" + FNomeCampo_ + " " + operador + " " + GetSqlValor() + ")";
}

namespace {

// What one value type does in a dataset row and in JSON, and its zero.
template <class T>
struct Valores;

template <>
struct Valores<bool> {
  static bool zero() { return false; }
  static bool ler(const TDataSetField& field) { return field.AsBoolean(); }
  static void gravar(TDataSetField& field, bool value) { field.SetAsBoolean(value); }
  static JsonValue json(bool value) { return JsonValue::boolean(value); }
  // Only the literal true counts; a string "true" or the number 1 is false.
  static bool deJson(const JsonValue& value) { return value.isBoolean() && value.asBool(); }
};

template <>
struct Valores<int32_t> {
  static int32_t zero() { return 0; }
  static int32_t ler(const TDataSetField& field) { return field.AsInteger(); }
  static void gravar(TDataSetField& field, int32_t value) { field.SetAsInteger(value); }
  // Widened so the 64-bit number overload is used.
  static JsonValue json(int32_t value) { return JsonValue::number(static_cast<int64_t>(value)); }
  static int32_t deJson(const JsonValue& value) { return numeroDoTexto<int32_t>(value, "integer"); }
};

template <>
struct Valores<double> {
  static double zero() { return 0.0; }
  static double ler(const TDataSetField& field) { return field.AsFloat(); }
  static void gravar(TDataSetField& field, double value) { field.SetAsFloat(value); }
  static JsonValue json(double value) { return jsonNumber(value); }
  static double deJson(const JsonValue& value) { return jsonDouble(value); }
};

template <>
struct Valores<Money> {
  static Money zero() { return Money{}; }
  static Money ler(const TDataSetField& field) { return field.AsCurrency(); }
  static void gravar(TDataSetField& field, Money value) { field.SetAsCurrency(value); }
  static JsonValue json(Money value) { return jsonNumber(value.toDouble()); }
  static Money deJson(const JsonValue& value) { return Money::fromDouble(jsonDouble(value)); }
};

template <>
struct Valores<std::string> {
  static std::string zero() { return std::string(); }
  static std::string ler(const TDataSetField& field) { return field.AsString(); }
  static void gravar(TDataSetField& field, const std::string& value) { field.SetAsString(value); }
  static JsonValue json(const std::string& value) { return JsonValue::string(value); }
  static std::string deJson(const JsonValue& value) {
    if (!value.isString()) throw EInvalidCast("Invalid class typecast");
    return value.text();
  }
};

template <>
struct Valores<LocalDateTime> {
  // Day 0 of the OLE count, which is also what a null DateTime field resets to.
  static LocalDateTime zero() { return fromOleDate(0.0); }
  static LocalDateTime ler(const TDataSetField& field) { return field.AsDateTime(); }
  static void gravar(TDataSetField& field, LocalDateTime value) { field.SetAsDateTime(value); }
  static JsonValue json(LocalDateTime value) { return jsonNumber(toOleDate(value)); }
  static LocalDateTime deJson(const JsonValue& value) {
    const double dias = jsonDouble(value);
    // Written as a negated range test so that a NaN, which fails every comparison, is rejected
    // too. The upper bound itself is excluded.
    if (!(dias >= kMinOleDate && dias < kMaxOleDate))
      throw EConvertError("'" + value.text() + "' is not a valid date and time");
    return fromOleDate(dias);
  }
};

}  // namespace

template <class T>
TCampo<T>::TCampo(std::string prNomeCampo)
    : TCampoBase(std::move(prNomeCampo)), FValor_(Valores<T>::zero()), FValorInicial_(Valores<T>::zero()) {}

template <class T>
std::string TCampo<T>::GetSqlValor() const {
  return Null() ? "null" : TFormatar::SQL(FValor_);
}

template <class T>
JsonValue TCampo<T>::GetJSONValue() const {
  return Null() ? JsonValue() : Valores<T>::json(FValor_);
}

template <class T>
void TCampo<T>::ParseField(const TDataSetField& prField) {
  // SetNull(true) restores the default; for a non-null field, SetValor also clears the flag, so
  // the flag is set twice on that path.
  SetNull(prField.IsNull());
  if (!Null()) SetValor(Valores<T>::ler(prField));
}

// The flag is cleared before the value is read, so a value of the wrong kind
// raises with the field non-null and its old value.
template <class T>
void TCampo<T>::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (!Null()) SetValor(Valores<T>::deJson(prJSONValue));
}

template <class T>
void TCampo<T>::SetField(TDataSetField& prField) const {
  // Clear leaves the dataset field null instead of writing the zero.
  if (Null())
    prField.Clear();
  else
    Valores<T>::gravar(prField, FValor_);
}

template <class T>
void TCampo<T>::CloneFrom(const TCampoBase& prSource) {
  // TCampo is final, so the cast succeeds only for exactly the same value type; a TCampo<double>
  // source given to a TCampo<Money> raises EInvalidCast.
  const auto* source = dynamic_cast<const TCampo<T>*>(&prSource);
  if (source == nullptr) throw EInvalidCast("Invalid class typecast");
  Clone(*source);
}

// The member templates are defined only in this file, so these six instantiations, matched by the
// header's extern declarations, are the only field classes other files can link against.
template class TCampo<bool>;
template class TCampo<int32_t>;
template class TCampo<double>;
template class TCampo<Money>;
template class TCampo<std::string>;
template class TCampo<LocalDateTime>;

}  // namespace zyn
