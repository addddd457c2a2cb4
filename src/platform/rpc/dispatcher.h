#pragma once
// Runs remote calls: finds the class and method, checks and reads the
// arguments, makes the session current and calls the session's instance.

#include <string_view>
#include <vector>

#include "platform/rpc/registry.h"
#include "platform/rpc/session.h"

namespace zyn::rpc {

class Dispatcher {
 public:
  explicit Dispatcher(const ClassRegistry& registry) : registry_(registry) {}

  const ClassRegistry& registry() const { return registry_; }

  // The result array (OUT and INOUT parameters, then the return value).
  // Raises EMethodNotFound, EInvalidParameters, or whatever the method raises.
  std::vector<zyn::JsonValue> call(SessionContext& session, std::string_view className,
                                   std::string_view methodName, const std::vector<Argument>& args,
                                   CallbackChannel* channel) const;

 private:
  const ClassRegistry& registry_;
};

}  // namespace zyn::rpc
