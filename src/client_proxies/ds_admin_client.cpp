#include "client_proxies/ds_admin_client.h"

namespace zyn::proxies {

TDSAdminClient::TDSAdminClient(DataSnapConnection* connection, bool instanceOwner)
    : connection_(connection), instanceOwner_(instanceOwner) {
  // A closed connection has no session to call on, as a nil one.
  if (connection_ == nullptr || !connection_->connected())
    throw EInvalidOperation(std::string(kConnectionCannotBeNil));
}

TDSAdminClient::~TDSAdminClient() = default;

ServerMethodCommand& TDSAdminClient::command(std::string_view text) {
  for (const auto& c : commands_)
    if (c->text() == text) return *c;
  auto created = std::make_unique<ServerMethodCommand>(*connection_, std::string(text));
  // Kept only once prepared, so a failed preparation is tried again at the
  // next call instead of leaving a command without parameters.
  created->prepare();
  commands_.push_back(std::move(created));
  return *commands_.back();
}

JsonResult TDSAdminClient::ListClasses() {
  ServerMethodCommand& c = command("DSAdmin.ListClasses");
  c.executeUpdate();
  return c.parameter(0).getJSONValue(instanceOwner_);
}

JsonResult TDSAdminClient::ListMethods(const std::string& ClassName) {
  ServerMethodCommand& c = command("DSAdmin.ListMethods");
  c.parameter(0).setWideString(ClassName);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner_);
}

JsonResult TDSAdminClient::DescribeMethod(const std::string& ServerMethodName) {
  ServerMethodCommand& c = command("DSAdmin.DescribeMethod");
  c.parameter(0).setWideString(ServerMethodName);
  c.executeUpdate();
  return c.parameter(1).getJSONValue(instanceOwner_);
}

}  // namespace zyn::proxies
