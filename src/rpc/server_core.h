#pragma once
// Internal to the rpc library: what the server shares with its transports.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/core/byte_budget.h"
#include "rpc/admission.h"
#include "rpc/blocking_pool.h"
#include "rpc/dispatcher.h"
#include "rpc/login_throttle.h"
#include "rpc/server.h"

namespace zyn::rpc {

// A call runs in one of two ways (src/rpc/README.md, "Remote methods").
// A call that cannot block (Dispatcher::runsWithoutBlocking) runs inline,
// on the network thread that read it, when the session's queue is idle
// (SerialQueue::runIfIdle); any other call is posted to the session's queue
// and runs on a pool thread. Either way it is the queue's one running job,
// so the calls of a session, and then its end, keep their order.
// Turns of an HTTP session's bodies: at most `slots` bodies of one session
// are held at once (being read, or read and waiting for the session's
// queue); further requests of the session wait with their bodies unread in
// their sockets, whatever the number of connections the token comes on.
// Its lock is a leaf; a waiter is called after it is released.
class BodyTurns {
 public:
  static constexpr size_t kSlots = 2;

  // True when a turn was free and is now taken; otherwise `granted` is
  // kept and called, from whatever thread gives a turn back, once the turn
  // is its own: it answers false when its request has gone, and the turn
  // goes on to the next.
  bool take(std::function<bool()> granted);
  void give();

 private:
  std::mutex mutex_;
  size_t taken_ = 0;
  std::deque<std::function<bool()>> waiting_;
};

// An HTTP session's answers not yet written, on whatever connections its
// token came, and the turn of its calls: one call at a time is handed on
// to run, and none while those answers pass the bound
// (ServerOptions::maxUnwrittenAnswerBytes), so that clients that do not
// read keep their requests unrun rather than answers in memory. An answer
// counts from when its call made it until its last byte is written or its
// connection is gone. Its lock is a leaf; a waiter is called after it is
// released.
class AnswerTurns {
 public:
  void setBound(size_t bound) { bound_ = bound; }
  // True when the turn was free and is now taken; otherwise `granted` is
  // kept and called, from whatever thread gives the turn back or writes an
  // answer, once the turn is its own: it answers false when its request
  // has gone, and the turn goes on to the next.
  bool take(std::function<bool()> granted);
  // The call handed on has ended, its answer counted.
  void give();
  void count(size_t bytes);
  void written(size_t bytes);

 private:
  void handOn(std::unique_lock<std::mutex>& lock);

  size_t bound_ = kDefaultMaxUnwrittenAnswerBytes;
  std::mutex mutex_;
  bool taken_ = false;
  size_t unwritten_ = 0;
  std::deque<std::function<bool()>> waiting_;
};

struct SessionState {
  std::unique_ptr<SessionContext> context;
  std::shared_ptr<SerialQueue> queue;
  std::atomic<bool> ended{false};
  BodyTurns bodyTurns;      // HTTP only
  AnswerTurns answerTurns;  // HTTP only
};
using SessionPtr = std::shared_ptr<SessionState>;

// A session to open: who asks, from where and through what.
struct OpenRequest {
  TransportKind transport = TransportKind::Tcp;
  int32_t channelId = 0;
  std::string user;
  std::string accessKey;
  Properties properties;
  std::string peerAddress;
  // True once the client has gone: a check still waiting for its turn is
  // then skipped. None: never.
  std::function<bool()> abandoned;
  // The connection's ticket in `unsessioned` (0: none): spared by its
  // address's cap once its check runs, or from the start for a name that
  // opened a session from that address.
  uint64_t unsessionedTicket = 0;
};

// The session, or why there is none.
struct OpenOutcome {
  SessionPtr session;
  std::string error;
  std::string errorClass;
  // The user or the key was refused (not the connect hook).
  bool credentialsRefused = false;
  // A refused log-on is answered no earlier than this; the transport waits
  // on its own timer, never on a pool thread.
  std::chrono::steady_clock::time_point answerAt{};
};
using OpenDone = std::function<void(OpenOutcome)>;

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
  // The stop's first step: stops accepting and lets every connection go.
  // One waiting for a request or a message closes now; one whose call runs
  // reads nothing more and closes once that call has answered. Every
  // session it holds ends (after its running call).
  virtual void shutdown() = 0;
  // Once the calls have ended, or the stop gave up on them: closes what is
  // still open, letting an answer on its way be written first, within
  // kCloseConnectionsBound.
  virtual void closeRemaining() = 0;
};

struct RpcServer::Core {
  Core(const ClassRegistry& registry, const ServerOptions& options, const Authenticator* authenticator,
       SessionHooks* hooks);
  ~Core();

  void start();
  // False when calls outlived the stop's bounds: their threads still use
  // this object, which must then never be destroyed.
  bool stop();

  // From any thread: checks the credentials (through the log-on throttle),
  // creates the session and runs the connect hook. `done` is called once,
  // on a pool thread or, for a refusal decided without a check, on the
  // calling thread. Answers the attempt's id, for abandonOpen().
  uint64_t openSession(OpenRequest request, OpenDone done);
  // The client of attempt `id` from `address` has gone: its check, when it
  // still waits for its turn, leaves the line now (and `done` gets a
  // refusal), so a closed connection holds no place and no memory there.
  void abandonOpen(const std::string& address, uint64_t id);
  // Once per session: the end runs on the session's queue after its calls.
  void endSession(const SessionPtr& session);
  // The text of a successful call's answer, as `write(limit)` makes it
  // (none from `write` when the text would pass `limit`, the maximum frame
  // size). None when the outcome became an error instead: the answer was too
  // large (the error says to read in pages), or a streamed result
  // (zyn::JsonValue::streamed) raised while it was written. A streamed result
  // reads its source as the answer is written, so the transport calls this
  // on the thread that ran the call, before the session's next call runs.
  std::optional<std::string> writeAnswer(
      CallOutcome& outcome, std::string_view className, std::string_view methodName,
      const std::function<std::optional<std::string>(size_t)>& write) const;
  // Runs one call on the calling thread and says how it went. The call is
  // the session's running job: on its queue, or inline through runIfIdle.
  CallOutcome execute(SessionState& session, const CallTarget& target, std::string_view className,
                      std::string_view methodName, std::vector<Argument>& args,
                      CallbackChannel* channel) noexcept;
  void log(std::string_view message) noexcept;
  int32_t nextChannelId();

  struct PendingOpen {
    OpenRequest request;
    OpenDone done;
    uint64_t id = 0;
  };
  void admitOpen(const std::shared_ptr<PendingOpen>& pending);
  // `started`: the check holds its address's slot, on a pool thread.
  void checkAndOpen(const std::shared_ptr<PendingOpen>& pending, bool counted, bool started);
  void startKeyChecks(std::vector<KeyCheckTurns::Job> jobs);
  void completeOpen(const std::shared_ptr<PendingOpen>& pending);

  const ServerOptions options;
  const Authenticator* const authenticator;
  SessionHooks* const hooks;
  const Dispatcher dispatcher;

  // Connections closing after their last message, still reading what
  // their clients send (closeAfterLastMessage); before `io`, whose pending
  // handlers hold them until it goes.
  std::atomic<size_t> lingeringCloses{0};
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> ioThreads;
  std::mutex ioMutex;
  std::condition_variable ioIdle;
  size_t ioRunning = 0;
  BlockingPool pool;
  LoginThrottle logins;
  // options.maxInputBytes, taken by every transport.
  zyn::ByteBudget inputBudget;
  KeyCheckTurns keyChecks;
  UnsessionedConnections unsessioned;
  std::unique_ptr<Transport> tcp;
  std::unique_ptr<Transport> http;
  std::atomic<size_t> liveSessions{0};
  std::atomic<int32_t> lastChannelId{0};
  std::atomic<uint64_t> lastOpenId{0};
};

std::unique_ptr<Transport> makeTcpTransport(RpcServer::Core& core);
std::unique_ptr<Transport> makeHttpTransport(RpcServer::Core& core);

// 32 hexadecimal characters from the system's random source.
std::string randomToken();

// After a call's tree of `bytes` was freed, whole or refused part-way: a
// large one's pages go back to the system. Freed, a tree stays in the
// malloc arena of the thread that built it, and with many threads in turn
// building large trees the process would keep one per thread, far past
// the input budget. A refused tree is no exception: it is tried again
// later, often on another thread (a network thread tries once, a pool
// thread waits), while the trees that fit are built in other arenas.
void treeMemoryGone(size_t bytes);

// The error reported for an exception: its class name and message, the
// message bounded by kMaxErrorMessageBytes.
void describeException(std::exception_ptr error, std::string& className, std::string& message);

}  // namespace zyn::rpc
