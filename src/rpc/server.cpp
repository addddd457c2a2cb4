#include "rpc/server.h"

#include <malloc.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "rpc/server_core.h"

namespace zyn::rpc {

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

void treeMemoryGone(size_t bytes) {
  constexpr size_t kReturnedFrom = size_t{8} << 20;
  if (bytes >= kReturnedFrom) ::malloc_trim(0);
}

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
  // A message may quote what a client sent, whole: it never grows an answer
  // or a log line beyond the bound.
  message = boundErrorMessage(std::move(message));
}

bool BodyTurns::take(std::function<bool()> granted) {
  std::lock_guard lock(mutex_);
  if (taken_ < kSlots) {
    ++taken_;
    return true;
  }
  waiting_.push_back(std::move(granted));
  return false;
}

void BodyTurns::give() {
  // The turn passes straight to the first waiter whose request is still there.
  for (;;) {
    std::function<bool()> next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --taken_;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (next()) return;
  }
}

bool AnswerTurns::take(std::function<bool()> granted) {
  std::lock_guard lock(mutex_);
  if (!taken_ && waiting_.empty() && unwritten_ <= bound_) {
    taken_ = true;
    return true;
  }
  waiting_.push_back(std::move(granted));
  return false;
}

void AnswerTurns::give() {
  std::unique_lock lock(mutex_);
  taken_ = false;
  handOn(lock);
}

void AnswerTurns::count(size_t bytes) {
  std::lock_guard lock(mutex_);
  unwritten_ += bytes;
}

void AnswerTurns::written(size_t bytes) {
  std::unique_lock lock(mutex_);
  unwritten_ -= bytes;
  handOn(lock);
}

void AnswerTurns::handOn(std::unique_lock<std::mutex>& lock) {
  // The turn passes straight to the first waiter whose request is still there.
  while (!taken_ && unwritten_ <= bound_ && !waiting_.empty()) {
    std::function<bool()> next = std::move(waiting_.front());
    waiting_.pop_front();
    taken_ = true;
    lock.unlock();
    const bool took = next();
    next = nullptr;
    lock.lock();
    if (took) return;
    taken_ = false;
  }
}

RpcServer::Core::Core(const ClassRegistry& registry, const ServerOptions& opts, const Authenticator* auth,
                      SessionHooks* sessionHooks)
    : options(opts),
      authenticator(auth),
      hooks(sessionHooks),
      dispatcher(registry),
      pool(opts.poolThreads, opts.poolMaxThreads, opts.poolIdleTimeout),
      inputBudget(opts.maxInputBytes),
      keyChecks(opts.keyCheckSlots == 0 ? KeyCheckTurns::defaultSlots() : opts.keyCheckSlots),
      unsessioned(
          opts.maxUnsessionedConnections != 0
              ? opts.maxUnsessionedConnections
              : UnsessionedConnections::defaultMaxAll(opts.unsessionedMemory, opts.maxBytesBeforeSession),
          opts.maxUnsessionedPerAddress) {}

RpcServer::Core::~Core() { stop(); }

void RpcServer::Core::start() {
  if (options.tcpEnabled) tcp = makeTcpTransport(*this);
  if (options.httpEnabled) http = makeHttpTransport(*this);
  // Both bind before any thread runs, so a port in use leaves nothing behind.
  if (tcp) tcp->listen();
  if (http) http->listen();
  work.emplace(io.get_executor());
  ioRunning = std::max<size_t>(options.ioThreads, 1);
  for (size_t i = 0; i < ioRunning; ++i)
    ioThreads.emplace_back([this] {
      io.run();
      std::lock_guard lock(ioMutex);
      --ioRunning;
      ioIdle.notify_all();
    });
}

bool RpcServer::Core::stop() {
  if (ioThreads.empty()) return true;
  if (tcp) tcp->shutdown();
  if (http) http->shutdown();
  // Key checks still waiting for their turn are not run: their clients are
  // gone with the connections.
  for (KeyCheckTurns::Job& job : keyChecks.close()) job(false);
  // Running calls finish and every session's end runs before the network
  // threads go: the calls still answer through them, and their connections
  // stay open until the answer is out. A call that would not finish has
  // what it runs in the database cancelled (it answers the engine's error),
  // so the sessions' ends (which free their lock rows) still run.
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto closeRemaining = [this] {
    if (tcp) tcp->closeRemaining();
    if (http) http->closeRemaining();
  };
  if (!pool.shutdown(now() + options.stopGrace)) {
    log("Chamadas em execução não terminaram no prazo da parada; cancelando o que executam no banco.");
    if (options.cancelRunningCalls) {
      try {
        options.cancelRunningCalls();
      } catch (...) {
        log("Falha ao cancelar as chamadas em execução.");
      }
    }
    if (!pool.shutdown(now() + options.stopAfterCancel)) {
      bool terminaram = false;
      if (options.cutRunningCalls) {
        try {
          options.cutRunningCalls();
          terminaram = pool.shutdown(now() + options.stopAfterCut);
        } catch (...) {
          log("Falha ao cortar o que as chamadas em execução esperam.");
        }
      }
      if (!terminaram) {
        log("Chamadas em execução não terminaram após o cancelamento; a parada segue sem elas.");
        closeRemaining();
        return false;
      }
    }
  }
  closeRemaining();
  // Closed sockets finish their last handlers (a session that opened while
  // the server stopped still runs its end); a bounded wait, then the rest is
  // dropped.
  work.reset();
  {
    std::unique_lock lock(ioMutex);
    ioIdle.wait_for(lock, std::chrono::seconds(5), [&] { return ioRunning == 0; });
  }
  io.stop();
  for (std::thread& t : ioThreads) t.join();
  ioThreads.clear();
  return true;
}

uint64_t RpcServer::Core::openSession(OpenRequest request, OpenDone done) {
  const uint64_t id = ++lastOpenId;
  admitOpen(std::make_shared<PendingOpen>(PendingOpen{std::move(request), std::move(done), id}));
  return id;
}

void RpcServer::Core::abandonOpen(const std::string& address, uint64_t id) {
  KeyCheckTurns::Job job;
  if (keyChecks.cancel(address, id, job)) job(false);
}

namespace {

OpenOutcome refusedCredentials(std::chrono::steady_clock::time_point answerAt) {
  OpenOutcome outcome;
  outcome.error = std::string(kAuthenticationFailed);
  outcome.errorClass = "EAuthenticationError";
  outcome.credentialsRefused = true;
  outcome.answerAt = answerAt;
  return outcome;
}

}  // namespace

void RpcServer::Core::admitOpen(const std::shared_ptr<PendingOpen>& pending) {
  const auto now = std::chrono::steady_clock::now();
  if (!options.authenticationRequired) {
    if (!pool.submit([this, pending] { completeOpen(pending); })) pending->done(refusedCredentials(now));
    return;
  }
  const LoginThrottle::Admission admission =
      logins.admit(pending->request.user, now, [this, pending] { admitOpen(pending); });
  switch (admission.verdict) {
    case LoginThrottle::Verdict::Wait: return;
    case LoginThrottle::Verdict::Refuse: pending->done(refusedCredentials(admission.answerAt)); return;
    case LoginThrottle::Verdict::Check: break;
  }
  // The check waits for its address's turn (admission.h); a name that
  // opened a session from the address goes ahead, and its connection is
  // spared by the address's cap meanwhile.
  KeyCheckTurns::Job job = [this, pending, counted = admission.counted](bool started) {
    checkAndOpen(pending, counted, started);
  };
  const OpenRequest& request = pending->request;
  if (request.abandoned && request.abandoned()) {
    job(false);
    return;
  }
  if (keyChecks.known(request.peerAddress, request.user)) unsessioned.spare(request.unsessionedTicket);
  std::vector<KeyCheckTurns::Job> start;
  if (!keyChecks.add(request.peerAddress, request.user, pending->id, job, start)) {
    job(false);
    return;
  }
  startKeyChecks(std::move(start));
}

void RpcServer::Core::startKeyChecks(std::vector<KeyCheckTurns::Job> jobs) {
  for (KeyCheckTurns::Job& job : jobs)
    if (!pool.submit([job] { job(true); })) job(false);  // the pool has gone: the server stops
}

void RpcServer::Core::checkAndOpen(const std::shared_ptr<PendingOpen>& pending, bool counted, bool started) {
  const OpenRequest& request = pending->request;
  bool checked = false;
  bool valid = false;
  if (started && !(request.abandoned && request.abandoned())) {
    checked = true;
    unsessioned.spare(request.unsessionedTicket);
    try {
      valid = authenticator != nullptr && authenticator->check(request.user, request.accessKey);
    } catch (const std::exception& e) {
      log(std::string("Falha ao verificar a chave de acesso: ") + e.what());
    }
  }
  // The slot goes to the next address in turn before the connect hook runs.
  if (started) {
    std::vector<KeyCheckTurns::Job> next;
    keyChecks.finish(request.peerAddress, next);
    startKeyChecks(std::move(next));
  }
  std::vector<std::function<void()>> waiting;
  if (!checked) {
    // The client left, or the server stops: nothing is recorded against
    // the name, and attempts that waited for this check are let go.
    logins.release(request.user, counted, waiting);
    pending->done(refusedCredentials(std::chrono::steady_clock::now()));
    for (auto& retry : waiting) retry();
    return;
  }
  const auto answerAt =
      logins.finish(request.user, valid, counted, std::chrono::steady_clock::now(), waiting);
  for (auto& retry : waiting) retry();
  if (!valid) {
    pending->done(refusedCredentials(answerAt));
    return;
  }
  completeOpen(pending);
}

void RpcServer::Core::completeOpen(const std::shared_ptr<PendingOpen>& pending) {
  OpenRequest& request = pending->request;
  const std::string address = request.peerAddress;
  OpenOutcome outcome;
  try {
    auto session = std::make_shared<SessionState>();
    // Only a checked access key leads here while the check is on.
    session->context = std::make_unique<SessionContext>(
        randomToken(), request.channelId, request.transport, request.user, std::move(request.properties),
        std::move(request.peerAddress), options.authenticationRequired);
    session->queue = std::make_shared<SerialQueue>(pool);
    session->answerTurns.setBound(options.maxUnwrittenAnswerBytes);
    if (hooks != nullptr) {
      CurrentSession scope(session->context.get());
      hooks->onConnect(*session->context);
    }
    ++liveSessions;
    keyChecks.remember(address, request.user);
    outcome.session = std::move(session);
  } catch (...) {
    describeException(std::current_exception(), outcome.errorClass, outcome.error);
  }
  pending->done(std::move(outcome));
}

void RpcServer::Core::endSession(const SessionPtr& session) {
  if (!session || session->ended.exchange(true)) return;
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
    context.destroyInstances();
    --liveSessions;
  });
}

std::optional<std::string> RpcServer::Core::writeAnswer(
    CallOutcome& outcome, std::string_view className, std::string_view methodName,
    const std::function<std::optional<std::string>(size_t)>& write) const {
  try {
    if (std::optional<std::string> text = write(options.maxFrameSize)) return text;
    outcome.errorClass = "EResultTooLarge";
    outcome.error = "A resposta de " + quoteArgument(className) + "." + quoteArgument(methodName) +
                    " passa de " + std::to_string(options.maxFrameSize) +
                    " bytes, o tamanho máximo de uma mensagem: leia os registros em páginas, com Count maior "
                    "que zero em AS_GetRecords.";
  } catch (...) {
    describeException(std::current_exception(), outcome.errorClass, outcome.error);
  }
  outcome.ok = false;
  outcome.result.clear();
  return std::nullopt;
}

CallOutcome RpcServer::Core::execute(SessionState& session, const CallTarget& target,
                                     std::string_view className, std::string_view methodName,
                                     std::vector<Argument>& args, CallbackChannel* channel) noexcept {
  CallOutcome outcome;
  try {
    outcome.result = Dispatcher::call(*session.context, target, className, methodName, args, channel);
    outcome.ok = true;
  } catch (...) {
    describeException(std::current_exception(), outcome.errorClass, outcome.error);
  }
  return outcome;
}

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
    int32_t id = lastChannelId.fetch_add(1) + 1;
    if (id > 0) return id;
    lastChannelId.store(0);
  }
}

RpcServer::RpcServer(const ClassRegistry& registry, ServerOptions options, const Authenticator* authenticator,
                     SessionHooks* hooks)
    : registry_(registry), options_(std::move(options)), authenticator_(authenticator), hooks_(hooks) {
  if (options_.authenticationRequired && authenticator_ == nullptr)
    throw std::logic_error("authentication is required but no authenticator was given");
}

RpcServer::~RpcServer() { stop(); }

void RpcServer::start() {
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

uint16_t RpcServer::tcpPort() const { return core_ && core_->tcp ? core_->tcp->port() : 0; }

uint16_t RpcServer::httpPort() const { return core_ && core_->http ? core_->http->port() : 0; }

size_t RpcServer::sessionCount() const { return core_ ? core_->liveSessions.load() : 0; }

size_t RpcServer::inputBytesHeld() const { return core_ ? core_->inputBudget.used() : 0; }
size_t RpcServer::inputBytesPeak() const { return core_ ? core_->inputBudget.peak() : 0; }
size_t RpcServer::keyChecksWaiting() const { return core_ ? core_->keyChecks.waiting() : 0; }

}  // namespace zyn::rpc
