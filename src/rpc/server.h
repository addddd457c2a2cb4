#pragma once
// The remote-method server: the TCP and HTTP transports over one
// dispatcher, one pool for method bodies and one set of sessions
// (docs/protocol.md).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "rpc/auth.h"
#include "rpc/protocol.h"
#include "rpc/registry.h"

namespace zyn::rpc {

struct ServerOptions {
  bool tcpEnabled = true;
  std::string tcpAddress = "0.0.0.0";
  uint16_t tcpPort = 211;  // 0 lets the system choose (tests)
  bool httpEnabled = true;
  std::string httpAddress = "0.0.0.0";
  uint16_t httpPort = 8080;  // 0 lets the system choose (tests)

  size_t maxFrameSize = kDefaultMaxFrameSize;  // also the largest HTTP body
  // Before a TCP connection's session opens: its "connect" frame is refused
  // beyond `maxConnectSize` from its length alone, and while the key check
  // waits the connection keeps at most `maxBytesBeforeSession` bytes (its
  // read buffer and the frames read) and reads no more until the session
  // has opened; the rest waits in the client's socket.
  size_t maxConnectSize = kDefaultMaxConnectSize;
  size_t maxBytesBeforeSession = kDefaultMaxBytesBeforeSession;
  // Once a TCP session is open, the frames of the calls waiting in its
  // queue keep at most `maxSessionQueueBytes`: a call past it is a protocol
  // error, as the 65th call is (a call that finds the queue empty is always
  // taken).
  size_t maxSessionQueueBytes = kDefaultMaxSessionQueueBytes;
  // A session's answers not yet written to its client (TCP: the frames
  // waiting to go out on its connection; HTTP: the answers of its calls on
  // every connection its token came on) keep about
  // `maxUnwrittenAnswerBytes`: past it the session's next call is not
  // handed on to run until the client has read, and waits as its frame or
  // body (the queue's bounds above still hold: a client that keeps sending
  // without reading meets them). An answer counts whole until its last
  // byte is written, so an answer of any size goes out.
  size_t maxUnwrittenAnswerBytes = kDefaultMaxUnwrittenAnswerBytes;
  // Answers go out in pieces; a connection whose client takes no byte of
  // its answer for this long is closed, TCP and HTTP alike. An answer that
  // goes out slowly but steadily is never cut, whatever its size.
  std::chrono::milliseconds writeProgressTimeout{60'000};
  // The server's memory for what logged-in clients send, all sessions
  // together: frames and HTTP bodies as their bytes arrive and while they
  // wait for their turn, and the value trees of running calls until the
  // call ends. A full budget makes a connection or a call wait, and never
  // closes a session: a connection whose frame or body meets it reads no
  // more until bytes are given back (the read in hand is kept; one frame or
  // body at a time reads on past it until whole), and a call whose tree
  // does not fit gives back what it took and waits in line, holding its
  // pool thread, for at most `treeWait`; the first in line builds when no
  // other tree is live. Past the wait the call is answered
  // inputBudgetRefusal and its session goes on. A session whose call waits
  // on a callback never waits for the budget, so the answer always gets
  // in. A lone call within its other bounds never waits.
  size_t maxInputBytes = kDefaultMaxInputBytes;
  std::chrono::milliseconds treeWait{60'000};
  // A TCP frame or HTTP body in progress that gets no byte for this long
  // closes its connection; the clock stops while the server itself holds
  // the reads back (the budget above).
  std::chrono::milliseconds frameIdleTimeout{60'000};
  // While connections or trees wait for room in the budget above, a frame
  // or body in progress that holds bytes of it must bring this many bytes
  // a second, measured over `frameIdleTimeout` of reading (the time the
  // server holds its reads back not counted), or its connection closes.
  size_t frameMinRate = 64 * 1024;
  // The network threads, which also run the calls that cannot block: one
  // per core.
  size_t ioThreads = std::max<size_t>(2, std::thread::hardware_concurrency());
  // Method bodies that may block: the pool starts with `poolThreads` and
  // grows with the sessions in such a call up to `poolMaxThreads`.
  size_t poolThreads = 4;
  size_t poolMaxThreads = 256;
  std::chrono::milliseconds poolIdleTimeout{60'000};
  std::chrono::milliseconds httpSessionTimeout{20 * 60'000};
  // An HTTP session whose token never came back in a later request (a
  // one-off call without "Pragma: dssession") ends after this idle time, so
  // one-off calls do not each hold a session for 20 minutes.
  std::chrono::milliseconds httpUnreusedSessionTimeout{60'000};
  std::chrono::milliseconds callbackTimeout{10 * 60'000};

  // Key checks running at once; 0: max(1, cores / 2). One check at a time
  // per client address, the addresses served in turn (admission.h).
  size_t keyCheckSlots = 0;
  // Connections without a session: at a cap the oldest of the address, or
  // of the address holding the most, is closed (admission.h). 0 in all: as
  // many as `unsessionedMemory` holds at `maxBytesBeforeSession` each (at
  // most a quarter of the descriptor limit).
  size_t maxUnsessionedConnections = 0;
  size_t maxUnsessionedPerAddress = 256;
  size_t unsessionedMemory = size_t{1} << 30;

  // The stop: running calls get `stopGrace` to finish; then
  // `cancelRunningCalls` (when set) cancels what they run in the database
  // and they get `stopAfterCancel` more. Calls still waiting then (on a
  // database that does not answer) have `cutRunningCalls` (when set) end
  // what they wait on and get `stopAfterCut` more. Calls still running
  // after that are left behind, and so is the server's state they use.
  std::chrono::milliseconds stopGrace{10'000};
  std::chrono::milliseconds stopAfterCancel{10'000};
  std::chrono::milliseconds stopAfterCut{5'000};
  std::function<void()> cancelRunningCalls;
  std::function<void()> cutRunningCalls;

  // Off only by explicit choice; then any user and key open a session.
  bool authenticationRequired = true;

  // Failures that reach no client (a disconnect hook that raised, an
  // accept error); empty drops them.
  std::function<void(std::string_view)> errorLog;
};

class RpcServer {
 public:
  // The registry, the authenticator and the hooks must outlive the server.
  // `authenticator` may be null only when authentication is off.
  RpcServer(const ClassRegistry& registry, ServerOptions options, const Authenticator* authenticator,
            SessionHooks* hooks = nullptr);
  ~RpcServer();  // stops
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Binds and listens; raises EIdSocketError when an address or port cannot
  // be taken (nothing is left listening then). Does nothing when running.
  void start();
  // Closes the listeners and every connection, ends every session (each
  // after its running call, within the bounds of the options) and joins the
  // threads.
  void stop();
  bool running() const;

  const ServerOptions& options() const { return options_; }
  void setTcpPort(uint16_t port) { options_.tcpPort = port; }  // takes effect at the next start
  // The ports actually bound while running.
  uint16_t tcpPort() const;
  uint16_t httpPort() const;
  size_t sessionCount() const;
  // Bytes of what clients send that the server holds now, within
  // `maxInputBytes`.
  size_t inputBytesHeld() const;
  // The most of them held at once since the start.
  size_t inputBytesPeak() const;
  // Key checks of log-ons waiting for their turn.
  size_t keyChecksWaiting() const;

  struct Core;

 private:
  const ClassRegistry& registry_;
  ServerOptions options_;
  const Authenticator* authenticator_;
  SessionHooks* hooks_;
  std::unique_ptr<Core> core_;
};

}  // namespace zyn::rpc
