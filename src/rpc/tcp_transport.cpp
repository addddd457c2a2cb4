// The TCP transport: preamble, length-prefixed JSON frames, one session per
// connection (docs/protocol.md, section 3).

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "common/core/byte_budget.h"
#include "rpc/input_pace.h"
#include "rpc/listener.h"
#include "rpc/server_core.h"
#include "rpc/socket_progress.h"

namespace zyn::rpc {

namespace asio = boost::asio;
using asio::ip::tcp;
using zyn::ByteHold;

namespace {

constexpr size_t kMaxQueuedCalls = 64;
// A connection that has not sent its preamble and "connect" by then is
// dropped, so idle sockets cannot hold the server's descriptors.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr size_t kReadChunk = 64 * 1024;
// The most one write hands the socket: each piece the client takes is
// progress, within ServerOptions::writeProgressTimeout.
constexpr size_t kWritePiece = 64 * 1024;
// What a "connect" keeps while its key check waits, its properties above
// all, may take this share of maxBytesBeforeSession (a quarter: 64 KiB of
// the default 256 KiB, 32 KiB of the least); a larger one is refused.
constexpr size_t kConnectShare = 4;
// A connection that stopped reading at its bound before the session sees
// no end of its client's stream: this often it asks the socket whether the
// client has gone, so that its key check, which may wait behind others,
// leaves the line.
constexpr auto kHangUpPoll = std::chrono::seconds(1);

// 10000 ms idle and 2500 ms between probes, in the whole seconds Linux
// takes (the interval rounds up to 3 s); 10 probes as Windows sends.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 3;
constexpr int kKeepAliveProbes = 10;

void enableKeepAlive(tcp::socket& socket) {
  const int fd = socket.native_handle();
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

class TcpTransport;

class TcpConnection : public std::enable_shared_from_this<TcpConnection>, public CallbackChannel {
 public:
  TcpConnection(RpcServer::Core& core, TcpTransport& transport, tcp::socket socket, int32_t channelId)
      : core_(core),
        transport_(transport),
        socket_(std::move(socket)),
        channelId_(channelId),
        handshake_(socket_.get_executor()),
        writeTimer_(socket_.get_executor()),
        frameIdle_(socket_.get_executor()),
        hangUp_(socket_.get_executor()),
        decoder_(core.options.maxFrameSize, std::min(core.options.maxConnectSize, core.options.maxFrameSize)),
        pace_(core.options.frameIdleTimeout, core.options.frameMinRate) {
    decoder_.onFrameLength([this](size_t length) { frameAnnounced(length); });
    // Read now: by the time the session opens the peer may have gone.
    boost::system::error_code ec;
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) peerAddress_ = peer.address().to_string();
  }

  int32_t channelId() const { return channelId_; }

  // On the accepting strand, in the order the connections came: it counts
  // among the connections without a session. The rest of its start runs on
  // its own strand, where a close from another thread (it was pushed out
  // over an address's cap) runs before or after it, never during it.
  void start() {
    std::vector<UnsessionedConnections::Closer> pushedOut;
    const uint64_t ticket = core_.unsessioned.add(
        peerAddress_,
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->close();
        },
        pushedOut);
    for (auto& closeIt : pushedOut) closeIt();
    asio::post(socket_.get_executor(), [self = shared_from_this(), ticket] { self->begin(ticket); });
  }

  // On the connection's strand, before anything else of it. A close that
  // came first (pushed out, or the stop) has ended it.
  void begin(uint64_t ticket) {
    ticket_ = ticket;
    if (phase_ == Phase::Closed) {
      core_.unsessioned.remove(ticket_);
      return;
    }
    enableKeepAlive(socket_);
    handshake_.expires_after(kHandshakeTimeout);
    handshake_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec && self->phase_ == Phase::AwaitConnect) self->shutdownNow();
    });
    readMore();
  }

  // From any thread; `closed` runs on the connection's strand once the
  // connection is down and its session's end is queued.
  void close(std::function<void()> closed = {}) {
    wakeCallbackWaiter();
    asio::post(socket_.get_executor(), [self = shared_from_this(), closed = std::move(closed)] {
      self->shutdownNow();
      if (closed) closed();
    });
  }

  // The stop's first step, from any thread: a connection with nothing of its
  // session running closes now. One whose call runs reads nothing more, its
  // queued calls are dropped and its session's end waits behind the call;
  // it closes once the call's answer is written. `done` runs on the strand
  // either way, at once.
  void drain(std::function<void()> done) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
      self->startDraining();
      done();
    });
  }

  // The stop's last step, once the calls have ended: closes the connection,
  // after the answer on its way when there is one. `closed` runs once it is
  // down.
  void closeAfterAnswer(std::function<void()> closed) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), closed = std::move(closed)]() mutable {
      if (self->phase_ != Phase::Closed && self->draining_ && self->answerOnItsWay()) {
        self->whenClosed_ = std::move(closed);
        return;
      }
      self->shutdownNow();
      closed();
    });
  }

  // On the pool thread running this session's call.
  zyn::JsonValue invokeCallback(std::string_view name, const zyn::JsonValue& arg) override {
    // currentCallId_ is written by this thread, before the call began.
    std::optional<std::string> text = encodeMessage(
        ServerMessage{CallbackMessage{currentCallId_, std::string(name), arg}}, core_.options.maxFrameSize);
    if (!text)
      throw ECallbackError("O argumento da chamada de retorno passa de " +
                           std::to_string(core_.options.maxFrameSize) +
                           " bytes, o tamanho máximo de uma mensagem.");
    std::unique_lock lock(callbackMutex_);
    if (closed_) throw ECallbackError("A conexão com o cliente foi encerrada.");
    waiting_.emplace();
    waiting_->id = currentCallId_;
    lock.unlock();
    // The answer must get in whatever the other sessions hold: reads paused
    // for the shared budget go on, and what comes is taken with force.
    awaitingCallback_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->resumeReads(); });
    postFrame(encodeFrame(*text));
    lock.lock();
    const bool settled = callbackAnswered_.wait_for(lock, core_.options.callbackTimeout,
                                                    [&] { return waiting_->answered || closed_; });
    Waiting done = std::move(*waiting_);
    waiting_.reset();
    awaitingCallback_ = false;
    if (done.answered) {
      if (done.failed) throw ECallbackError(done.error);
      return std::move(done.result);
    }
    if (!settled) throw ECallbackError("O cliente não respondeu à chamada de retorno no tempo limite.");
    throw ECallbackError("A conexão com o cliente foi encerrada durante uma chamada de retorno.");
  }

 private:
  enum class Phase { AwaitConnect, Opening, Open, Closed };

  struct Waiting {
    uint64_t id = 0;
    bool answered = false;
    bool failed = false;
    zyn::JsonValue result;
    std::string error;
  };

  // While the session opens the connection keeps its read buffer, its
  // "connect" (held by the open request until the check ends) and what it
  // has read within maxBytesBeforeSession: a read takes no more than the
  // room left, and with none left the connection reads nothing until the
  // session has opened (the rest waits in the client's socket) or was
  // refused (then nothing more is read). The memory counted is the strings'
  // capacity, and a string may double as it grows: reads stop at half the
  // bound, so that what they become stays within it.
  //
  // An open session reads while the server's memory for client input has
  // room, or while its frame in progress holds the overdraft (it may then
  // complete past the limit); otherwise it waits for bytes to be given back
  // (the read in hand was kept: one read past the limit at most). Between
  // frames it never takes the overdraft: it would keep it while its client
  // idles. A read woken from the budget's line was counted there, and goes
  // whatever others took since. A session whose call waits on a callback
  // never waits for the budget.
  void readMore() {
    size_t room = readBuffer_.size();
    const bool granted = std::exchange(roomGranted_, false);
    if (phase_ == Phase::Open && !awaitingCallback_ && !granted && core_.inputBudget.full() &&
        !(decoder_.midFrame() && core_.inputBudget.takeOverdraft(overdraftOwner()))) {
      pauseForBudget();
      return;
    }
    if (phase_ == Phase::Opening) {
      const size_t held = readBuffer_.size() + connectKept_ + heldBeforeSession_ + decoder_.heldBytes();
      const size_t reads = core_.options.maxBytesBeforeSession / 2;
      if (held >= reads) {
        readPaused_ = true;
        watchHangUp();
        return;
      }
      room = std::min(room, reads - held);
    }
    socket_.async_read_some(
        asio::buffer(readBuffer_.data(), room),
        [self = shared_from_this()](const boost::system::error_code& ec, size_t n) { self->onRead(ec, n); });
  }

  void onRead(const boost::system::error_code& ec, size_t n) {
    if (phase_ == Phase::Closed || closing_ || refused_) return;
    if (ec) {
      shutdownNow();
      return;
    }
    std::vector<std::string> frames;
    try {
      decoder_.feed(std::string_view(readBuffer_.data(), n), frames);
    } catch (const EProtocolError& e) {
      // A peer that does not even send the preamble gets no answer.
      if (!decoder_.peerVersion()) {
        shutdownNow();
      } else {
        answerPreamble();
        protocolError(e.what());
      }
      return;
    }
    if (decoder_.peerVersion() && !preambleAnswered_) {
      answerPreamble();
      if (*decoder_.peerVersion() != kProtocolVersion) {
        protocolError("Versão de protocolo não suportada: " + std::to_string(*decoder_.peerVersion()) + ".");
        return;
      }
    }
    countArrived(frames);
    if (phase_ == Phase::Open) {
      // The overdraft was for the frame that ended; the next one waits its
      // turn behind those that wait for it.
      if (!frames.empty() || !decoder_.midFrame()) core_.inputBudget.giveOverdraft(overdraftOwner());
      if (pace_.tooSlow(n, frameHoldsBudget(frames), core_.inputBudget.othersWait(),
                        std::chrono::steady_clock::now(), [this] { return unreadWaiting(); })) {
        core_.log(pace_.closeLine("TCP", peerAddress_, session_->context->user()));
        shutdownNow();
        return;
      }
      watchFrameIdle();
    }
    for (std::string& frame : frames) {
      // Each frame read has the hold its header took, in order; the frame
      // still being read keeps its own.
      ByteHold hold = std::move(frameHolds_.front());
      frameHolds_.pop_front();
      handleFrame(frame, std::move(hold));
      if (closing_ || phase_ == Phase::Closed) return;
    }
    readMore();
  }

  // On the strand, from the decoder, once a frame's header is read (its
  // length already checked against the frame limits). An open session's
  // frame takes from the server's memory for client input what has arrived
  // of it, never what its header announces (countArrived). A frame before
  // the session counts in the connection's bound before the session
  // (readMore) instead.
  void frameAnnounced(size_t) {
    frameHolds_.push_back(phase_ == Phase::Open ? ByteHold(&core_.inputBudget) : ByteHold());
  }

  // After a read: each frame holds the bytes of it that have arrived, taken
  // with force (they are in memory already; readMore waits when the budget
  // is full).
  void countArrived(const std::vector<std::string>& frames) {
    for (size_t i = 0; i < frames.size(); ++i)
      frameHolds_[i].force(frames[i].size() - std::min(frames[i].size(), frameHolds_[i].bytes()));
    if (frameHolds_.size() > frames.size() && decoder_.midFrame()) {
      ByteHold& current = frameHolds_.back();
      const size_t arrived = decoder_.bodyBytes();
      current.force(arrived - std::min(arrived, current.bytes()));
    }
  }

  // After a read: the frame still being read holds bytes of the budget.
  bool frameHoldsBudget(const std::vector<std::string>& frames) const {
    return decoder_.midFrame() && frameHolds_.size() > frames.size() &&
           frameHolds_.back().budget() != nullptr && frameHolds_.back().bytes() > 0;
  }

  uintptr_t overdraftOwner() const { return reinterpret_cast<uintptr_t>(this); }

  // Bytes of the client wait in the socket, not read yet.
  bool unreadWaiting() {
    boost::system::error_code ec;
    return socket_.available(ec) > 0 && !ec;
  }

  // On the strand: no read pending until the budget has room (or, for a
  // frame begun, the overdraft comes to it); the frame's idle clock and its
  // pace stop meanwhile. With no read or timer pending, the budget's line
  // keeps the connection alive (shutdownNow takes it out).
  void pauseForBudget() {
    budgetPaused_ = true;
    frameIdle_.cancel();
    pace_.hold(std::chrono::steady_clock::now());
    auto wake = [self = shared_from_this()] {
      asio::post(self->socket_.get_executor(), [self] {
        self->budgetTicket_ = 0;
        self->resumeReads();
      });
    };
    budgetTicket_ =
        core_.inputBudget.waitForRoom(kReadChunk, overdraftOwner(), decoder_.midFrame(), std::move(wake));
    if (budgetTicket_ == 0) resumeReads();  // room came meanwhile
  }

  // On the strand: a read paused for the budget goes on.
  void resumeReads() {
    if (!budgetPaused_ || phase_ == Phase::Closed || closing_) return;
    core_.inputBudget.cancelWait(std::exchange(budgetTicket_, 0));
    budgetPaused_ = false;
    roomGranted_ = true;
    pace_.resume(std::chrono::steady_clock::now());
    watchFrameIdle();
    readMore();
  }

  // On the strand, while the session is open: a frame in progress that
  // gets no byte for frameIdleTimeout closes the connection. Its clock runs
  // only while a read is pending, and a frame whose bytes wait unread when
  // it rings is not idle: a loaded server did not read them.
  void watchFrameIdle() {
    if (!decoder_.midFrame() || budgetPaused_) {
      frameIdle_.cancel();
      return;
    }
    frameIdle_.expires_after(core_.options.frameIdleTimeout);
    frameIdle_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      // Set again by a read since it rang, or the frame waits for room.
      if (ec || self->frameIdle_.expiry() > std::chrono::steady_clock::now() || self->budgetPaused_ ||
          !self->decoder_.midFrame())
        return;
      // Bytes wait unread: the server, not the client, was slow to read.
      if (self->unreadWaiting()) {
        self->watchFrameIdle();
        return;
      }
      self->shutdownNow();
    });
  }

  // On the strand, while the reads wait for the session to open: a client
  // that closed (or reset) its connection meanwhile is seen here, as no
  // read is pending to see it, and the connection closes, taking its key
  // check out of the line.
  void watchHangUp() {
    hangUp_.expires_after(kHangUpPoll);
    hangUp_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec || !self->readPaused_ || self->phase_ != Phase::Opening) return;
      pollfd p{self->socket_.native_handle(), POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        self->shutdownNow();
        return;
      }
      self->watchHangUp();
    });
  }

  void answerPreamble() {
    if (preambleAnswered_) return;
    preambleAnswered_ = true;
    queueWrite(encodePreamble());
  }

  void handleFrame(std::string& frame, ByteHold hold = {}) {
    // Before the session exists a frame costs no more than its bytes: the
    // first one is read as "connect" alone, and what comes while the
    // session opens waits as it came, to be read once it is open.
    if (phase_ == Phase::AwaitConnect) {
      ConnectMessage connect;
      try {
        connect = decodeConnectMessage(frame, core_.options.maxBytesBeforeSession / kConnectShare);
      } catch (const EProtocolError& e) {
        protocolError(e.what());
        return;
      }
      handle(connect);
      return;
    }
    if (phase_ == Phase::Opening) {
      if (framesBeforeSession_.size() >= kMaxQueuedCalls) {
        protocolError("Mensagem inválida: chamadas demais na fila da sessão.");
        return;
      }
      heldBeforeSession_ += sizeof(std::string) + frame.capacity();
      framesBeforeSession_.push_back(std::move(frame));
      return;
    }
    // A call is read without its arguments here: it becomes a tree when it
    // runs, and one waiting for its turn stays as its frame's bytes. A
    // callback's answer becomes its tree now, counted in the frame's hold.
    ClientMessage message;
    try {
      // Only a callback's answer becomes a tree here: it must get in, and
      // its call holds the thread that will give it back.
      hold.setForced(true);
      message = decodeClientMessage(frame, Arguments::Left, &hold);
      hold.setForced(false);
    } catch (const EProtocolError& e) {
      protocolError(e.what());
      return;
    }
    std::visit(
        [&](auto& m) {
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, CallMessage>) {
            handle(m, std::move(frame), std::move(hold));
          } else {
            handle(m);
          }
        },
        message);
  }

  void handle(ConnectMessage& m) {
    if (phase_ != Phase::AwaitConnect) {
      protocolError("Mensagem inválida: a sessão já foi aberta.");
      return;
    }
    phase_ = Phase::Opening;
    handshake_.cancel();
    connectKept_ = connectKeptBytes(m);
    OpenRequest request{TransportKind::Tcp,
                        channelId_,
                        std::move(m.user),
                        std::move(m.password),
                        std::move(m.properties),
                        peerAddress_,
                        [weak = weak_from_this()] {
                          auto self = weak.lock();
                          return !self || self->closed_.load();
                        },
                        ticket_};
    openId_ = core_.openSession(std::move(request), [self = shared_from_this()](OpenOutcome outcome) {
      asio::post(self->socket_.get_executor(),
                 [self, outcome = std::move(outcome)]() mutable { self->sessionOpened(std::move(outcome)); });
    });
  }

  // A call waits in the session's queue as its frame's bytes, within the
  // queue's count and bytes; a call that finds no other waiting is always
  // taken, so a call at the frame limit runs whatever the bound.
  void handle(CallMessage& m, std::string frame, ByteHold hold) {
    if (queuedCalls_.load() >= kMaxQueuedCalls) {
      protocolError("Mensagem inválida: chamadas demais na fila da sessão.");
      return;
    }
    const size_t waiting = queuedBytes_.load();
    if (waiting > 0 && waiting + frame.size() > core_.options.maxSessionQueueBytes) {
      protocolError("Mensagem inválida: as chamadas na fila da sessão passam de " +
                    std::to_string(core_.options.maxSessionQueueBytes) + " bytes.");
      return;
    }
    // A frame read while the session opened is counted from now on.
    if (hold.budget() == nullptr) {
      hold = ByteHold(&core_.inputBudget);
      hold.force(frame.size());
    }
    enqueueCall(PendingCall{std::move(m), std::move(frame), std::move(hold), {}});
  }

  void handle(CallbackResultMessage& m) {
    deliverAnswer(m.id, [&](Waiting& w) { w.result = std::move(m.result); });
  }

  void handle(CallbackErrorMessage& m) {
    deliverAnswer(m.id, [&](Waiting& w) {
      w.failed = true;
      w.error = std::move(m.error);
    });
  }

  template <class Fill>
  void deliverAnswer(uint64_t id, Fill fill) {
    {
      std::lock_guard lock(callbackMutex_);
      if (waiting_ && !waiting_->answered && waiting_->id == id) {
        fill(*waiting_);
        waiting_->answered = true;
        callbackAnswered_.notify_all();
        return;
      }
    }
    protocolError("Mensagem inválida: resposta a uma chamada de retorno que não foi feita.");
  }

  void sessionOpened(OpenOutcome outcome) {
    if (phase_ == Phase::Closed) {
      core_.endSession(outcome.session);  // the peer left while the session opened
      return;
    }
    if (!outcome.session) {
      refused_ = true;  // nothing more is read
      framesBeforeSession_.clear();
      heldBeforeSession_ = 0;
      connectKept_ = 0;
      ErrorMessage refusal{std::nullopt, std::move(outcome.error), std::move(outcome.errorClass)};
      if (outcome.answerAt <= std::chrono::steady_clock::now()) {
        sendAndClose(std::move(refusal));
        return;
      }
      // A failed log-on is answered after its delay; a peer that leaves
      // meanwhile cancels the timer with the connection.
      handshake_.expires_at(outcome.answerAt);
      handshake_.async_wait(
          [self = shared_from_this(), refusal](const boost::system::error_code& ec) mutable {
            if (!ec) self->sendAndClose(std::move(refusal));
          });
      return;
    }
    session_ = std::move(outcome.session);
    phase_ = Phase::Open;
    // The session's frames are counted as they arrive (countArrived); one
    // in progress counts what it has from now on.
    decoder_.takeWholeFrames();
    for (ByteHold& h : frameHolds_) {
      if (h.budget() != nullptr) continue;
      ByteHold counted(&core_.inputBudget);
      counted.force(h.bytes());
      h = std::move(counted);
    }
    core_.unsessioned.remove(ticket_);
    queueWrite(encodeFrame(encodeMessage(
        ServerMessage{ConnectedMessage{session_->context->id(), channelId_, kProtocolVersion}})));
    std::vector<std::string> frames = std::move(framesBeforeSession_);
    framesBeforeSession_.clear();
    heldBeforeSession_ = 0;
    connectKept_ = 0;
    for (std::string& frame : frames) {
      handleFrame(frame);
      if (closing_ || phase_ == Phase::Closed) return;
    }
    if (std::exchange(readPaused_, false)) readMore();
  }

  // A call of the open session: its frame, then its tree once it runs, and
  // what they hold of the server's memory for client input until it ends.
  struct PendingCall {
    CallMessage call;
    std::string frame;
    ByteHold hold;
    zyn::ByteBudget::LiveTree tree;  // once its tree was built in its turn
  };

  // A call waiting on the strand for its turn; the queue's jobs are copied
  // functions, so the call moves through a shared pointer.
  struct HeldCall {
    std::shared_ptr<PendingCall> pending;
    CallTarget target;
  };

  // On the strand. The call waits here, as its frame's bytes, within the
  // queue's bounds, until handOnCalls hands it on.
  void enqueueCall(PendingCall pending) {
    const CallTarget target = core_.dispatcher.find(pending.call.className, pending.call.methodName);
    ++queuedCalls_;
    queuedBytes_ += pending.frame.size();
    heldCalls_.push_back(HeldCall{std::make_shared<PendingCall>(std::move(pending)), target});
    handOnCalls();
  }

  // On the strand. The session's calls are handed on one at a time, the
  // next once the one before has answered, and none while the answers not
  // yet written pass maxUnwrittenAnswerBytes: a client that does not read
  // keeps its calls here, unrun, and no pool thread waits for it (the
  // session's end and the stop's drain would queue behind that thread). A
  // write that completes hands on again. A call that cannot block runs
  // here when the session's queue is idle; any other goes to the queue (a
  // pool thread).
  void handOnCalls() {
    while (!callHandedOn_ && !heldCalls_.empty() && phase_ == Phase::Open && !closing_ &&
           unwritten_ <= core_.options.maxUnwrittenAnswerBytes) {
      HeldCall next = std::move(heldCalls_.front());
      heldCalls_.pop_front();
      const size_t bytes = next.pending->frame.size();
      bool ranInline = false;
      if (Dispatcher::runsWithoutBlocking(*session_->context, next.target) &&
          session_->queue->runIfIdle([&] { ranInline = runInline(*next.pending, next.target); }) &&
          ranInline) {
        queuedBytes_ -= bytes;
        --queuedCalls_;
        continue;
      }
      callHandedOn_ = true;
      session_->queue->post(
          [self = shared_from_this(), shared = std::move(next.pending), target = next.target, bytes] {
            self->queuedBytes_ -= bytes;  // it runs now, or is dropped
            self->runCall(*shared, target);
            shared->tree.reset();
            shared->hold.release();
            --self->queuedCalls_;
            // After the answer, which runCall posted first.
            asio::post(self->socket_.get_executor(), [self] {
              self->callHandedOn_ = false;
              self->handOnCalls();
            });
          });
    }
  }

  // On the strand: calls not handed on go with the connection, or at the
  // stop, with what they hold.
  void dropHeldCalls() {
    for (HeldCall& held : heldCalls_) {
      queuedBytes_ -= held.pending->frame.size();
      --queuedCalls_;
    }
    heldCalls_.clear();
  }

  // The call's arguments, read from its frame now that it runs, in its turn
  // for the server's memory for client input (ByteBudget::inTurn), which
  // keeps the tree's bytes until the call ends. The error of a call whose
  // tree would pass the tree budget, or whose tree the budget could not
  // take within `wait` (`overBudget` set then).
  std::optional<CallOutcome> readArguments(PendingCall& pending, std::chrono::milliseconds wait,
                                           bool& overBudget) {
    const size_t frameBytes = pending.frame.size();
    const auto attempt = [&](bool force) {
      pending.hold.setForced(force);
      try {
        pending.call.params = std::move(
            std::get<CallMessage>(decodeClientMessage(pending.frame, Arguments::Read, &pending.hold)).params);
      } catch (const EInputBudgetFull&) {
        // What the tree took goes back while it waits.
        pending.hold.setForced(false);
        const size_t partial = pending.hold.bytes() - std::min(pending.hold.bytes(), frameBytes);
        treeMemoryGone(partial);
        pending.hold.shrink(partial);
        return false;
      }
      pending.hold.setForced(false);
      return true;
    };
    CallOutcome refused;
    try {
      pending.tree = core_.inputBudget.inTurn(attempt, wait, [this] { return closed_.load(); });
      if (pending.tree) {
        pending.frame = std::string();
        pending.hold.shrink(frameBytes);
        return std::nullopt;
      }
      overBudget = true;
      refused.error = inputBudgetRefusal(core_.inputBudget.limit());
      refused.errorClass = "EProtocolError";
    } catch (const EProtocolError& e) {
      refused.error = e.what();
      refused.errorClass = std::string(e.className());
    }
    return refused;
  }

  CallOutcome execute(PendingCall& pending, const CallTarget& target, CallbackChannel* channel) {
    CallMessage& call = pending.call;
    bool overBudget = false;
    if (auto refused = readArguments(pending, core_.options.treeWait, overBudget)) return std::move(*refused);
    std::vector<Argument> args = takeArguments(call);
    return core_.execute(*session_, target, call.className, call.methodName, args, channel);
  }

  // On the strand, as the session's running job. It has no callback, so no
  // channel: a callback would wait for an answer this strand has to read.
  // A tree the budget cannot take now does not wait here: false, and the
  // call, unrun, goes to the session's queue to wait for its turn on the
  // pool.
  bool runInline(PendingCall& pending, const CallTarget& target) {
    const CallMessage& call = pending.call;
    bool overBudget = false;
    std::optional<CallOutcome> refused = readArguments(pending, std::chrono::milliseconds(0), overBudget);
    if (overBudget) {
      pending.call.params.clear();
      return false;
    }
    CallOutcome outcome;
    if (refused) {
      outcome = std::move(*refused);
    } else {
      std::vector<Argument> args = takeArguments(pending.call);
      outcome = core_.execute(*session_, target, call.className, call.methodName, args, nullptr);
    }
    treeGone(pending);
    std::string frame = answerFrame(call, std::move(outcome));
    // The answer of the call before, run on the pool, may still be on its
    // way to this strand: this one goes after it.
    if (framesInFlight_.load() == 0) {
      queueWrite(std::move(frame));
    } else {
      postFrame(std::move(frame));
    }
    return true;
  }

  // Pool thread, one call of the session at a time.
  void runCall(PendingCall& pending, const CallTarget& target) {
    if (closed_) return;  // calls still queued when the connection went are dropped
    {
      std::lock_guard lock(callbackMutex_);
      currentCallId_ = pending.call.id;
    }
    CallOutcome outcome = execute(pending, target, this);
    treeGone(pending);
    postFrame(answerFrame(pending.call, std::move(outcome)));
  }

  // The call has ended and its tree is freed: its pages go back to the
  // system, then its bytes to the budget, and only then does the tree line
  // hear that a tree ended. Woken first, the next tree in line would find
  // the bytes still taken, build part of itself in vain and wait for
  // another tree's end; given back before the pages, the bytes would let
  // other trees in while the freed one is still resident.
  static void treeGone(PendingCall& pending) {
    treeMemoryGone(pending.hold.bytes());
    pending.hold.release();
    pending.tree.reset();
  }

  static std::vector<Argument> takeArguments(CallMessage& call) {
    std::vector<Argument> args;
    args.reserve(call.params.size());
    for (zyn::JsonValue& p : call.params) args.push_back(Argument{std::move(p), false});
    return args;
  }

  // The call's result, or its error when it failed or its result would pass
  // the maximum frame size, which the peer would refuse. Error messages are
  // bounded (kMaxErrorMessageBytes) and always go.
  std::string answerFrame(const CallMessage& call, CallOutcome outcome) const {
    if (outcome.ok) {
      // A streamed result is written here, on the thread that ran the call.
      std::optional<std::string> text =
          core_.writeAnswer(outcome, call.className, call.methodName, [&](size_t limit) {
            return encodeMessage(ServerMessage{ResultMessage{call.id, std::move(outcome.result)}}, limit);
          });
      if (text) {
        // The header goes in front of the text in its own buffer, which
        // has room as a rule: an answer of 57 MiB is not held twice.
        text->insert(0, encodeFrameHeader(text->size()));
        return std::move(*text);
      }
    }
    return encodeFrame(encodeMessage(
        ServerMessage{ErrorMessage{call.id, std::move(outcome.error), std::move(outcome.errorClass)}}));
  }

  // From any thread.
  void postFrame(std::string frame) {
    ++framesInFlight_;
    asio::post(socket_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      --self->framesInFlight_;
      self->queueWrite(std::move(frame));
    });
  }

  void protocolError(const std::string& why) {
    sendAndClose(ErrorMessage{std::nullopt, why, "EProtocolError"});
  }

  // Sends a last error and closes once it is written; nothing more is read.
  void sendAndClose(ErrorMessage error) {
    if (closing_ || phase_ == Phase::Closed) return;
    queueWrite(encodeFrame(encodeMessage(ServerMessage{std::move(error)})));
    closing_ = true;
    closed_ = true;
    wakeCallbackWaiter();
  }

  void queueWrite(std::string bytes) {
    if (phase_ == Phase::Closed) return;
    unwritten_ += bytes.size();
    writeQueue_.push_back(std::move(bytes));
    if (!writing_) writeNext();
  }

  // The front frame goes out a piece at a time, each as much as the socket
  // takes; a frame counts in unwritten_ whole until its last byte went. A
  // client that takes nothing for writeProgressTimeout is closed.
  void writeNext() {
    writing_ = true;
    writeBound_.pieceStarted(std::chrono::steady_clock::now());
    if (!writeWatched_) watchWrite(writeBound_.pieceStart() + core_.options.writeProgressTimeout);
    const std::string& front = writeQueue_.front();
    const size_t piece = std::min(kWritePiece, front.size() - writeOffset_);
    socket_.async_write_some(
        asio::buffer(front.data() + writeOffset_, piece),
        [self = shared_from_this()](const boost::system::error_code& ec, size_t n) { self->written(ec, n); });
  }

  // On the strand. The write bound's clock is armed once and outlives the
  // pieces: setting and cancelling a timer at every write takes the I/O
  // service's timer lock, shared by every network thread, and posts a
  // cancelled handler each time. When it
  // rings it looks at the piece on its way, and is set again for that
  // piece's own bound; with nothing on its way it rests until the next
  // write.
  void watchWrite(std::chrono::steady_clock::time_point due) {
    writeWatched_ = true;
    writeBound_.watched(socket_.native_handle());
    writeTimer_.expires_at(due);
    writeTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->writeWatched_ = false;
      if (ec || !self->writing_ || self->phase_ == Phase::Closed) return;
      const auto next =
          self->writeBound_.rang(self->socket_.native_handle(), std::chrono::steady_clock::now(),
                                 self->core_.options.writeProgressTimeout);
      if (!next) {
        self->shutdownNow();
        return;
      }
      self->watchWrite(*next);
    });
  }

  void written(const boost::system::error_code& ec, size_t n) {
    writing_ = false;
    if (ec || phase_ == Phase::Closed) {
      shutdownNow();
      return;
    }
    writeOffset_ += n;
    if (writeOffset_ < writeQueue_.front().size()) {
      writeNext();
      return;
    }
    writeOffset_ = 0;
    unwritten_ -= writeQueue_.front().size();
    writeQueue_.pop_front();
    if (!writeQueue_.empty()) {
      writeNext();
    } else if (closing_ && !(draining_ && answerOnItsWay())) {
      shutdownNow(true);
      return;
    }
    handOnCalls();
  }

  // On the strand.
  void startDraining() {
    if (phase_ == Phase::Closed) return;
    dropHeldCalls();  // only the call handed on still answers
    if (phase_ != Phase::Open || !answerOnItsWay()) {
      shutdownNow();
      return;
    }
    draining_ = true;
    closing_ = true;       // nothing more is read
    wakeCallbackWaiter();  // queued calls are dropped; a callback fails
    core_.endSession(session_);
  }

  // A call of the session runs or waits, or its answer is not written yet.
  bool answerOnItsWay() const {
    return queuedCalls_.load() > 0 || framesInFlight_.load() > 0 || writing_ || !writeQueue_.empty();
  }

  void wakeCallbackWaiter() {
    std::lock_guard lock(callbackMutex_);
    closed_ = true;
    callbackAnswered_.notify_all();
  }

  // Closes the connection and ends its session. `afterLastMessage`: what
  // was written last (a refusal, an error, the answer at the stop) must
  // reach the client, so the socket lingers (closeAfterLastMessage).
  void shutdownNow(bool afterLastMessage = false);

  RpcServer::Core& core_;
  TcpTransport& transport_;
  tcp::socket socket_;
  const int32_t channelId_;
  std::string peerAddress_;
  asio::steady_timer handshake_;
  asio::steady_timer writeTimer_;
  asio::steady_timer frameIdle_;  // the frame in progress gets no byte
  asio::steady_timer hangUp_;     // watchHangUp

  // Set by start(), before anything of the connection runs; read anywhere.
  uint64_t ticket_ = 0;

  // Strand state.
  FrameDecoder decoder_;
  std::array<char, kReadChunk> readBuffer_;
  std::deque<std::string> writeQueue_;
  size_t writeOffset_ = 0;  // of writeQueue_.front(), already written
  size_t unwritten_ = 0;    // the bytes of writeQueue_
  bool writing_ = false;
  WriteBound writeBound_;      // the piece on its way
  bool writeWatched_ = false;  // writeTimer_ is set (watchWrite)
  // The session's calls not handed on yet, in order, and whether one was
  // handed on and has not answered yet (handOnCalls).
  std::deque<HeldCall> heldCalls_;
  bool callHandedOn_ = false;
  bool closing_ = false;
  bool preambleAnswered_ = false;
  bool draining_ = false;  // the stop lets the running call answer first
  std::function<void()> whenClosed_;
  Phase phase_ = Phase::AwaitConnect;
  SessionPtr session_;
  uint64_t openId_ = 0;
  std::vector<std::string> framesBeforeSession_;
  size_t heldBeforeSession_ = 0;  // the memory of framesBeforeSession_
  size_t connectKept_ = 0;        // the memory of the "connect" its check holds
  bool readPaused_ = false;       // no read pending: the bound was reached
  bool refused_ = false;          // the log-on was refused
  bool budgetPaused_ = false;     // no read pending: the input budget is full
  uint64_t budgetTicket_ = 0;     // its place among the readers waiting for room
  bool roomGranted_ = false;      // woken from that line: the next read goes
  InputPace pace_;                // of the frame in progress, while others wait for room

  // Holds of the frames whose header was read and that are not handled
  // yet, in order: the last one may still be being read.
  std::deque<ByteHold> frameHolds_;

  std::atomic<size_t> queuedCalls_{0};
  // The frames' bytes of the calls waiting in the session's queue.
  std::atomic<size_t> queuedBytes_{0};
  // Frames posted to the strand and not yet in writeQueue_; read on the strand.
  std::atomic<size_t> framesInFlight_{0};

  // Shared between the strand and the pool thread of the running call.
  std::mutex callbackMutex_;
  std::condition_variable callbackAnswered_;
  std::optional<Waiting> waiting_;
  uint64_t currentCallId_ = 0;
  std::atomic<bool> closed_{false};
  // A call of the session waits on a callback's answer.
  std::atomic<bool> awaitingCallback_{false};
};

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(RpcServer::Core& core)
      : core_(core), acceptor_(asio::make_strand(core.io)), retry_(acceptor_.get_executor()) {}

  void listen() override {
    openAcceptor(acceptor_, core_.options.tcpAddress, core_.options.tcpPort);
    port_ = acceptor_.local_endpoint().port();
    accept();
  }

  uint16_t port() const override { return port_; }

  void shutdown() override {
    closeAcceptor(acceptor_, [this] { retry_.cancel(); });
    // Each connection queues its session's end before the pool drains.
    closeConnections(mutex_, stopping_, connections_,
                     [](TcpConnection& c, std::function<void()> done) { c.drain(std::move(done)); });
  }

  void closeRemaining() override {
    closeConnections(mutex_, stopping_, connections_, [](TcpConnection& c, std::function<void()> closed) {
      c.closeAfterAnswer(std::move(closed));
    });
  }

  void forget(int32_t channelId) {
    std::lock_guard lock(mutex_);
    connections_.erase(channelId);
  }

 private:
  void accept() {
    acceptConnections(
        acceptor_, retry_, core_.io, "TCP", [this](std::string_view m) { core_.log(m); },
        [this](tcp::socket socket) {
          auto connection =
              std::make_shared<TcpConnection>(core_, *this, std::move(socket), core_.nextChannelId());
          bool accepted = false;
          {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
              connections_.emplace(connection->channelId(), connection);
              accepted = true;
            }
          }
          if (accepted) connection->start();
        });
  }

  RpcServer::Core& core_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::map<int32_t, std::weak_ptr<TcpConnection>> connections_;
};

void TcpConnection::shutdownNow(bool afterLastMessage) {
  if (phase_ == Phase::Closed) return;
  const bool hadSession = phase_ == Phase::Open;
  const bool opening = phase_ == Phase::Opening;
  phase_ = Phase::Closed;
  handshake_.cancel();
  writeTimer_.cancel();
  hangUp_.cancel();
  wakeCallbackWaiter();
  dropHeldCalls();
  if (afterLastMessage) {
    // A read still pending would move with the socket and keep this
    // connection, its read buffer and what it held alive for the whole
    // linger, reading beside the linger's own drain.
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    closeAfterLastMessage(std::move(socket_), core_.lingeringCloses);
  } else {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
  framesBeforeSession_.clear();
  heldBeforeSession_ = 0;
  frameHolds_.clear();
  frameIdle_.cancel();
  core_.inputBudget.cancelWait(std::exchange(budgetTicket_, 0));
  core_.inputBudget.giveOverdraft(overdraftOwner());
  connectKept_ = 0;
  // A check still waiting for its turn goes with its connection.
  if (opening) core_.abandonOpen(peerAddress_, openId_);
  if (hadSession) core_.endSession(session_);
  core_.unsessioned.remove(ticket_);
  transport_.forget(channelId_);
  if (whenClosed_) std::exchange(whenClosed_, nullptr)();
}

}  // namespace

std::unique_ptr<Transport> makeTcpTransport(RpcServer::Core& core) {
  return std::make_unique<TcpTransport>(core);
}

}  // namespace zyn::rpc
