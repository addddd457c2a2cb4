#pragma once
// The value kinds a remote method can take and answer, their type names (as
// DSAdmin.DescribeMethod reports them) and their JSON forms. The C++ type of a
// method's parameter chooses its kind:
//
//   std::string -> string         int32_t -> Integer      int64_t -> Int64
//   bool -> Boolean               double -> Double         Money -> Currency
//   LocalDateTime -> TDateTime    JsonValue -> TJSONValue  JsonObject -> TJSONObject
//   JsonArray -> TJSONArray       Callback -> TDBXCallback
//
// and its direction: a plain value or const reference is IN, `Out<T>&` is OUT
// and `Var<T>&` is INOUT (Delphi `var`).
//
// A JSON result may be a streamed value (zyn::JsonValue::streamed): its
// source writes it straight into the answer's text, under the same frame
// limit, on the thread that ran the call and before the session's next call.
// What the source raises while it writes becomes the call's error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "common/text/money.h"
#include "rpc/errors.h"

namespace zyn::rpc {

enum class ValueType {
  String,
  Integer,
  Int64,
  Boolean,
  Double,
  Currency,
  DateTime,
  JsonValue,
  JsonObject,
  JsonArray,
  Callback
};
enum class Direction { In, Out, InOut, Return };

std::string_view typeName(ValueType type);
std::string_view directionName(Direction direction);

template <class T>
struct Out {
  T value{};
};
template <class T>
struct Var {
  T value{};
};

// A JSON object or array parameter; null stands for none.
struct JsonObject {
  zyn::JsonValue value = zyn::JsonValue::object();
};
struct JsonArray {
  zyn::JsonValue value = zyn::JsonValue::array();
};

// What carries a method's callbacks back to its client: the TCP connection of
// the session; an HTTP session has none.
class CallbackChannel {
 public:
  virtual ~CallbackChannel() = default;
  // Sends the callback and waits for the client's answer; raises
  // ECallbackError when the client reports a failure or cannot answer.
  virtual zyn::JsonValue invokeCallback(std::string_view name, const zyn::JsonValue& arg) = 0;
};

// A client callback handed to a method as a TDBXCallback parameter. Valid
// only during the call that received it.
class Callback {
 public:
  Callback() = default;
  Callback(std::string name, CallbackChannel* channel) : name_(std::move(name)), channel_(channel) {}
  const std::string& name() const { return name_; }
  zyn::JsonValue execute(const zyn::JsonValue& arg) const;

 private:
  std::string name_;
  CallbackChannel* channel_ = nullptr;
};

// One argument as it arrived: a JSON value, or (HTTP path segments) a text
// to be read as the parameter's kind.
struct Argument {
  zyn::JsonValue value;
  bool isText = false;  // `value` is a string holding the segment's text
};

// Readers raise EInvalidParameters saying what was wrong with the value.
std::string decodeString(const Argument& arg);
int32_t decodeInteger(const Argument& arg);
int64_t decodeInt64(const Argument& arg);
bool decodeBoolean(const Argument& arg);
double decodeDouble(const Argument& arg);
Money decodeCurrency(const Argument& arg);
LocalDateTime decodeDateTime(const Argument& arg);
// The three JSON kinds. The argument's tree moves into the value: the
// call's tree is counted once in the server's memory for client input
// (until the call ends), and a copy handed to the method would hold as
// much again outside it.
zyn::JsonValue decodeJson(Argument& arg, ValueType kind);

zyn::JsonValue encodeInt64(int64_t value);
zyn::JsonValue encodeDouble(double value);  // raises EConvertError when not finite
zyn::JsonValue encodeCurrency(Money value);
zyn::JsonValue encodeDateTime(LocalDateTime value);

// Reads an argument as the given kind and writes it back in canonical form;
// what the dispatcher's type checks and the fuzzer share.
zyn::JsonValue normalize(const Argument& arg, ValueType kind);

template <class T>
struct ValueTraits;

template <>
struct ValueTraits<std::string> {
  static constexpr ValueType type = ValueType::String;
  static std::string decode(const Argument& a, CallbackChannel*) { return decodeString(a); }
  static zyn::JsonValue encode(const std::string& v) { return zyn::JsonValue::string(v); }
  static zyn::JsonValue encode(std::string&& v) { return zyn::JsonValue::string(std::move(v)); }
};
template <>
struct ValueTraits<int32_t> {
  static constexpr ValueType type = ValueType::Integer;
  static int32_t decode(const Argument& a, CallbackChannel*) { return decodeInteger(a); }
  static zyn::JsonValue encode(int32_t v) { return zyn::JsonValue::number(int64_t{v}); }
};
template <>
struct ValueTraits<int64_t> {
  static constexpr ValueType type = ValueType::Int64;
  static int64_t decode(const Argument& a, CallbackChannel*) { return decodeInt64(a); }
  static zyn::JsonValue encode(int64_t v) { return encodeInt64(v); }
};
template <>
struct ValueTraits<bool> {
  static constexpr ValueType type = ValueType::Boolean;
  static bool decode(const Argument& a, CallbackChannel*) { return decodeBoolean(a); }
  static zyn::JsonValue encode(bool v) { return zyn::JsonValue::boolean(v); }
};
template <>
struct ValueTraits<double> {
  static constexpr ValueType type = ValueType::Double;
  static double decode(const Argument& a, CallbackChannel*) { return decodeDouble(a); }
  static zyn::JsonValue encode(double v) { return encodeDouble(v); }
};
template <>
struct ValueTraits<Money> {
  static constexpr ValueType type = ValueType::Currency;
  static Money decode(const Argument& a, CallbackChannel*) { return decodeCurrency(a); }
  static zyn::JsonValue encode(Money v) { return encodeCurrency(v); }
};
template <>
struct ValueTraits<LocalDateTime> {
  static constexpr ValueType type = ValueType::DateTime;
  static LocalDateTime decode(const Argument& a, CallbackChannel*) { return decodeDateTime(a); }
  static zyn::JsonValue encode(LocalDateTime v) { return encodeDateTime(v); }
};
template <>
struct ValueTraits<zyn::JsonValue> {
  static constexpr ValueType type = ValueType::JsonValue;
  static zyn::JsonValue decode(Argument& a, CallbackChannel*) { return decodeJson(a, type); }
  static zyn::JsonValue encode(const zyn::JsonValue& v) { return v; }
  static zyn::JsonValue encode(zyn::JsonValue&& v) { return std::move(v); }
};
template <>
struct ValueTraits<JsonObject> {
  static constexpr ValueType type = ValueType::JsonObject;
  static JsonObject decode(Argument& a, CallbackChannel*) { return {decodeJson(a, type)}; }
  static zyn::JsonValue encode(const JsonObject& v) { return v.value; }
  static zyn::JsonValue encode(JsonObject&& v) { return std::move(v.value); }
};
template <>
struct ValueTraits<JsonArray> {
  static constexpr ValueType type = ValueType::JsonArray;
  static JsonArray decode(Argument& a, CallbackChannel*) { return {decodeJson(a, type)}; }
  static zyn::JsonValue encode(const JsonArray& v) { return v.value; }
  static zyn::JsonValue encode(JsonArray&& v) { return std::move(v.value); }
};
template <>
struct ValueTraits<Callback> {
  static constexpr ValueType type = ValueType::Callback;
  static Callback decode(const Argument& a, CallbackChannel* channel) {
    return Callback(decodeString(a), channel);
  }
};

}  // namespace zyn::rpc
