#pragma once
// One server method as a proxy calls it: the command is prepared once (the
// method's description is fetched from the server through
// DSAdmin.DescribeMethod), then filled by ordinal, executed and read back by
// ordinal. Ordinals follow the method's declared parameters from 0; a
// method with n parameters has its return value at ordinal n, whatever the
// directions of the n parameters.
//
// Values are held in their wire form (docs/protocol.md, section 2): a setter
// writes the kind it names, the server checks it against the declared kind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "common/text/money.h"
#include "rpc/values.h"

namespace zyn::proxies {

class DataSnapConnection;

// A JSON answer. While the command holds it (proxies with the
// instance-owner flag) the command drops its hold when the same method runs
// again or the proxy is freed; the value itself lives as long as any holder,
// so a caller that keeps the pointer never reads freed memory.
using JsonResult = std::shared_ptr<const zyn::JsonValue>;

class CommandParameter {
 public:
  CommandParameter(std::string name, rpc::Direction direction, std::string typeName)
      : name_(std::move(name)), direction_(direction), typeName_(std::move(typeName)) {}

  const std::string& name() const { return name_; }
  rpc::Direction direction() const { return direction_; }
  // The server's type name ("string", "Integer", "TJSONArray", ...).
  const std::string& typeName() const { return typeName_; }

  void setWideString(std::string_view value);
  void setInt32(int32_t value);
  void setInt64(int64_t value);
  void setBoolean(bool value);
  void setDouble(double value);
  void setAsDateTime(LocalDateTime value);
  void setAsCurrency(Money value);
  // The value travels as given; a null value stands for none.
  void setJSONValue(zyn::JsonValue value);
  void setNull();

  // Readers raise EConvertError when the value is not of the kind read.
  bool isNull() const;
  std::string getWideString() const;
  int32_t getInt32() const;
  int64_t getInt64() const;
  bool getBoolean() const;
  double getDouble() const;
  LocalDateTime getAsDateTime() const;
  Money getAsCurrency() const;
  // A text as it is, null as empty text, any other value as its JSON text.
  std::string getAsString() const;
  // None for null. With `instanceOwner` the command keeps its hold on the
  // value until the parameter changes; without it the command lets go and
  // the caller's pointer is the only hold.
  JsonResult getJSONValue(bool instanceOwner);

 private:
  friend class ServerMethodCommand;
  const zyn::JsonValue& value() const;

  std::string name_;
  rpc::Direction direction_;
  std::string typeName_;
  std::shared_ptr<const zyn::JsonValue> value_;  // none until set or answered
};

class ServerMethodCommand {
 public:
  static constexpr std::string_view kCommandType = "DataSnap.ServerMethod";

  // `text` is the server class, a point and the method ("TEcho.Soma"). The
  // connection must outlive the command.
  ServerMethodCommand(DataSnapConnection& connection, std::string text);
  ServerMethodCommand(const ServerMethodCommand&) = delete;
  ServerMethodCommand& operator=(const ServerMethodCommand&) = delete;

  const std::string& text() const { return text_; }

  // Fetches the description: afterwards the parameter list holds the
  // method's parameters in declared order, then its return value. Raises
  // the server's error (EMethodNotFound for a method it does not offer) or
  // the transport's.
  void prepare();
  bool prepared() const { return prepared_; }

  size_t parameterCount() const { return parameters_.size(); }
  // Raises std::out_of_range beyond the list.
  CommandParameter& parameter(size_t ordinal);

  // Sends the IN and INOUT parameters in order and stores the answers in
  // the OUT and INOUT parameters and the return value. Prepares first when
  // needed. Errors of the server and of the transport pass unchanged.
  void executeUpdate();

 private:
  DataSnapConnection& connection_;
  std::string text_;
  std::string className_;
  std::string methodName_;
  bool prepared_ = false;
  std::vector<CommandParameter> parameters_;
};

}  // namespace zyn::proxies
