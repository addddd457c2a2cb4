/*
 * Holds the registry's look-ups and registration checks, and the built-in DSAdmin class that
 * answers listings from the registry itself. Classes live in registration order as unique_ptr, and
 * every name comparison ignores ASCII case. The constructor registers DSAdmin first. Its instances
 * keep a reference to the registry and read it on each call, so listings show exactly what
 * findMethod can resolve.
 */
#include "rpc/registry.h"

#include "common/text/text.h"

namespace zyn::rpc {

namespace {

// The built-in class that lists and describes what the registry holds.
class DSAdmin : public ServerObject {
 public:
  // Keeps a reference, not a copy: each listing reads the registry as it stands.
  explicit DSAdmin(const ClassRegistry& registry) : registry_(registry) {}

  JsonArray ListClasses() {
    JsonArray answer;
    for (const std::string& name : registry_.names()) answer.value.append(zyn::JsonValue::string(name));
    return answer;
  }

  JsonArray ListMethods(const std::string& className) {
    const ServerClass* entry = registry_.find(className);
    if (entry == nullptr) throw EMethodNotFound("Classe remota não encontrada: " + quoteArgument(className));
    JsonArray answer;
    for (const MethodInfo& m : entry->methods())
      answer.value.append(zyn::JsonValue::string(entry->name() + "." + m.name));
    return answer;
  }

  JsonObject DescribeMethod(const std::string& serverMethodName) {
    const MethodInfo* method = registry_.findMethod(serverMethodName);
    if (method == nullptr)
      throw EMethodNotFound("Método remoto não encontrado: " + quoteArgument(serverMethodName));
    return {describeMethod(*method)};
  }

 private:
  const ClassRegistry& registry_;
};

}  // namespace

size_t MethodInfo::argumentCount() const {
  size_t count = 0;
  // Counts what a caller sends: for (In a, Out b, InOut c) the count is 2.
  for (const ParamInfo& p : params)
    if (p.direction != Direction::Out) ++count;
  return count;
}

const MethodInfo* ServerClass::findMethod(std::string_view name) const {
  for (const MethodInfo& m : methods_)
    if (equalsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

void ServerClass::addMethod(MethodInfo method) {
  // describeMethod reports the return value under the key RESULT, so a parameter of that name
  // would collide with it.
  for (const ParamInfo& p : method.params)
    if (equalsIgnoreCase(p.name, "RESULT"))
      throw std::logic_error("method " + method.name + ": RESULT names the return value");
  for (MethodInfo& m : methods_) {
    // Replacing in place keeps an inherited method at the base's position, so a class's own
    // override does not reorder the list.
    if (equalsIgnoreCase(m.name, method.name)) {
      m = std::move(method);
      return;
    }
  }
  methods_.push_back(std::move(method));
}

void ServerClass::markNonBlocking(std::string_view methodName) {
  for (MethodInfo& m : methods_) {
    if (!equalsIgnoreCase(m.name, methodName)) continue;
    // A callback method waits for the client, so it can never be marked non-blocking.
    for (const ParamInfo& p : m.params)
      if (p.type == ValueType::Callback)
        throw std::logic_error("method " + m.name + " takes a callback: it waits for the client");
    m.nonBlocking = true;
    return;
  }
  // Reached only when no method of the class matches the name.
  throw std::logic_error("class " + name_ + " has no method " + std::string(methodName));
}

ClassRegistry::ClassRegistry() {
  // The listings read the registry, which no longer changes once calls come.
  add<DSAdmin>("DSAdmin", [this] { return std::make_unique<DSAdmin>(*this); })
      .method("ListClasses", &DSAdmin::ListClasses, {})
      .nonBlocking()
      .method("ListMethods", &DSAdmin::ListMethods, {"ClassName"})
      .nonBlocking()
      .method("DescribeMethod", &DSAdmin::DescribeMethod, {"ServerMethodName"})
      .nonBlocking();
}

ServerClass& ClassRegistry::addClass(std::string name, ServerClass::Factory factory) {
  // findMethod splits "Class.Method" at the last '.', so a class name holding one could not be
  // found.
  if (name.empty() || name.find('.') != std::string::npos || name.find('/') != std::string::npos)
    throw std::logic_error("invalid server class name: " + name);
  // contains ignores case, so "TEcho" and "techo" count as one name.
  if (contains(name)) throw std::logic_error("server class registered twice: " + name);
  // Each class sits behind its own pointer, so the returned reference survives later growth of the
  // vector.
  classes_.push_back(std::make_unique<ServerClass>(std::move(name), std::move(factory)));
  return *classes_.back();
}

const ServerClass* ClassRegistry::find(std::string_view name) const {
  for (const auto& c : classes_)
    if (equalsIgnoreCase(c->name(), name)) return c.get();
  return nullptr;
}

ServerClass* ClassRegistry::findMutable(std::string_view name) {
  // The registry owns its classes as modifiable objects.
  return const_cast<ServerClass*>(find(name));
}

std::vector<std::string> ClassRegistry::names() const {
  std::vector<std::string> names;
  names.reserve(classes_.size());
  for (const auto& c : classes_) names.push_back(c->name());
  return names;
}

const MethodInfo* ClassRegistry::findMethod(std::string_view fullName, const ServerClass** owner) const {
  // "DSAdmin.ListMethods" splits into "DSAdmin" and "ListMethods"; a name without '.' resolves to
  // nothing.
  const size_t point = fullName.rfind('.');
  if (point == std::string_view::npos) return nullptr;
  const ServerClass* entry = find(fullName.substr(0, point));
  if (entry == nullptr) return nullptr;
  // owner is set once the class is found, even if the method then is not.
  if (owner != nullptr) *owner = entry;
  return entry->findMethod(fullName.substr(point + 1));
}

zyn::JsonValue describeMethod(const MethodInfo& method) {
  auto entry = [](Direction direction, ValueType type) {
    zyn::JsonValue e = zyn::JsonValue::object();
    e.add("DIRECTION", zyn::JsonValue::string(std::string(directionName(direction))));
    e.add("TYPE", zyn::JsonValue::string(std::string(typeName(type))));
    return e;
  };
  zyn::JsonValue params = zyn::JsonValue::object();
  for (const ParamInfo& p : method.params) params.add(p.name, entry(p.direction, p.type));
  // The return value comes last, with Direction::Return, after every named parameter.
  if (method.result) params.add("RESULT", entry(Direction::Return, *method.result));
  zyn::JsonValue answer = zyn::JsonValue::object();
  answer.add("parameters", std::move(params));
  return answer;
}

}  // namespace zyn::rpc
