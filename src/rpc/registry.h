#pragma once
// Server classes and their methods, registered once by name with typed
// signatures. The same registration dispatches the calls and answers
// DSAdmin's listings, so what a client is told is exactly what it can call.
//
//   registry.add<TEcho>("TEcho", [&] { return std::make_unique<TEcho>(probe); })
//       .method("Soma", &TEcho::Soma, {"a", "b"}).nonBlocking()
//       .method("Divide", &TEcho::Divide, {"a", "b", "resto"});
//
// A method may block unless `.nonBlocking()` follows its registration: a
// method so declared answers from memory in a moment and never waits (no
// database, no lock that a waiting holder may keep, no outside peer, no
// callback), and may then run on the network thread that read the call
// (src/rpc/README.md, "Remote methods").
//
// Registration is complete before the server starts; afterwards the registry
// is only read, from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "rpc/values.h"

namespace zyn::rpc {

class ClassRegistry;

// Base of every server class: one instance per session and class.
class ServerObject {
 public:
  virtual ~ServerObject() = default;
};

struct ParamInfo {
  std::string name;
  ValueType type;
  Direction direction;
};

// Runs a method: reads the arguments (the IN and INOUT parameters in
// order), then asks for the instance and calls it; the answer is the OUT and
// INOUT parameters in order, then the return value. Arguments that cannot be
// read never cause an instance. The arguments are the call's and go with
// it: a JSON tree moves into its parameter.
using InstanceSource = std::function<ServerObject&()>;
using Invoker = std::function<std::vector<zyn::JsonValue>(const InstanceSource&, std::vector<Argument>&,
                                                          CallbackChannel*)>;

// An argument that could not be read as its parameter's kind.
class BadArgument : public EInvalidParameters {
 public:
  BadArgument(size_t index, const std::string& reason) : EInvalidParameters(reason), index_(index) {}
  size_t index() const { return index_; }  // among the arguments sent

 private:
  size_t index_;
};

struct MethodInfo {
  std::string name;
  std::vector<ParamInfo> params;
  std::optional<ValueType> result;
  Invoker invoke;
  // Declared at registration; false means the method may block.
  bool nonBlocking = false;

  size_t argumentCount() const;  // IN and INOUT parameters
};

class ServerClass {
 public:
  using Factory = std::function<std::unique_ptr<ServerObject>()>;

  ServerClass(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

  const std::string& name() const { return name_; }
  // Inherited methods first, in the base's order, then the class's own.
  const std::vector<MethodInfo>& methods() const { return methods_; }
  // Ignores ASCII letter case, as every name look-up of the protocol.
  const MethodInfo* findMethod(std::string_view name) const;
  std::unique_ptr<ServerObject> create() const { return factory_(); }

  // A method of the same name replaces the one it overrides in place.
  void addMethod(MethodInfo method);
  // Declares the named method non-blocking; raises std::logic_error for a
  // method that takes a callback, which waits for the client.
  void markNonBlocking(std::string_view methodName);

 private:
  std::string name_;
  Factory factory_;
  std::vector<MethodInfo> methods_;
};

namespace detail {

template <class A>
struct ArgTraits {
  using Value = std::remove_cvref_t<A>;
  static_assert(!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>,
                "a parameter passed by non-const reference must be Out<T>& or Var<T>&");
  using Storage = Value;
  static constexpr Direction direction = Direction::In;
  static constexpr ValueType type = ValueTraits<Value>::type;
};
template <class T>
struct ArgTraits<Out<T>&> {
  static_assert(!std::is_same_v<T, Callback>, "a callback can only be an IN parameter");
  using Storage = Out<T>;
  static constexpr Direction direction = Direction::Out;
  static constexpr ValueType type = ValueTraits<T>::type;
};
template <class T>
struct ArgTraits<Var<T>&> {
  static_assert(!std::is_same_v<T, Callback>, "a callback can only be an IN parameter");
  using Storage = Var<T>;
  static constexpr Direction direction = Direction::InOut;
  static constexpr ValueType type = ValueTraits<T>::type;
};

template <class S>
struct StorageIO {  // an IN parameter
  static void load(S& s, std::vector<Argument>& in, size_t& next, CallbackChannel* ch) {
    s = ValueTraits<S>::decode(in[next], ch);
    ++next;
  }
  static void store(S&, std::vector<zyn::JsonValue>&) {}
  static S& pass(S& s) { return s; }
};
template <class T>
struct StorageIO<Out<T>> {
  static void load(Out<T>&, std::vector<Argument>&, size_t&, CallbackChannel*) {}
  // The storage is dropped after the call: its value moves into the answer.
  static void store(Out<T>& s, std::vector<zyn::JsonValue>& out) {
    out.push_back(ValueTraits<T>::encode(std::move(s.value)));
  }
  static Out<T>& pass(Out<T>& s) { return s; }
};
template <class T>
struct StorageIO<Var<T>> {
  static void load(Var<T>& s, std::vector<Argument>& in, size_t& next, CallbackChannel* ch) {
    s.value = ValueTraits<T>::decode(in[next], ch);
    ++next;
  }
  // The storage is dropped after the call: its value moves into the answer.
  static void store(Var<T>& s, std::vector<zyn::JsonValue>& out) {
    out.push_back(ValueTraits<T>::encode(std::move(s.value)));
  }
  static Var<T>& pass(Var<T>& s) { return s; }
};

// Reads every argument; a failure names the argument's position.
template <class... S>
void loadAll(std::tuple<S...>& storage, std::vector<Argument>& in, CallbackChannel* ch) {
  size_t next = 0;
  std::apply(
      [&](auto&... s) {
        (
            [&] {
              try {
                StorageIO<std::remove_cvref_t<decltype(s)>>::load(s, in, next, ch);
              } catch (const EInvalidParameters& e) {
                throw BadArgument(next, e.what());
              }
            }(),
            ...);
      },
      storage);
}

template <class K>
K& instanceAs(ServerObject& object) {
  auto* typed = dynamic_cast<K*>(&object);
  if (typed == nullptr) throw std::logic_error("server object of the wrong class");
  return *typed;
}

template <class K, class Fn, class R, class... A>
Invoker makeInvoker(Fn fn) {
  return [fn](const InstanceSource& instance, std::vector<Argument>& in, CallbackChannel* ch) {
    std::tuple<typename ArgTraits<A>::Storage...> storage;
    loadAll(storage, in, ch);
    K& self = instanceAs<K>(instance());
    std::vector<zyn::JsonValue> out;
    if constexpr (std::is_void_v<R>) {
      std::apply(
          [&](auto&... s) { std::invoke(fn, self, StorageIO<std::remove_cvref_t<decltype(s)>>::pass(s)...); },
          storage);
      std::apply([&](auto&... s) { (StorageIO<std::remove_cvref_t<decltype(s)>>::store(s, out), ...); },
                 storage);
    } else {
      R result = std::apply(
          [&](auto&... s) -> R {
            return std::invoke(fn, self, StorageIO<std::remove_cvref_t<decltype(s)>>::pass(s)...);
          },
          storage);
      std::apply([&](auto&... s) { (StorageIO<std::remove_cvref_t<decltype(s)>>::store(s, out), ...); },
                 storage);
      // A dataset's answer is one large tree: moved, never copied (a
      // reference the method answers still belongs to the method's object).
      if constexpr (std::is_reference_v<R>)
        out.push_back(ValueTraits<std::remove_cvref_t<R>>::encode(result));
      else
        out.push_back(ValueTraits<std::remove_cvref_t<R>>::encode(std::move(result)));
    }
    return out;
  };
}

template <class R, class... A>
MethodInfo describe(std::string name, std::vector<std::string> paramNames) {
  if (paramNames.size() != sizeof...(A))
    throw std::logic_error("method " + name + ": one name per parameter");
  MethodInfo info;
  info.name = std::move(name);
  const ValueType types[] = {ArgTraits<A>::type..., ValueType::String};
  const Direction directions[] = {ArgTraits<A>::direction..., Direction::In};
  for (size_t i = 0; i < sizeof...(A); ++i)
    info.params.push_back({std::move(paramNames[i]), types[i], directions[i]});
  if constexpr (!std::is_void_v<R>) info.result = ValueTraits<std::remove_cvref_t<R>>::type;
  return info;
}

}  // namespace detail

template <class C>
class ClassDefinition {
 public:
  ClassDefinition(ServerClass& target, const ClassRegistry& registry)
      : target_(&target), registry_(&registry) {}

  // A member function of C or of a base of C.
  template <class K, class R, class... A>
  ClassDefinition& method(std::string name, R (K::*fn)(A...), std::vector<std::string> paramNames) {
    static_assert(std::is_base_of_v<K, C>, "the method must belong to the class or a base of it");
    return typed<K, R, A...>(std::move(name), fn, std::move(paramNames));
  }
  template <class K, class R, class... A>
  ClassDefinition& method(std::string name, R (K::*fn)(A...) const, std::vector<std::string> paramNames) {
    static_assert(std::is_base_of_v<K, C>, "the method must belong to the class or a base of it");
    return typed<K, R, A...>(std::move(name), fn, std::move(paramNames));
  }

  // A function of the instance: called with the class's object (or a base
  // of it) first, then the arguments. Lets a library publish methods on a
  // class it does not define.
  template <class K, class R, class... A>
  ClassDefinition& method(std::string name, std::function<R(K&, A...)> fn,
                          std::vector<std::string> paramNames) {
    static_assert(std::is_base_of_v<K, C>, "the function must take the class or a base of it");
    if (!fn) throw std::logic_error("method " + name + ": no function");
    return typed<K, R, A...>(std::move(name), std::move(fn), std::move(paramNames));
  }
  template <class K, class R, class... A>
  ClassDefinition& method(std::string name, R (*fn)(K&, A...), std::vector<std::string> paramNames) {
    static_assert(std::is_base_of_v<K, C>, "the function must take the class or a base of it");
    if (fn == nullptr) throw std::logic_error("method " + name + ": no function");
    return typed<K, R, A...>(std::move(name), fn, std::move(paramNames));
  }

  // A method described by hand, with an invoker of its own (stand-ins that
  // publish a method table rather than C++ functions).
  ClassDefinition& method(MethodInfo info) {
    if (!info.invoke) throw std::logic_error("method " + info.name + ": no invoker");
    last_ = info.name;
    target_->addMethod(std::move(info));
    return *this;
  }

  // The method registered just before cannot block (see the top of this
  // file); raises std::logic_error when there is none, or when it takes a
  // callback.
  ClassDefinition& nonBlocking() {
    if (last_.empty())
      throw std::logic_error("class " + target_->name() + ": nonBlocking() follows a method");
    target_->markNonBlocking(last_);
    return *this;
  }

  // Takes every method the registered base class has so far; they run on
  // this class's instances, which must derive from the base's C++ class.
  ClassDefinition& inherit(std::string_view baseName);

 private:
  // Every typed form: `fn` is called through std::invoke with the K instance
  // first, then the arguments.
  template <class K, class R, class... A, class Fn>
  ClassDefinition& typed(std::string name, Fn fn, std::vector<std::string> paramNames) {
    MethodInfo info = detail::describe<R, A...>(std::move(name), std::move(paramNames));
    info.invoke = detail::makeInvoker<K, Fn, R, A...>(std::move(fn));
    return method(std::move(info));
  }

  ServerClass* target_;
  const ClassRegistry* registry_;
  std::string last_;  // the method registered last
};

class ClassRegistry {
 public:
  // Starts with DSAdmin.
  ClassRegistry();
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // Raises std::logic_error when the name is taken.
  template <class C>
  ClassDefinition<C> add(std::string name, std::function<std::unique_ptr<C>()> factory = {}) {
    if (!factory) {
      if constexpr (std::is_default_constructible_v<C>) {
        factory = [] { return std::make_unique<C>(); };
      } else {
        throw std::logic_error("class " + name + " needs a factory");
      }
    }
    ServerClass& entry = addClass(
        std::move(name), [f = std::move(factory)]() -> std::unique_ptr<ServerObject> { return f(); });
    return ClassDefinition<C>(entry, *this);
  }

  // A registered class's definition, to add methods to it later (a library
  // publishing on a class of another). Its instances must derive from C,
  // which every call checks. Raises std::logic_error when the name is not
  // registered.
  template <class C>
  ClassDefinition<C> extend(std::string_view name) {
    ServerClass* entry = findMutable(name);
    if (entry == nullptr) throw std::logic_error("class " + std::string(name) + " is not registered");
    return ClassDefinition<C>(*entry, *this);
  }

  const ServerClass* find(std::string_view name) const;  // ASCII case ignored
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::vector<std::string> names() const;  // in registration order, DSAdmin first
  // "Class.Method": the method, or none.
  const MethodInfo* findMethod(std::string_view fullName, const ServerClass** owner = nullptr) const;

 private:
  ServerClass& addClass(std::string name, ServerClass::Factory factory);
  ServerClass* findMutable(std::string_view name);

  std::vector<std::unique_ptr<ServerClass>> classes_;
};

template <class C>
ClassDefinition<C>& ClassDefinition<C>::inherit(std::string_view baseName) {
  const ServerClass* base = registry_->find(baseName);
  if (base == nullptr) throw std::logic_error("base class " + std::string(baseName) + " is not registered");
  for (const MethodInfo& m : base->methods()) target_->addMethod(m);
  return *this;
}

// DescribeMethod's answer for one method (docs/protocol.md, section 7).
zyn::JsonValue describeMethod(const MethodInfo& method);

}  // namespace zyn::rpc
