/*
 * Holds the server's running state in a Core that RpcServer creates on start and drops on stop:
 * the io_context and its threads, the blocking pool, the transports and the session counters.
 * Transports open sessions through openSession and run calls through execute. They end each
 * session once through endSession, which queues the disconnect behind the session's calls. Errors
 * travel as a class name and message built by describeException.
 */
#include "platform/rpc/server.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "platform/rpc/server_core.h"

namespace zyn::rpc {

// Draws 16 random bytes and writes each as two lowercase hex digits, high nibble first; the byte
// 0xA7 becomes "a7", giving 32 characters in all. A failing random source raises instead of
// returning a weaker id.
std::string randomToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Exception("Falha ao gerar um identificador de sessão.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Keeps the class name only for zyn::Exception. Standard and unknown exceptions are all reported
// as "Exception", and unknown ones also get a fixed message.
void describeException(std::exception_ptr error, std::string& className, std::string& message) {
  try {
    std::rethrow_exception(error);
  } catch (const zyn::Exception& e) {
    className = std::string(e.className());
    message = e.what();
  } catch (const std::exception& e) {
    className = "Exception";
    message = e.what();
  } catch (...) {
    className = "Exception";
    message = "Erro desconhecido no servidor.";
  }
}

RpcServer::Core::Core(const ClassRegistry& registry, const ServerOptions& opts, const Authenticator* auth,
                      SessionHooks* sessionHooks)
    : options(opts),
      authenticator(auth),
      hooks(sessionHooks),
      dispatcher(registry),
      pool(opts.poolThreads, opts.poolMaxThreads, opts.poolIdleTimeout) {}

RpcServer::Core::~Core() { stop(); }

// Transports are created before either one listens. A listen that throws leaves io without
// threads, so Core's destructor finds no threads and its stop returns at once.
void RpcServer::Core::start() {
  if (options.tcpEnabled) tcp = makeTcpTransport(*this);
  if (options.httpEnabled) http = makeHttpTransport(*this);
  // Both bind before any thread runs, so a port in use leaves nothing behind.
  if (tcp) tcp->listen();
  if (http) http->listen();
  // The work guard keeps io.run from returning while no handler is queued. Without it, the threads
  // could leave before the first connection arrives.
  work.emplace(io.get_executor());
  // At least one network thread runs even when ioThreads is 0.
  ioRunning = std::max<size_t>(options.ioThreads, 1);
  for (size_t i = 0; i < ioRunning; ++i)
    ioThreads.emplace_back([this] {
      // Each thread counts itself out when run returns, which is what stop's bounded wait watches.
      io.run();
      std::lock_guard lock(ioMutex);
      --ioRunning;
      ioIdle.notify_all();
    });
}

bool RpcServer::Core::stop() {
  // Never started, or already stopped: nothing to undo.
  if (ioThreads.empty()) return true;
  if (tcp) tcp->shutdown();
  if (http) http->shutdown();
  // Running calls finish and every session's end runs before the network
  // threads go: the calls still answer through them. A call that would not
  // finish has what it runs in the database cancelled, so the sessions'
  // ends (which free their lock rows) still run.
  const auto now = [] { return std::chrono::steady_clock::now(); };
  // First wait: stopGrace for queued and running jobs, including session ends.
  if (!pool.shutdown(now() + options.stopGrace)) {
    log("Chamadas em execução não terminaram no prazo da parada; cancelando o que executam no banco.");
    if (options.cancelRunningCalls) {
      try {
        options.cancelRunningCalls();
      } catch (...) {
        log("Falha ao cancelar as chamadas em execução.");
      }
    }
    // Second wait, after the cancel hook: stopAfterCancel. Failing it returns false with the
    // pool's threads still running, which RpcServer::stop answers by never destroying this Core.
    if (!pool.shutdown(now() + options.stopAfterCancel)) {
      log("Chamadas em execução não terminaram após o cancelamento; a parada segue sem elas.");
      return false;
    }
  }
  // Closed sockets finish their last handlers (a session that opened while
  // the server stopped still runs its end); a bounded wait, then the rest is
  // dropped.
  work.reset();
  {
    std::unique_lock lock(ioMutex);
    // Gives the network threads up to 5 seconds to run out of work on their own.
    ioIdle.wait_for(lock, std::chrono::seconds(5), [&] { return ioRunning == 0; });
  }
  // Whatever is still queued after the wait is abandoned, so the joins below can end.
  io.stop();
  for (std::thread& t : ioThreads) t.join();
  ioThreads.clear();
  return true;
}

SessionPtr RpcServer::Core::openSession(TransportKind transport, int32_t channelId, const std::string& user,
                                        const std::string& accessKey, Properties properties,
                                        std::string peerAddress) {
  // An authenticator that throws is logged and counts as rejected credentials, so the client only
  // ever sees kAuthenticationFailed.
  if (options.authenticationRequired) {
    bool valid = false;
    try {
      valid = authenticator != nullptr && authenticator->check(user, accessKey);
    } catch (const std::exception& e) {
      log(std::string("Falha ao verificar a chave de acesso: ") + e.what());
    }
    if (!valid) throw EAuthenticationError(std::string(kAuthenticationFailed));
  }
  auto session = std::make_shared<SessionState>();
  session->context = std::make_unique<SessionContext>(randomToken(), channelId, transport, user,
                                                      std::move(properties), std::move(peerAddress));
  session->queue = std::make_shared<SerialQueue>(pool);
  if (hooks != nullptr) {
    // The connect hook runs with the new session current. If it throws, the session is dropped
    // without being counted in liveSessions, and no end is posted for it.
    CurrentSession scope(session->context.get());
    hooks->onConnect(*session->context);
  }
  ++liveSessions;
  return session;
}

void RpcServer::Core::endSession(const SessionPtr& session) {
  // exchange makes the end run once even when several paths report the same close; a null session
  // is ignored.
  if (!session || session->ended.exchange(true)) return;
  // Posting to the session's own queue puts the end behind every call already queued. After the
  // pool has shut down, the queue runs it on this thread.
  session->queue->post([this, session] {
    SessionContext& context = *session->context;
    if (hooks != nullptr) {
      CurrentSession scope(&context);
      try {
        hooks->onDisconnect(context);
      } catch (...) {
        std::string cls, msg;
        describeException(std::current_exception(), cls, msg);
        log("Erro ao encerrar a sessão " + context.id() + ": " + cls + ": " + msg);
      }
    }
    // Instances are destroyed only after the disconnect hook has seen them.
    context.destroyInstances();
    --liveSessions;
  });
}

// Every exception, including EMethodNotFound and EInvalidParameters from the dispatcher, becomes
// an outcome with ok false, so nothing escapes to the network thread.
CallOutcome RpcServer::Core::execute(SessionState& session, std::string_view className,
                                     std::string_view methodName, const std::vector<Argument>& args,
                                     CallbackChannel* channel) noexcept {
  CallOutcome outcome;
  try {
    outcome.result = dispatcher.call(*session.context, className, methodName, args, channel);
    outcome.ok = true;
  } catch (...) {
    describeException(std::current_exception(), outcome.errorClass, outcome.error);
  }
  return outcome;
}

// A missing or throwing log sink is silently ignored, which lets this be called from noexcept
// paths.
void RpcServer::Core::log(std::string_view message) noexcept {
  if (!options.errorLog) return;
  try {
    options.errorLog(message);
  } catch (...) {
  }
}

int32_t RpcServer::Core::nextChannelId() {
  // Positive and unique among live connections: it wraps only after two
  // billion connections.
  for (;;) {
    // The first call returns 1. A non-positive result resets the counter to 0 and the loop takes
    // the next id.
    int32_t id = lastChannelId.fetch_add(1) + 1;
    if (id > 0) return id;
    lastChannelId.store(0);
  }
}

RpcServer::RpcServer(const ClassRegistry& registry, ServerOptions options, const Authenticator* authenticator,
                     SessionHooks* hooks)
    : registry_(registry), options_(std::move(options)), authenticator_(authenticator), hooks_(hooks) {
  // Rejects the combination at construction rather than at the first client's login.
  if (options_.authenticationRequired && authenticator_ == nullptr)
    throw std::logic_error("authentication is required but no authenticator was given");
}

RpcServer::~RpcServer() { stop(); }

void RpcServer::start() {
  // A second start is ignored. core_ is set only after Core::start succeeds, so a failed start
  // leaves running() false.
  if (core_) return;
  auto core = std::make_unique<Core>(registry_, options_, authenticator_, hooks_);
  core->start();
  core_ = std::move(core);
}

void RpcServer::stop() {
  if (!core_) return;
  // Threads of calls that outlived the stop still use the core: it stays
  // (the process is ending).
  if (!core_->stop()) {
    (void)core_.release();
    return;
  }
  core_.reset();
}

bool RpcServer::running() const { return core_ != nullptr; }

// 0 when the server is stopped or that transport is disabled.
uint16_t RpcServer::tcpPort() const { return core_ && core_->tcp ? core_->tcp->port() : 0; }

uint16_t RpcServer::httpPort() const { return core_ && core_->http ? core_->http->port() : 0; }

// Counts sessions opened and not yet ended; 0 when stopped.
size_t RpcServer::sessionCount() const { return core_ ? core_->liveSessions.load() : 0; }

}  // namespace zyn::rpc
