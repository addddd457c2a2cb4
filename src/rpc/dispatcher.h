#pragma once
// Runs remote calls: finds the class and method, checks and reads the
// arguments, makes the session current and calls the session's instance.

#include <string_view>
#include <vector>

#include "rpc/registry.h"
#include "rpc/session.h"

namespace zyn::rpc {

// A call's class and method as registered; null where the name is unknown.
struct CallTarget {
  const ServerClass* serverClass = nullptr;
  const MethodInfo* method = nullptr;
};

class Dispatcher {
 public:
  explicit Dispatcher(const ClassRegistry& registry) : registry_(registry) {}

  const ClassRegistry& registry() const { return registry_; }

  CallTarget find(std::string_view className, std::string_view methodName) const;

  // Whether the call may run on the thread that read it: its method is
  // declared non-blocking and the session already holds the class's
  // instance (creating one may take its time: a provider module opens its
  // database connection).
  static bool runsWithoutBlocking(const SessionContext& session, const CallTarget& target);

  // The result array (OUT and INOUT parameters, then the return value).
  // Raises EMethodNotFound, EInvalidParameters, or whatever the method raises.
  // The arguments' JSON trees move into the method's parameters.
  std::vector<zyn::JsonValue> call(SessionContext& session, std::string_view className,
                                   std::string_view methodName, std::vector<Argument>& args,
                                   CallbackChannel* channel) const;
  // The same for a target already found; the names are the call's own, for
  // the messages.
  static std::vector<zyn::JsonValue> call(SessionContext& session, const CallTarget& target,
                                          std::string_view className, std::string_view methodName,
                                          std::vector<Argument>& args, CallbackChannel* channel);

 private:
  const ClassRegistry& registry_;
};

}  // namespace zyn::rpc
