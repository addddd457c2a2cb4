/*
 * Reads remote-call arguments as the parameter kinds of values.h and writes results back in their
 * JSON forms. Arguments are either JSON values or HTTP path-segment text. Scalar readers take
 * their text through scalarText, parse it strictly and raise EInvalidParameters naming the
 * expected kind. normalize chains each reader with its writer to give a value's canonical JSON.
 */
#include "rpc/values.h"

#include <charconv>
#include <cmath>

#include "common/text/br_format.h"
#include "common/text/text.h"

namespace zyn::rpc {

namespace {

// The message is built from typeName. Being noreturn lets the non-void readers end on this call.
[[noreturn]] void expected(ValueType type) {
  throw EInvalidParameters("esperado um valor " + std::string(typeName(type)));
}

// The text a scalar reader works on: a path segment, a JSON string or a JSON
// number's text as written. Anything else is the wrong kind.
const std::string& scalarText(const Argument& arg, ValueType type) {
  // A JSON number passes as its text as written. Integer, Int64, Double and Currency readers
  // therefore apply their own syntax to it.
  if (arg.isText || arg.value.isString() || arg.value.isNumber()) return arg.value.text();
  expected(type);
}

template <class Int>
Int parseWhole(const std::string& text, ValueType type) {
  // from_chars takes neither "+" nor blanks, which is the rule wanted here.
  Int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Example: a JSON number 1.5 read as Integer stops at '.', so ptr != end and it is refused.
  // "2147483648" as int32_t gives result_out_of_range.
  if (text.empty() || ec != std::errc{} || ptr != end) expected(type);
  return value;
}

}  // namespace

std::string_view typeName(ValueType type) {
  switch (type) {
    case ValueType::String: return "string";
    case ValueType::Integer: return "Integer";
    case ValueType::Int64: return "Int64";
    case ValueType::Boolean: return "Boolean";
    case ValueType::Double: return "Double";
    case ValueType::Currency: return "Currency";
    case ValueType::DateTime: return "TDateTime";
    case ValueType::JsonValue: return "TJSONValue";
    case ValueType::JsonObject: return "TJSONObject";
    case ValueType::JsonArray: return "TJSONArray";
    case ValueType::Callback: return "TDBXCallback";
  }
  return "";
}

std::string_view directionName(Direction direction) {
  switch (direction) {
    case Direction::In: return "IN";
    case Direction::Out: return "OUT";
    case Direction::InOut: return "INOUT";
    case Direction::Return: return "RETURN";
  }
  return "";
}

zyn::JsonValue Callback::execute(const zyn::JsonValue& arg) const {
  // A Callback made by the default constructor, or given no channel, always lands here.
  if (channel_ == nullptr)
    throw ECallbackError("Esta sessão não tem canal para chamadas de retorno ao cliente.");
  return channel_->invokeCallback(name_, arg);
}

std::string decodeString(const Argument& arg) { return scalarText(arg, ValueType::String); }

int32_t decodeInteger(const Argument& arg) {
  return parseWhole<int32_t>(scalarText(arg, ValueType::Integer), ValueType::Integer);
}

int64_t decodeInt64(const Argument& arg) {
  return parseWhole<int64_t>(scalarText(arg, ValueType::Int64), ValueType::Int64);
}

bool decodeBoolean(const Argument& arg) {
  // A JSON boolean is taken as is. A segment or JSON string must be "true" or "false" in any
  // letter case, so "TRUE" passes while "1" and the number 1 do not.
  if (!arg.isText && arg.value.isBoolean()) return arg.value.asBool();
  if (arg.isText || arg.value.isString()) {
    if (equalsIgnoreCase(arg.value.text(), "true")) return true;
    if (equalsIgnoreCase(arg.value.text(), "false")) return false;
  }
  expected(ValueType::Boolean);
}

double decodeDouble(const Argument& arg) {
  const std::string& text = scalarText(arg, ValueType::Double);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars reads "inf" and "nan" too; neither is a number here.
  if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) expected(ValueType::Double);
  return value;
}

Money decodeCurrency(const Argument& arg) {
  auto value = Money::parse(scalarText(arg, ValueType::Currency));
  if (!value) expected(ValueType::Currency);
  return *value;
}

LocalDateTime decodeDateTime(const Argument& arg) {
  // Unlike the other scalars, a JSON number is refused here: only text reaches parseIso.
  if (!arg.isText && !arg.value.isString()) expected(ValueType::DateTime);
  auto value = br::parseIso(arg.value.text());
  if (!value) expected(ValueType::DateTime);
  return *value;
}

zyn::JsonValue decodeJson(Argument& arg, ValueType kind) {
  zyn::JsonValue value;
  // A path segment such as "[1,2]" is parsed into a tree. A JSON argument's tree moves out
  // instead, leaving arg.value moved-from.
  if (arg.isText) {
    auto parsed = zyn::JsonValue::parse(arg.value.text());
    if (!parsed) expected(kind);
    value = std::move(*parsed);
  } else {
    value = std::move(arg.value);
  }
  // Null fits each JSON kind, and JsonValue fits anything.
  const bool fits = kind == ValueType::JsonValue || value.isNull() ||
                    (kind == ValueType::JsonObject && value.isObject()) ||
                    (kind == ValueType::JsonArray && value.isArray());
  if (!fits) expected(kind);
  return value;
}

// The 64-bit integer travels as a JSON string of its decimal digits, e.g. "9007199254740993".
zyn::JsonValue encodeInt64(int64_t value) { return zyn::JsonValue::string(std::to_string(value)); }

zyn::JsonValue encodeDouble(double value) {
  if (!std::isfinite(value))
    throw EConvertError("Um valor Double que não é finito não pode ser enviado ao cliente.");
  char buffer[32];
  // to_chars writes the shortest text that reads back to the same double. That text fits well
  // within 32 bytes.
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return zyn::JsonValue::number(std::string(buffer, ptr));
}

zyn::JsonValue encodeCurrency(Money value) { return zyn::JsonValue::string(value.toString()); }

zyn::JsonValue encodeDateTime(LocalDateTime value) { return zyn::JsonValue::string(br::formatIso(value)); }

zyn::JsonValue normalize(const Argument& arg, ValueType kind) {
  switch (kind) {
    case ValueType::String:
    // A callback's canonical form is its name as a string.
    case ValueType::Callback: return zyn::JsonValue::string(decodeString(arg));
    case ValueType::Integer: return zyn::JsonValue::number(int64_t{decodeInteger(arg)});
    case ValueType::Int64: return encodeInt64(decodeInt64(arg));
    case ValueType::Boolean: return zyn::JsonValue::boolean(decodeBoolean(arg));
    case ValueType::Double: return encodeDouble(decodeDouble(arg));
    case ValueType::Currency: return encodeCurrency(decodeCurrency(arg));
    case ValueType::DateTime: return encodeDateTime(decodeDateTime(arg));
    case ValueType::JsonValue:
    case ValueType::JsonObject:
    case ValueType::JsonArray: {
      // decodeJson moves out of its argument, so a copy keeps the caller's const argument intact.
      Argument copy = arg;
      return decodeJson(copy, kind);
    }
  }
  // Reached only for a value outside the enumerators.
  expected(kind);
}

}  // namespace zyn::rpc
