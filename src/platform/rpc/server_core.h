#pragma once
// Internal to the rpc library: what the server shares with its transports.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/blocking_pool.h"
#include "platform/rpc/dispatcher.h"
#include "platform/rpc/server.h"

namespace zyn::rpc {

struct SessionState {
  std::unique_ptr<SessionContext> context;
  std::shared_ptr<SerialQueue> queue;
  std::atomic<bool> ended{false};
};
using SessionPtr = std::shared_ptr<SessionState>;

struct CallOutcome {
  bool ok = false;
  std::vector<zyn::JsonValue> result;
  std::string error;
  std::string errorClass;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Binds and starts accepting; raises EIdSocketError.
  virtual void listen() = 0;
  virtual uint16_t port() const = 0;
  // Stops accepting, closes every connection and ends the sessions it holds.
  virtual void shutdown() = 0;
};

struct RpcServer::Core {
  Core(const ClassRegistry& registry, const ServerOptions& options, const Authenticator* authenticator,
       SessionHooks* hooks);
  ~Core();

  void start();
  // False when calls outlived the stop's bounds: their threads still use
  // this object, which must then never be destroyed.
  bool stop();

  // On a pool thread: checks the credentials, creates the session and runs
  // the connect hook. Raises EAuthenticationError or what the hook raised.
  SessionPtr openSession(TransportKind transport, int32_t channelId, const std::string& user,
                         const std::string& accessKey, Properties properties, std::string peerAddress);
  // Once per session: the end runs on the session's queue after its calls.
  void endSession(const SessionPtr& session);
  // Runs one call on the calling thread and says how it went.
  CallOutcome execute(SessionState& session, std::string_view className, std::string_view methodName,
                      const std::vector<Argument>& args, CallbackChannel* channel) noexcept;
  void log(std::string_view message) noexcept;
  int32_t nextChannelId();

  const ServerOptions options;
  const Authenticator* const authenticator;
  SessionHooks* const hooks;
  const Dispatcher dispatcher;

  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> ioThreads;
  std::mutex ioMutex;
  std::condition_variable ioIdle;
  size_t ioRunning = 0;
  BlockingPool pool;
  std::unique_ptr<Transport> tcp;
  std::unique_ptr<Transport> http;
  std::atomic<size_t> liveSessions{0};
  std::atomic<int32_t> lastChannelId{0};
};

std::unique_ptr<Transport> makeTcpTransport(RpcServer::Core& core);
std::unique_ptr<Transport> makeHttpTransport(RpcServer::Core& core);

// 32 hexadecimal characters from the system's random source.
std::string randomToken();

// The error reported for an exception: its class name and message.
void describeException(std::exception_ptr error, std::string& className, std::string& message);

}  // namespace zyn::rpc
