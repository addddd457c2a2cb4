#include "platform/rpc/dispatcher.h"

namespace zyn::rpc {

std::vector<zyn::JsonValue> Dispatcher::call(SessionContext& session, std::string_view className,
                                             std::string_view methodName, const std::vector<Argument>& args,
                                             CallbackChannel* channel) const {
  const ServerClass* serverClass = registry_.find(className);
  const MethodInfo* method = serverClass ? serverClass->findMethod(methodName) : nullptr;
  // Names as the client sent them: bounded, and whole even with a NUL inside.
  auto fullName = [&] { return quoteArgument(className) + "." + quoteArgument(methodName); };
  if (method == nullptr) throw EMethodNotFound("Método remoto não encontrado: " + fullName());
  const size_t expected = method->argumentCount();
  if (args.size() != expected)
    throw EInvalidParameters("Quantidade de parâmetros incorreta para " + fullName() + ": esperados " +
                             std::to_string(expected) + ", recebidos " + std::to_string(args.size()));

  CurrentSession scope(&session);
  try {
    return method->invoke([&]() -> ServerObject& { return session.instance(*serverClass); }, args, channel);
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
