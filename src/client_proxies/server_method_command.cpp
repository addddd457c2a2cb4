/*
 * Implements parameter values and the server method command. Setters store a shared JSON value in
 * wire form, and readers decode it with the server side's decoders. The command takes its
 * parameter list from DSAdmin.DescribeMethod before it runs. executeUpdate sends the IN and INOUT
 * values in list order, then gives the answers back to the non-IN parameters in that same order,
 * with the return value last.
 */
#include "client_proxies/server_method_command.h"

#include <stdexcept>

#include "client_proxies/datasnap_connection.h"
#include "common/core/exceptions.h"
#include "rpc/errors.h"

namespace zyn::proxies {

namespace {

// What value() yields while a parameter holds nothing, so readers and getAsString never
// dereference an empty pointer.
const zyn::JsonValue kNull;

// The readers of the server side, with the error a client reader gives.
template <class F>
auto readAs(const CommandParameter& p, const zyn::JsonValue& value, F read) {
  // Only EInvalidParameters becomes EConvertError, prefixed with the parameter's name as the
  // server described it; any other exception passes through unchanged.
  try {
    return read(rpc::Argument{value, false});
  } catch (const rpc::EInvalidParameters& e) {
    throw EConvertError("Parâmetro " + p.name() + ": " + e.what());
  }
}

rpc::Direction directionOf(std::string_view text, const std::string& method) {
  // Matches the exact upper-case texts of the description; "in" or any other spelling raises
  // EProtocolError naming the method.
  if (text == "IN") return rpc::Direction::In;
  if (text == "OUT") return rpc::Direction::Out;
  if (text == "INOUT") return rpc::Direction::InOut;
  if (text == "RETURN") return rpc::Direction::Return;
  throw rpc::EProtocolError("Descrição inválida do método remoto " + method + ": direção " +
                            std::string(text));
}

}  // namespace

void CommandParameter::setWideString(std::string_view value) {
  value_ = std::make_shared<const zyn::JsonValue>(zyn::JsonValue::string(std::string(value)));
}
void CommandParameter::setInt32(int32_t value) {
  value_ = std::make_shared<const zyn::JsonValue>(zyn::JsonValue::number(int64_t{value}));
}
void CommandParameter::setInt64(int64_t value) {
  value_ = std::make_shared<const zyn::JsonValue>(rpc::encodeInt64(value));
}
void CommandParameter::setBoolean(bool value) {
  value_ = std::make_shared<const zyn::JsonValue>(zyn::JsonValue::boolean(value));
}
void CommandParameter::setDouble(double value) {
  value_ = std::make_shared<const zyn::JsonValue>(rpc::encodeDouble(value));
}
void CommandParameter::setAsDateTime(LocalDateTime value) {
  value_ = std::make_shared<const zyn::JsonValue>(rpc::encodeDateTime(value));
}
void CommandParameter::setAsCurrency(Money value) {
  value_ = std::make_shared<const zyn::JsonValue>(rpc::encodeCurrency(value));
}
void CommandParameter::setJSONValue(zyn::JsonValue value) {
  value_ = std::make_shared<const zyn::JsonValue>(std::move(value));
}
// Stores a default-constructed value, the same kind of value as kNull, so a parameter set to null
// explicitly and one never set read alike.
void CommandParameter::setNull() { value_ = std::make_shared<const zyn::JsonValue>(); }

const zyn::JsonValue& CommandParameter::value() const { return value_ ? *value_ : kNull; }

bool CommandParameter::isNull() const { return value().isNull(); }

std::string CommandParameter::getWideString() const { return readAs(*this, value(), rpc::decodeString); }
int32_t CommandParameter::getInt32() const { return readAs(*this, value(), rpc::decodeInteger); }
int64_t CommandParameter::getInt64() const { return readAs(*this, value(), rpc::decodeInt64); }
bool CommandParameter::getBoolean() const { return readAs(*this, value(), rpc::decodeBoolean); }
double CommandParameter::getDouble() const { return readAs(*this, value(), rpc::decodeDouble); }
LocalDateTime CommandParameter::getAsDateTime() const { return readAs(*this, value(), rpc::decodeDateTime); }
Money CommandParameter::getAsCurrency() const { return readAs(*this, value(), rpc::decodeCurrency); }

std::string CommandParameter::getAsString() const {
  const zyn::JsonValue& v = value();
  // Null reads as empty text, so an empty string and null look the same through this reader; check
  // isNull first when the difference matters.
  if (v.isNull()) return {};
  if (v.isString()) return v.text();
  return v.toJson();
}

JsonResult CommandParameter::getJSONValue(bool instanceOwner) {
  if (isNull()) return nullptr;
  // With the owner flag, the parameter and the caller both hold the value; it lives until the last
  // holder drops it.
  if (instanceOwner) return value_;
  // Without the flag, the hold moves to the caller; a second read then finds no value and answers
  // nullptr.
  JsonResult released = std::move(value_);
  value_.reset();
  return released;
}

ServerMethodCommand::ServerMethodCommand(DataSnapConnection& connection, std::string text)
    : connection_(connection), text_(std::move(text)) {
  // The last point splits class from method, so "A.B.C" gives class "A.B" and method "C"; text
  // with no point, a leading point or a trailing point is rejected.
  const size_t point = text_.rfind('.');
  if (point == std::string::npos || point == 0 || point + 1 == text_.size())
    throw std::invalid_argument("server method text must be Class.Method: " + text_);
  className_ = text_.substr(0, point);
  methodName_ = text_.substr(point + 1);
}

void ServerMethodCommand::prepare() {
  std::vector<zyn::JsonValue> answer =
      connection_.call("DSAdmin", "DescribeMethod", {zyn::JsonValue::string(text_)});
  auto invalid = [&] { return rpc::EProtocolError("Descrição inválida do método remoto " + text_ + "."); };
  // Only the first member of the answer object is read; its value must be an object with one
  // member per parameter, keyed by the parameter's name.
  if (answer.size() != 1 || !answer[0].isObject() || answer[0].members().empty()) throw invalid();
  const zyn::JsonValue& pairs = answer[0].members().front().value;
  if (!pairs.isObject()) throw invalid();

  std::vector<CommandParameter> parameters;
  std::optional<CommandParameter> result;
  for (const zyn::JsonMember& pair : pairs.members()) {
    const zyn::JsonValue* direction = pair.value.find("DIRECTION");
    const zyn::JsonValue* type = pair.value.find("TYPE");
    if (direction == nullptr || type == nullptr || !direction->isString() || !type->isString())
      throw invalid();
    CommandParameter p(pair.name, directionOf(direction->text(), text_), type->text());
    // The Return entry is held apart, so it ends up last wherever the description lists it; a
    // second Return entry makes the description invalid.
    if (p.direction() != rpc::Direction::Return) {
      parameters.push_back(std::move(p));
    } else if (!result) {
      result.emplace(std::move(p));
    } else {
      throw invalid();
    }
  }
  // The return value follows the parameters wherever the description lists it.
  if (result) parameters.push_back(std::move(*result));
  // The list is replaced only after every entry has parsed, so a failed prepare leaves the
  // previous list and prepared_ unchanged.
  parameters_ = std::move(parameters);
  prepared_ = true;
}

CommandParameter& ServerMethodCommand::parameter(size_t ordinal) {
  // Before a successful prepare the list is empty, so any ordinal raises std::out_of_range.
  if (ordinal >= parameters_.size())
    throw std::out_of_range("Parâmetro " + std::to_string(ordinal) + " fora da lista de " + text_);
  return parameters_[ordinal];
}

void ServerMethodCommand::executeUpdate() {
  // A command that is already prepared sends straight away, using the values set through
  // parameter(); there is no second DescribeMethod round trip.
  if (!prepared_) prepare();
  std::vector<zyn::JsonValue> args;
  size_t answers = 0;
  for (const CommandParameter& p : parameters_) {
    if (p.direction() == rpc::Direction::In || p.direction() == rpc::Direction::InOut)
      args.push_back(p.value());
    if (p.direction() != rpc::Direction::In) ++answers;
  }
  std::vector<zyn::JsonValue> result = connection_.call(className_, methodName_, std::move(args));
  // A count mismatch raises before any parameter is written, so the answers from the previous call
  // stay in place.
  if (result.size() != answers)
    throw rpc::EProtocolError("Resposta do método remoto " + text_ + " com " + std::to_string(result.size()) +
                              " valores; esperados " + std::to_string(answers) + ".");
  size_t next = 0;
  // Answers fill the non-IN parameters in list order. For serial (IN), password (IN), message
  // (OUT) and the return value, two values are sent, answer 0 goes to ordinal 2 and answer 1 to
  // ordinal 3.
  for (CommandParameter& p : parameters_)
    if (p.direction() != rpc::Direction::In)
      p.value_ = std::make_shared<const zyn::JsonValue>(std::move(result[next++]));
}

}  // namespace zyn::proxies
