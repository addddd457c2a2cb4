#pragma once
// The session a remote call belongs to. The dispatcher makes the session
// current on the thread that runs each call (and the connect hook, the end
// of the session and the destruction of its instances); code below a remote
// method reads it through SessionContext::current(). A session may be served
// by a different thread at every call, so nothing may keep thread state
// across calls.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rpc/registry.h"

namespace zyn::rpc {

enum class TransportKind { Tcp, Http };

using Properties = std::vector<std::pair<std::string, std::string>>;

// What the layers above keep for one session (the server host's database
// binding and client details): the session owns it from the connect hook
// to the end of the session, and code of its calls reaches it through
// SessionContext::current()->state<T>().
class SessionData {
 public:
  virtual ~SessionData() = default;
};

class SessionContext {
 public:
  // `authenticated`: the user's access key was checked (false with the
  // check switched off).
  SessionContext(std::string id, int32_t channelId, TransportKind transport, std::string user,
                 Properties properties, std::string peerAddress = {}, bool authenticated = false);
  ~SessionContext();
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  // The session of the call running on this thread; none outside a call.
  static SessionContext* current();

  const std::string& id() const { return id_; }
  // The TCP channel id; 0 for an HTTP session, which has no channel.
  int32_t channelId() const { return channelId_; }
  TransportKind transport() const { return transport_; }
  const std::string& user() const { return user_; }
  bool authenticated() const { return authenticated_; }
  // A connection property; empty when the client did not send it.
  std::string property(std::string_view name) const;
  const Properties& properties() const { return properties_; }
  // The address the connection came from, as the socket saw it (not the
  // client's own "client_ip" claim); empty when it could not be read.
  const std::string& peerAddress() const { return peerAddress_; }

  // The session's state as a T (a class of the layer that set it, or one of
  // its bases); none when unset or of another type.
  template <class T>
  T* state() const {
    std::lock_guard lock(stateMutex_);
    return dynamic_cast<T*>(state_.get());
  }
  // Puts the state on the session, replacing any (none: clears it); the old
  // one is destroyed after the lock is left.
  void setState(std::unique_ptr<SessionData> state);
  template <class T>
  T& emplaceState() {
    auto state = std::make_unique<T>();
    T& result = *state;
    setState(std::move(state));
    return result;
  }

  // The session's instance of the class, created on first use (the creation
  // runs with this session current).
  ServerObject& instance(const ServerClass& serverClass);
  // The instance if the session has used the class; none otherwise.
  ServerObject* findInstance(std::string_view className) const;
  bool hasInstance(const ServerClass& serverClass) const;
  size_t instanceCount() const;
  // Destroys every instance, the newest first, with this session current.
  void destroyInstances();

 private:
  std::string id_;
  int32_t channelId_;
  TransportKind transport_;
  std::string user_;
  Properties properties_;
  std::string peerAddress_;
  const bool authenticated_;

  mutable std::mutex stateMutex_;
  std::unique_ptr<SessionData> state_;
  mutable std::mutex instancesMutex_;
  std::vector<std::pair<std::string, std::unique_ptr<ServerObject>>> instances_;  // creation order
};

// Makes a session current on this thread for the scope's life.
class CurrentSession {
 public:
  explicit CurrentSession(SessionContext* session);
  ~CurrentSession();
  CurrentSession(const CurrentSession&) = delete;
  CurrentSession& operator=(const CurrentSession&) = delete;

 private:
  SessionContext* previous_;
};

}  // namespace zyn::rpc
