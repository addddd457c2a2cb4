/*
 * Looks up a call's class and method in the registry, checks the argument count and invokes the
 * method with the session made current. The invoker's argument errors become messages that name
 * the parameter.
 */
#include "rpc/dispatcher.h"

namespace zyn::rpc {

CallTarget Dispatcher::find(std::string_view className, std::string_view methodName) const {
  CallTarget target;
  target.serverClass = registry_.find(className);
  // The method is looked up only in a class that was found, so a set method always comes with its
  // class.
  if (target.serverClass != nullptr) target.method = target.serverClass->findMethod(methodName);
  return target;
}

bool Dispatcher::runsWithoutBlocking(const SessionContext& session, const CallTarget& target) {
  return target.method != nullptr && target.method->nonBlocking && session.hasInstance(*target.serverClass);
}

std::vector<zyn::JsonValue> Dispatcher::call(SessionContext& session, std::string_view className,
                                             std::string_view methodName, std::vector<Argument>& args,
                                             CallbackChannel* channel) const {
  return call(session, find(className, methodName), className, methodName, args, channel);
}

std::vector<zyn::JsonValue> Dispatcher::call(SessionContext& session, const CallTarget& target,
                                             std::string_view className, std::string_view methodName,
                                             std::vector<Argument>& args, CallbackChannel* channel) {
  const MethodInfo* method = target.method;
  // Names as the client sent them: bounded, and whole even with a NUL inside.
  auto fullName = [&] { return quoteArgument(className) + "." + quoteArgument(methodName); };
  if (method == nullptr) throw EMethodNotFound("Método remoto não encontrado: " + fullName());
  const size_t expected = method->argumentCount();
  if (args.size() != expected)
    throw EInvalidParameters("Quantidade de parâmetros incorreta para " + fullName() + ": esperados " +
                             std::to_string(expected) + ", recebidos " + std::to_string(args.size()));

  CurrentSession scope(&session);
  try {
    // The instance comes through a function, so the invoker reaches session.instance, which may
    // create the object, only when it needs one.
    return method->invoke([&]() -> ServerObject& { return session.instance(*target.serverClass); }, args,
                          channel);
  } catch (const BadArgument& e) {
    // The invoker knows the position among the arguments sent; the client
    // knows the parameter by name.
    size_t seen = 0;
    std::string name;
    for (const ParamInfo& p : method->params) {
      if (p.direction == Direction::Out) continue;
      if (seen++ == e.index()) {
        name = p.name;
        break;
      }
    }
    throw EInvalidParameters("Parâmetro " + name + " de " + fullName() + ": " + e.what());
  }
}

}  // namespace zyn::rpc
