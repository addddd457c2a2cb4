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
  if (dot == std::string::npos) return fixed + ".00";
  while (fixed.size() > dot + 3 && fixed.back() == '0') fixed.pop_back();
  fixed.append(dot + 3 - std::min(fixed.size(), dot + 3), '0');
  return fixed;
}

// The shortest general form with up to 15 significant digits, as the clients'
// JSON writer gives a floating-point number; a 17-digit form would turn 0.1
// into 0.10000000000000001 on the client.
JsonValue jsonNumber(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return JsonValue::number(std::string(buffer, ec == std::errc{} ? end : buffer));
}

void requireNumber(const JsonValue& value) {
  if (!value.isNumber()) throw EInvalidCast("Invalid class typecast");
}

double jsonDouble(const JsonValue& value) {
  requireNumber(value);
  const std::string& text = value.text();
  double result = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc{} || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return result;
}

// The Windows programs' date-time range: 01/01/0001 to 31/12/9999.
constexpr double kMinOleDate = -693593.0;
constexpr double kMaxOleDate = 2958466.0;

}  // namespace

std::string TFormatar::SQL(bool value) { return value ? "'True'" : "'False'"; }

std::string TFormatar::SQL(int32_t value) { return std::to_string(value); }

std::string TFormatar::SQL(double value) {
  if (!std::isfinite(value)) throw EConvertError("Valor numérico inválido para SQL");
  return trimToTwoDecimals(replaceAll(br::formatNumber(value, 6, false), ",", "."));
}

std::string TFormatar::SQL(Money value) { return trimToTwoDecimals(value.toFixed(4)); }

std::string TFormatar::SQL(std::string_view value) { return quotedSql(value); }

std::string TFormatar::SQL(LocalDateTime value) {
  return "'" + br::formatDateTime(value, "yyyy-mm-dd") + "'";
}

std::string TCampoBase::GetCondicaoSql(TCondicao prCondicao) const {
  const bool igual = prCondicao == TCondicao::tcIgual;
  const char* operador = Null() ? (igual ? "is" : "is not") : (igual ? "=" : "<>");
  return "(" + FNomeCampo_ + " " + operador + " " + GetSqlValor() + ")";
}

// Boolean

std::string TCampoBoolean::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoBoolean::GetJSONValue() const {
  return Null() ? JsonValue() : JsonValue::boolean(Valor());
}

void TCampoBoolean::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsBoolean());
}

void TCampoBoolean::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (Null()) return;
  // Only the literal true counts; a string "true" or the number 1 is false.
  SetValor(prJSONValue.isBoolean() && prJSONValue.asBool());
}

void TCampoBoolean::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsBoolean(Valor());
}

// Integer

std::string TCampoInteger::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoInteger::GetJSONValue() const {
  return Null() ? JsonValue() : JsonValue::number(static_cast<int64_t>(Valor()));
}

void TCampoInteger::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsInteger());
}

void TCampoInteger::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (Null()) return;
  requireNumber(prJSONValue);
  // Read from the number's text, not through a double: 5.0 and 1e3 are no
  // integers, and a value past 32 bits must not wrap.
  const std::string& text = prJSONValue.text();
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid integer value");
  SetValor(value);
}

void TCampoInteger::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsInteger(Valor());
}

// Extended

std::string TCampoExtended::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoExtended::GetJSONValue() const {
  return Null() ? JsonValue() : jsonNumber(Valor());
}

void TCampoExtended::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsFloat());
}

void TCampoExtended::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (!Null()) SetValor(jsonDouble(prJSONValue));
}

void TCampoExtended::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsFloat(Valor());
}

// Currency

std::string TCampoCurrency::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoCurrency::GetJSONValue() const {
  return Null() ? JsonValue() : jsonNumber(Valor().toDouble());
}

void TCampoCurrency::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsCurrency());
}

void TCampoCurrency::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (!Null()) SetValor(Money::fromDouble(jsonDouble(prJSONValue)));
}

void TCampoCurrency::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsCurrency(Valor());
}

// String

std::string TCampoString::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoString::GetJSONValue() const {
  return Null() ? JsonValue() : JsonValue::string(Valor());
}

void TCampoString::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsString());
}

void TCampoString::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (Null()) return;
  if (!prJSONValue.isString()) throw EInvalidCast("Invalid class typecast");
  SetValor(prJSONValue.text());
}

void TCampoString::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsString(Valor());
}

// DateTime

std::string TCampoDateTime::GetSqlValor() const { return Null() ? "null" : TFormatar::SQL(Valor()); }

JsonValue TCampoDateTime::GetJSONValue() const {
  return Null() ? JsonValue() : jsonNumber(toOleDate(Valor()));
}

void TCampoDateTime::ParseField(const TDataSetField& prField) {
  SetNull(prField.IsNull());
  if (!Null()) SetValor(prField.AsDateTime());
}

void TCampoDateTime::ParseJSONValue(const JsonValue& prJSONValue) {
  SetNull(prJSONValue.isNull());
  if (Null()) return;
  const double dias = jsonDouble(prJSONValue);
  if (!(dias >= kMinOleDate && dias < kMaxOleDate))
    throw EConvertError("'" + prJSONValue.text() + "' is not a valid date and time");
  SetValor(fromOleDate(dias));
}

void TCampoDateTime::SetField(TDataSetField& prField) const {
  if (Null()) prField.Clear();
  else prField.SetAsDateTime(Valor());
}

}  // namespace zyn
