// The HTTP transport in the DataSnap REST style (docs/protocol.md,
// section 4): GET and POST on /datasnap/rest/{Class}/{Method}/..., sessions
// by "Pragma: dssession=", credentials in "Authorization: Basic".

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <unordered_map>

#include "common/core/byte_budget.h"
#include "common/core/scope_exit.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "rpc/input_pace.h"
#include "rpc/listener.h"
#include "rpc/server_core.h"
#include "rpc/socket_progress.h"

namespace zyn::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using zyn::ByteHold;

namespace {

constexpr std::string_view kRestPrefix = "/datasnap/rest/";
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr auto kIdleConnection = std::chrono::seconds(60);
// What one read of a body may add past a full budget.
constexpr size_t kBodyPiece = 64 * 1024;
constexpr std::string_view kPropertiesHeader = "ZYN-Properties";
// The most one write hands the socket: each piece the client takes is
// progress, within ServerOptions::writeProgressTimeout.
constexpr size_t kWritePiece = 64 * 1024;

using Request = http::request<http::string_body>;

// The body of a request answered before its session was known: its bytes
// are read past and never kept, so that the connection can serve its next
// request.
struct DroppedBody {
  struct value_type {};

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

std::string_view header(const Request& req, http::field field) {
  const auto value = req[field];
  return std::string_view(value.data(), value.size());
}

std::string_view header(const Request& req, std::string_view name) {
  const auto value = req[beast::string_view(name.data(), name.size())];
  return std::string_view(value.data(), value.size());
}
using Response = http::response<http::string_body>;

// A call's answer counted against its session's unwritten answers
// (AnswerTurns) until it is written, or dropped with its connection.
struct UnwrittenAnswer {
  std::weak_ptr<SessionState> session;
  size_t bytes = 0;

  UnwrittenAnswer(const SessionPtr& s, size_t n) : session(s), bytes(n) { s->answerTurns.count(n); }
  UnwrittenAnswer(const UnwrittenAnswer&) = delete;
  UnwrittenAnswer& operator=(const UnwrittenAnswer&) = delete;
  ~UnwrittenAnswer() {
    if (auto s = session.lock()) s->answerTurns.written(bytes);
  }
};

// An answer before it becomes a response: status, JSON body and whether it
// asks for credentials.
struct Answer {
  http::status status = http::status::ok;
  std::string body;
  bool askCredentials = false;
  std::string sessionToken;
  std::chrono::milliseconds sessionExpires{0};        // the session's idle time, for "dssessionexpires"
  std::chrono::steady_clock::time_point notBefore{};  // a refused log-on waits its delay
  std::shared_ptr<UnwrittenAnswer> unwritten;         // a call's answer, until written
};

std::string errorBody(std::string_view message, std::string_view className) {
  zyn::JsonValue body = zyn::JsonValue::object();
  body.add("error", zyn::JsonValue::string(std::string(message)));
  body.add("class", zyn::JsonValue::string(std::string(className)));
  return toJsonText(body);
}

Answer errorAnswer(http::status status, std::string_view message, std::string_view className) {
  Answer a;
  a.status = status;
  a.body = errorBody(message, className);
  return a;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding to UTF-8 text; `plusIsBlank` for the form encoding.
std::string percentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
      if (lo < 0) throw EProtocolError("Escape de URL inválido.");
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += plusIsBlank && c == '+' ? ' ' : c;
    }
  }
  if (!isValidUtf8(out)) throw EProtocolError("Texto de URL que não é UTF-8.");
  return out;
}

Properties parseProperties(std::string_view header) {
  Properties props;
  for (const std::string& pair : splitAll(header, '&')) {
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name = percentDecode(std::string_view(pair).substr(0, eq), true);
    std::string value =
        eq == std::string::npos ? std::string() : percentDecode(std::string_view(pair).substr(eq + 1), true);
    props.emplace_back(std::move(name), std::move(value));
  }
  return props;
}

// The token of "dssession=<token>" among the header's directives.
std::string sessionToken(std::string_view pragma) {
  for (const std::string& directive : splitAll(pragma, ',')) {
    const std::string_view d = trim(directive);
    constexpr std::string_view key = "dssession=";
    if (d.size() > key.size() && startsWithIgnoreCase(d, key)) return std::string(d.substr(key.size()));
  }
  return {};
}

struct Credentials {
  bool present = false;
  std::string user;
  std::string key;
};

Credentials basicCredentials(std::string_view header) {
  Credentials c;
  header = trim(header);
  if (!startsWithIgnoreCase(header, "Basic ")) return c;
  std::string decoded;
  try {
    decoded = base64Decode(trim(header.substr(6)));
  } catch (const zyn::Exception&) {
    return c;
  }
  const size_t colon = decoded.find(':');
  if (colon == std::string::npos) return c;
  c.present = true;
  c.user = decoded.substr(0, colon);
  c.key = decoded.substr(colon + 1);
  return c;
}

// What a request's body holds from when it is read until its call runs:
// one of its session's body turns (BodyTurns), given back once the body
// has become the call's tree, and its bytes of the server's memory for
// client input, which then hold that tree until the call ends.
struct HeldBody {
  ByteHold bytes;
  size_t bodyBytes = 0;              // of `bytes`, the body's own
  std::weak_ptr<SessionState> turn;  // the session whose turn it holds, until given back

  HeldBody() = default;
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;
  ~HeldBody() { giveTurn(); }

  void giveTurn() {
    if (auto session = std::exchange(turn, {}).lock()) session->bodyTurns.give();
  }
};

// A request's call. Its body is read only once its session is known (a
// token named it or its credentials opened it): before that, a body costs
// nothing, whatever it holds.
struct ParsedCall {
  std::string className;
  std::string methodName;
  std::vector<Argument> args;  // the path's
  bool post = false;
  std::string body;
  std::shared_ptr<HeldBody> held;  // none for a request without a body
};

// The path's part of a call; raises EProtocolError (400) or EMethodNotFound
// (404). A POST's body comes later (readBody).
ParsedCall parseCall(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  target = target.substr(0, target.find('?'));
  if (!target.starts_with(kRestPrefix)) throw EMethodNotFound("Caminho não encontrado.");
  std::vector<std::string> segments = splitAll(target.substr(kRestPrefix.size()), '/');
  if (segments.size() > 2 && segments.back().empty()) segments.pop_back();  // a trailing "/"
  if (segments.size() < 2 || segments[0].empty() || segments[1].empty())
    throw EMethodNotFound("Caminho não encontrado.");
  ParsedCall call;
  call.className = percentDecode(segments[0], false);
  call.methodName = percentDecode(segments[1], false);
  for (size_t i = 2; i < segments.size(); ++i)
    call.args.push_back(Argument{zyn::JsonValue::string(percentDecode(segments[i], false)), true});
  call.post = req.method() == http::verb::post;
  return call;
}

// The call's arguments: the path's, then the body's, whose tree takes its
// bytes into the body's hold; raises EProtocolError for a body that is not
// JSON, EInputBudgetFull past the server's memory for client input.
std::vector<Argument> callArguments(const ParsedCall& call) {
  std::vector<Argument> args = call.args;
  if (call.post)
    for (zyn::JsonValue& v : decodeHttpArguments(call.body, call.held ? &call.held->bytes : nullptr))
      args.push_back(Argument{std::move(v), false});
  return args;
}

http::status statusFor(std::string_view className) {
  if (className == "EMethodNotFound") return http::status::not_found;
  if (className == "EInvalidParameters" || className == "EProtocolError") return http::status::bad_request;
  return http::status::internal_server_error;
}

class HttpSessions {
 public:
  struct Entry {
    SessionPtr session;
    std::chrono::steady_clock::time_point lastUsed;
    int busy = 0;
    // The token came back in a later request. Until then the session is
    // most likely a client's one-off request (curl without the Pragma
    // header), and it must not hold its database attachment for long.
    bool reused = false;
  };

  // Marked busy until `release`. False once every session was taken at the
  // stop: the caller ends the session itself.
  bool add(const std::string& token, SessionPtr session) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    entries_[token] = Entry{std::move(session), std::chrono::steady_clock::now(), 1};
    return true;
  }

  // The session, marked busy until `release` and as reused.
  SessionPtr acquire(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return nullptr;
    ++it->second.busy;
    it->second.reused = true;
    return it->second.session;
  }

  void release(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return;
    --it->second.busy;
    it->second.lastUsed = std::chrono::steady_clock::now();
  }

  // Sessions idle for `idle`, or for `unreusedIdle` when their token never
  // came back.
  std::vector<SessionPtr> expire(std::chrono::milliseconds idle, std::chrono::milliseconds unreusedIdle) {
    std::vector<SessionPtr> gone;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.busy == 0 && now - it->second.lastUsed >= (it->second.reused ? idle : unreusedIdle)) {
        gone.push_back(std::move(it->second.session));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return gone;
  }

  std::vector<SessionPtr> takeAll() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<SessionPtr> all;
    for (auto& [token, entry] : entries_) all.push_back(std::move(entry.session));
    entries_.clear();
    return all;
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<std::string, Entry> entries_;
};

class HttpTransport;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(RpcServer::Core& core, HttpTransport& transport, tcp::socket socket, uint64_t id)
      : core_(core),
        transport_(transport),
        stream_(std::move(socket)),
        id_(id),
        delay_(stream_.get_executor()),
        bodyIdle_(stream_.get_executor()),
        writeTimer_(stream_.get_executor()),
        pace_(core.options.frameIdleTimeout, core.options.frameMinRate) {}

  uint64_t id() const { return id_; }

  // On the accepting strand, in the order the connections came: it counts
  // among the connections without a session. The rest of its start runs on
  // its own strand, where a close from another thread (it was pushed out
  // over an address's cap) runs before or after it, never during it.
  void start() {
    boost::system::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peerAddress_ = peer.address().to_string();
    std::vector<UnsessionedConnections::Closer> pushedOut;
    const uint64_t ticket = core_.unsessioned.add(
        peerAddress_,
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->close([] {});
        },
        pushedOut);
    for (auto& closeIt : pushedOut) closeIt();
    asio::post(stream_.get_executor(), [self = shared_from_this(), ticket] { self->begin(ticket); });
  }

  // On the connection's strand, before anything else of it. A close that
  // came first (pushed out, or the stop) has ended it.
  void begin(uint64_t ticket) {
    ticket_ = ticket;
    if (closed_) {
      core_.unsessioned.remove(ticket_);
      return;
    }
    readRequest();
  }

  void close(std::function<void()> closed) {
    gone_ = true;
    asio::post(stream_.get_executor(), [self = shared_from_this(), closed = std::move(closed)] {
      self->shutdownNow();
      closed();
    });
  }

  // The stop's first step: a connection waiting for a request closes now;
  // one whose request is being answered reads nothing more and closes once
  // the answer is written. `done` runs on the strand at once.
  void drain(std::function<void()> done) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
      if (self->busy_) {
        self->draining_ = true;
        self->keepAlive_ = false;
      } else {
        self->shutdownNow();
      }
      done();
    });
  }

  // The stop's last step: closes the connection, after an answer being
  // written. `closed` runs once it is down.
  void closeAfterAnswer(std::function<void()> closed) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), closed = std::move(closed)]() mutable {
      if (!self->closed_ && self->draining_ && self->writing_) {
        self->whenClosed_ = std::move(closed);
        return;
      }
      self->shutdownNow();
      closed();
    });
  }

  // A request on the connection named a live session or carried accepted
  // credentials: it no longer counts as a connection without a session.
  // Any thread.
  void hasSession() { core_.unsessioned.remove(ticket_); }
  bool gone() const { return gone_.load(); }

  // From any thread: the answer is written on the strand.
  void respond(Answer answer) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), answer = std::move(answer)]() mutable {
      if (answer.notBefore <= std::chrono::steady_clock::now()) {
        self->write(std::move(answer));
        return;
      }
      // A refused log-on waits its delay here, on no thread; closing the
      // connection cancels it.
      self->delay_.expires_at(answer.notBefore);
      self->delay_.async_wait(
          [self, answer = std::move(answer)](const boost::system::error_code& ec) mutable {
            if (!ec) self->write(std::move(answer));
          });
    });
  }

 private:
  // The headers only: the body waits until the request's session is known.
  void readRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(core_.options.maxFrameSize);
    stream_.expires_after(kIdleConnection);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const beast::error_code& ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(const beast::error_code& ec) {
    if (closed_) return;
    // A Content-Length past the limit is refused here, before any of the
    // body is read.
    if (ec == http::error::body_limit) {
      answerTooLarge();
      return;
    }
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      keepAlive_ = false;
      write(errorAnswer(http::status::bad_request, "Requisição HTTP malformada.", "EProtocolError"));
      return;
    }
    if (ec) {
      shutdownNow();
      return;
    }
    busy_ = true;
    keepAlive_ = request().keep_alive();
    version_ = request().version();
    expectsContinue_ = !parser_->is_done() && beast::iequals(request()[http::field::expect], "100-continue");
    stream_.expires_never();  // a method may take its time; the answer comes when it ends
    handleRequest();
  }

  const Request& request() const { return parser_->get(); }

  // A body past the message limit: answered, and the connection closes, as
  // the rest of the body is not read.
  void answerTooLarge() {
    keepAlive_ = false;
    write(errorAnswer(http::status::payload_too_large, "Corpo da requisição maior que o permitido.",
                      "EProtocolError"));
  }

  // Strand, once the request's session is known (`token` names it, marked
  // busy): its body is read, after "100 Continue" when the client waits for
  // one, and `then` runs with it and what it holds. A body waits unread for
  // a turn of its session's bodies, then is read a piece at a time, holding
  // from the server's memory for client input what has arrived (never what
  // Content-Length announces); with that memory full the connection reads
  // no more until bytes are given back, as a TCP frame does. A body that
  // fails releases the session.
  using BodyRead = std::function<void(std::string body, std::shared_ptr<HeldBody> held)>;
  void readBody(const SessionPtr& session, std::string token, BodyRead then);
  void readBodyInTurn(const SessionPtr& session, std::string token, BodyRead then);
  void readBodyPiece(std::string token, std::shared_ptr<HeldBody> held, BodyRead then);
  // A piece of the body was read: what arrived is counted and its pace
  // kept. False when it came too slowly and the connection closed.
  bool bodyPieceCounted(HeldBody& held, const std::string& token);
  // Strand, while a piece of a body is being read: a body that gets no byte
  // for frameIdleTimeout closes the connection, unless bytes of it wait
  // unread (a loaded server did not read them). Its own timer, not the
  // stream's, whose expiry would close the socket whatever waits in it.
  void watchBodyIdle();
  void stopBodyIdle() {
    bodyIdleArmed_ = false;
    bodyIdle_.cancel();
  }
  // Bytes of the client wait, read from the socket and not parsed yet, or
  // in the socket.
  bool unreadWaiting() {
    boost::system::error_code ec;
    return buffer_.size() > 0 || (stream_.socket().available(ec) > 0 && !ec);
  }
  uintptr_t overdraftOwner() const { return reinterpret_cast<uintptr_t>(this); }

  void bodyFailed(const beast::error_code& ec) {
    if (closed_) return;
    if (ec == http::error::body_limit) {
      answerTooLarge();
      return;
    }
    shutdownNow();
  }

  // After an answer: the body of a request answered before it was read is
  // read past, within the idle bound, and the next request follows. A
  // client that waits for "100 Continue" may never send it: that
  // connection closes (write() told it so).
  void nextRequest() {
    if (parser_->is_done()) {
      readRequest();
      return;
    }
    dropped_.emplace(std::move(*parser_));
    parser_.reset();
    stream_.expires_after(kIdleConnection);
    http::async_read(stream_, buffer_, *dropped_,
                     [self = shared_from_this()](const beast::error_code& ec, size_t) {
                       self->dropped_.reset();
                       if (ec) {
                         self->shutdownNow();
                         return;
                       }
                       self->readRequest();
                     });
  }

  // Strand. What needs no session is answered here; a call goes to its
  // session, opened first when the request carries no token.
  void handleRequest();
  void openAndCall(ParsedCall call);
  // The call waits, unrun, for its session's turn (AnswerTurns): the
  // session's call before has answered and its answers not yet written,
  // on any connection, are within their bound. Then handOn runs it.
  void runOnSession(const SessionPtr& session, const std::string& token, bool reused, ParsedCall call,
                    bool onStrand);
  // Runs the call here, as the session's running job, when the session is
  // idle and this thread may run it: on the strand only a call that cannot
  // block, on a pool thread (a session just opened) any call. Otherwise the
  // call goes to the session's queue.
  void handOn(const SessionPtr& session, const std::string& token, bool reused, ParsedCall call,
              bool onStrand);
  // Any thread, as the session's running job. The body goes once it is the
  // call's tree, and the tree once the call ends; the answer is counted
  // against the session and the session's turn goes on. The tree is built
  // in its turn for the server's memory for client input
  // (ByteBudget::inTurn); unless `mayWait`, a tree that does not fit now
  // answers nothing (nullopt), having given back what it took and keeping
  // the session's turn, and the call is to wait on the pool.
  std::optional<Answer> answerCall(const SessionPtr& session, const std::string& token, bool reused,
                                   ParsedCall& call, const CallTarget& target, bool mayWait);

  void write(Answer answer) {
    if (closed_) return;
    auto res = std::make_shared<Response>(answer.status, version_);
    res->set(http::field::server, "ServidorZYN");
    res->set(http::field::content_type, "application/json; charset=utf-8");
    if (!answer.sessionToken.empty()) {
      res->set(http::field::pragma, "dssession=" + answer.sessionToken +
                                        ",dssessionexpires=" + std::to_string(answer.sessionExpires.count()));
    }
    if (answer.askCredentials) res->set(http::field::www_authenticate, "Basic realm=\"ServidorZYN\"");
    if (answer.status == http::status::method_not_allowed) res->set(http::field::allow, "GET, POST");
    if (expectsContinue_) keepAlive_ = false;  // answered before its body, which may never come
    res->keep_alive(keepAlive_);
    res->body() = std::move(answer.body);
    res->prepare_payload();
    auto out = std::make_shared<Outgoing>(std::move(res), std::move(answer.unwritten));
    out->serializer.limit(kWritePiece);
    writing_ = true;
    writePiece(std::move(out));
  }

  // A response and its writer; a call's answer stays counted against its
  // session until the last piece went.
  struct Outgoing {
    Outgoing(std::shared_ptr<Response> r, std::shared_ptr<UnwrittenAnswer> u)
        : res(std::move(r)), serializer(*res), unwritten(std::move(u)) {}
    std::shared_ptr<Response> res;
    http::response_serializer<http::string_body> serializer;
    std::shared_ptr<UnwrittenAnswer> unwritten;
  };

  // The answer goes out a piece at a time: each piece has the write bound
  // of its own, so a client that reads slowly but steadily gets the whole
  // answer and one that reads nothing is closed.
  void writePiece(std::shared_ptr<Outgoing> out) {
    stream_.expires_never();
    writeBound_.pieceStarted(std::chrono::steady_clock::now());
    if (!writeWatched_) watchWritePiece(writeBound_.pieceStart() + core_.options.writeProgressTimeout);
    Outgoing& o = *out;
    http::async_write_some(
        stream_, o.serializer,
        [self = shared_from_this(), out = std::move(out)](const beast::error_code& ec, size_t) mutable {
          if (!ec && !self->closed_ && !out->serializer.is_done()) {
            self->writePiece(std::move(out));
            return;
          }
          out.reset();  // written: the session's next call may go
          self->writing_ = false;
          self->busy_ = false;
          if (ec || !self->keepAlive_) {
            self->shutdownNow(!ec);
            return;
          }
          self->nextRequest();
        });
  }

  // On the strand: closes a connection whose piece on its way the client
  // took nothing of within the write bound (WriteBound). One timer, set
  // when a piece starts and none is set, and set again only when it rings,
  // as over TCP: not one set and cancelled for every piece.
  void watchWritePiece(std::chrono::steady_clock::time_point due) {
    writeWatched_ = true;
    writeBound_.watched(stream_.socket().native_handle());
    writeTimer_.expires_at(due);
    writeTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->writeWatched_ = false;
      if (ec || self->closed_ || !self->writing_) return;
      const auto next =
          self->writeBound_.rang(self->stream_.socket().native_handle(), std::chrono::steady_clock::now(),
                                 self->core_.options.writeProgressTimeout);
      if (!next) {
        self->shutdownNow();
        return;
      }
      self->watchWritePiece(*next);
    });
  }

  // Closes the connection. `afterLastMessage`: the answer just written
  // must reach the client, so the socket lingers (closeAfterLastMessage).
  void shutdownNow(bool afterLastMessage = false);

  RpcServer::Core& core_;
  HttpTransport& transport_;
  beast::tcp_stream stream_;
  const uint64_t id_;
  asio::steady_timer delay_;
  asio::steady_timer bodyIdle_;  // the body in progress gets no byte (watchBodyIdle)
  bool bodyIdleArmed_ = false;
  asio::steady_timer writeTimer_;  // the answer's piece on its way is not taken (watchWritePiece)
  WriteBound writeBound_;
  bool writeWatched_ = false;  // writeTimer_ is set
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_parser<DroppedBody>> dropped_;
  std::string peerAddress_;
  uint64_t ticket_ = 0;  // set by begin(), before anything else of the connection runs on its strand
  bool keepAlive_ = true;
  bool expectsContinue_ = false;  // until "100 Continue" went out
  unsigned version_ = 11;
  bool closed_ = false;
  bool busy_ = false;      // a request is being answered
  bool writing_ = false;   // an answer is being written
  bool draining_ = false;  // the stop lets the answer go out first
  std::function<void()> whenClosed_;
  // Strand: the body read that waits for a turn of its session's bodies.
  std::function<void()> waitingForTurn_;
  // Strand: the call that waits for its session's turn (runOnSession).
  std::function<void()> waitingForAnswers_;
  // Strand: the body's place among the readers waiting for room in the
  // server's memory for client input, and its request's session token.
  uint64_t budgetTicket_ = 0;
  std::string budgetWaitToken_;
  bool roomGranted_ = false;  // woken from that line: the next piece is read
  InputPace pace_;            // of the body in progress, while others wait for room
  // Read from any thread: a key check of this connection still waiting for
  // its turn is skipped once the connection has gone.
  std::atomic<bool> gone_{false};
};

class HttpTransport final : public Transport {
 public:
  explicit HttpTransport(RpcServer::Core& core)
      : core_(core),
        acceptor_(asio::make_strand(core.io)),
        retry_(acceptor_.get_executor()),
        sweep_(acceptor_.get_executor()) {}

  void listen() override {
    openAcceptor(acceptor_, core_.options.httpAddress, core_.options.httpPort);
    port_ = acceptor_.local_endpoint().port();
    accept();
    scheduleSweep();
  }

  uint16_t port() const override { return port_; }

  void shutdown() override {
    closeAcceptor(acceptor_, [this] {
      retry_.cancel();
      sweep_.cancel();
    });
    closeConnections(mutex_, stopping_, connections_,
                     [](HttpConnection& c, std::function<void()> done) { c.drain(std::move(done)); });
    for (const SessionPtr& s : sessions.takeAll()) core_.endSession(s);
  }

  void closeRemaining() override {
    closeConnections(mutex_, stopping_, connections_, [](HttpConnection& c, std::function<void()> closed) {
      c.closeAfterAnswer(std::move(closed));
    });
  }

  void forget(uint64_t id) {
    std::lock_guard lock(mutex_);
    connections_.erase(id);
  }

  HttpSessions sessions;

 private:
  void accept() {
    acceptConnections(
        acceptor_, retry_, core_.io, "HTTP", [this](std::string_view m) { core_.log(m); },
        [this](tcp::socket socket) {
          boost::system::error_code ignored;
          socket.set_option(tcp::no_delay(true), ignored);
          std::shared_ptr<HttpConnection> connection;
          {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
              connection = std::make_shared<HttpConnection>(core_, *this, std::move(socket), ++lastId_);
              connections_.emplace(connection->id(), connection);
            }
          }
          if (connection) connection->start();
        });
  }

  // Idle sessions end as a closed TCP connection does.
  void scheduleSweep() {
    const auto idle = core_.options.httpSessionTimeout;
    const auto unreusedIdle = core_.options.httpUnreusedSessionTimeout;
    const auto interval = std::clamp<std::chrono::milliseconds>(
        std::min(idle, unreusedIdle) / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(5000));
    sweep_.expires_after(interval);
    sweep_.async_wait([this, idle, unreusedIdle](const boost::system::error_code& ec) {
      if (ec || !acceptor_.is_open()) return;
      for (const SessionPtr& s : sessions.expire(idle, unreusedIdle)) core_.endSession(s);
      scheduleSweep();
    });
  }

  RpcServer::Core& core_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  asio::steady_timer sweep_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  uint64_t lastId_ = 0;
  std::map<uint64_t, std::weak_ptr<HttpConnection>> connections_;
};

void HttpConnection::readBody(const SessionPtr& session, std::string token, BodyRead then) {
  if (closed_) {
    transport_.sessions.release(token);
    return;
  }
  if (parser_->is_done()) {
    then(std::move(parser_->get().body()), nullptr);
    return;
  }
  // The turn is taken here on the strand, or handed over later from the
  // thread that gave one back; this connection then goes on on its strand.
  // One that has gone passes the turn on.
  const bool now = session->bodyTurns.take([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return false;
    asio::post(self->stream_.get_executor(), [self] {
      if (auto go = std::exchange(self->waitingForTurn_, nullptr)) go();
    });
    return true;
  });
  if (!now) {
    waitingForTurn_ = [self = shared_from_this(), session, token = std::move(token), then = std::move(then)] {
      self->readBodyInTurn(session, token, then);
    };
    return;
  }
  readBodyInTurn(session, std::move(token), std::move(then));
}

void HttpConnection::readBodyInTurn(const SessionPtr& session, std::string token, BodyRead then) {
  auto held = std::make_shared<HeldBody>();
  held->turn = session;  // given back when `held` goes, whatever happens next
  if (closed_) {
    transport_.sessions.release(token);
    return;
  }
  // Content-Length was checked against the body limit with the headers;
  // the body holds what has arrived of it (readBodyPiece).
  held->bytes = ByteHold(&core_.inputBudget);
  BodyRead withHeld = [then = std::move(then), held](std::string body, std::shared_ptr<HeldBody>) {
    then(std::move(body), held);
  };
  auto read = [self = shared_from_this(), token, held, then = std::move(withHeld)]() mutable {
    self->readBodyPiece(std::move(token), std::move(held), std::move(then));
  };
  if (!expectsContinue_) {
    read();
    return;
  }
  expectsContinue_ = false;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  stream_.expires_after(kIdleConnection);
  asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this(), token, read = std::move(read)](const beast::error_code& ec,
                                                                               size_t) mutable {
                      if (ec || self->closed_) {
                        self->transport_.sessions.release(token);
                        self->shutdownNow();
                        return;
                      }
                      read();
                    });
}

// Strand. Each piece read is taken with force (it is in memory already);
// before the next one, a full budget makes the connection wait for room,
// unless it holds the overdraft (its body may then complete past the
// limit). A body in progress that gets no byte for frameIdleTimeout closes
// the connection, and so does one that holds bytes of the budget and
// brings less than frameMinRate while others wait for room (InputPace);
// both clocks stop while the connection waits for room.
void HttpConnection::readBodyPiece(std::string token, std::shared_ptr<HeldBody> held, BodyRead then) {
  // A piece woken from the budget's line was counted there, and goes
  // whatever others took since.
  const bool granted = std::exchange(roomGranted_, false);
  if (closed_) {
    transport_.sessions.release(token);
    return;
  }
  if (parser_->is_done()) {
    core_.inputBudget.giveOverdraft(overdraftOwner());
    stopBodyIdle();
    then(std::move(parser_->get().body()), nullptr);
    return;
  }
  if (!granted && core_.inputBudget.full() && !core_.inputBudget.takeOverdraft(overdraftOwner())) {
    stopBodyIdle();
    // With nothing of the connection pending, the budget's line keeps it
    // alive (shutdownNow takes it out).
    auto wake = [self = shared_from_this(), token, held, then] {
      asio::post(self->stream_.get_executor(), [self, token, held, then] {
        self->budgetTicket_ = 0;
        self->roomGranted_ = true;
        self->readBodyPiece(token, held, then);
      });
    };
    budgetTicket_ = core_.inputBudget.waitForRoom(kBodyPiece, overdraftOwner(), true, std::move(wake));
    if (budgetTicket_ != 0) {
      budgetWaitToken_ = token;
      pace_.hold(std::chrono::steady_clock::now());
      return;
    }
    // Room came meanwhile.
  }
  pace_.resume(std::chrono::steady_clock::now());
  stream_.expires_never();  // the body's own clock below (after "100 Continue", the stream's ran)
  watchBodyIdle();
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this(), token = std::move(token), held = std::move(held),
                         then = std::move(then)](const beast::error_code& ec, size_t) mutable {
                          if (ec) {
                            self->stopBodyIdle();
                            self->core_.inputBudget.giveOverdraft(self->overdraftOwner());
                            self->transport_.sessions.release(token);
                            self->bodyFailed(ec);
                            return;
                          }
                          if (!self->bodyPieceCounted(*held, token)) return;
                          self->readBodyPiece(std::move(token), std::move(held), std::move(then));
                        });
}

void HttpConnection::watchBodyIdle() {
  bodyIdleArmed_ = true;
  bodyIdle_.expires_after(core_.options.frameIdleTimeout);
  bodyIdle_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    // Stopped, or set again by a read, since it rang.
    if (ec || self->closed_ || !self->bodyIdleArmed_ ||
        self->bodyIdle_.expiry() > std::chrono::steady_clock::now())
      return;
    if (self->unreadWaiting()) {
      self->watchBodyIdle();
      return;
    }
    // The pending read ends with the socket, and releases the session.
    self->shutdownNow();
  });
}

bool HttpConnection::bodyPieceCounted(HeldBody& held, const std::string& token) {
  const size_t arrived = parser_->get().body().size();
  const size_t brought = arrived - std::min(arrived, held.bodyBytes);
  held.bytes.force(brought);
  held.bodyBytes = std::max(arrived, held.bodyBytes);
  const bool holding = !parser_->is_done() && held.bytes.bytes() > 0;
  if (!pace_.tooSlow(brought, holding, core_.inputBudget.othersWait(), std::chrono::steady_clock::now(),
                     [this] { return unreadWaiting(); }))
    return true;
  const SessionPtr session = held.turn.lock();
  core_.log(pace_.closeLine("HTTP", peerAddress_, session ? session->context->user() : std::string()));
  stopBodyIdle();
  transport_.sessions.release(token);
  shutdownNow();
  return false;
}

// Everything here is decided on the headers: the body is read only once
// the session is known.
void HttpConnection::handleRequest() {
  if (request().method() != http::verb::get && request().method() != http::verb::post) {
    write(errorAnswer(http::status::method_not_allowed, "Método HTTP não permitido.", "EProtocolError"));
    return;
  }
  ParsedCall call;
  try {
    call = parseCall(request());
  } catch (const EMethodNotFound& e) {
    write(errorAnswer(http::status::not_found, e.what(), e.className()));
    return;
  } catch (const zyn::Exception& e) {
    write(errorAnswer(http::status::bad_request, e.what(), e.className()));
    return;
  }
  const std::string token = sessionToken(header(request(), http::field::pragma));
  if (token.empty()) {
    openAndCall(std::move(call));
    return;
  }
  SessionPtr session = transport_.sessions.acquire(token);
  if (!session) {
    write(errorAnswer(http::status::unauthorized, "Sessão HTTP desconhecida ou expirada.", "ESessionError"));
    return;
  }
  hasSession();
  readBody(session, token,
           [self = shared_from_this(), session, token, call = std::move(call)](
               std::string body, std::shared_ptr<HeldBody> held) mutable {
             call.body = std::move(body);
             call.held = std::move(held);
             self->runOnSession(session, token, true, std::move(call), true);
           });
}

// A request without a session token opens one and runs its call there, or
// answers why it could not.
void HttpConnection::openAndCall(ParsedCall call) {
  const Request& headers = this->request();
  const Credentials credentials = basicCredentials(header(headers, http::field::authorization));
  OpenRequest request;
  request.transport = TransportKind::Http;
  request.user = credentials.user;
  request.accessKey = credentials.key;
  try {
    request.properties = parseProperties(header(headers, kPropertiesHeader));
  } catch (const zyn::Exception& e) {
    write(errorAnswer(http::status::bad_request, e.what(), e.className()));
    return;
  }
  request.peerAddress = peerAddress_;
  request.abandoned = [weak = weak_from_this()] {
    auto self = weak.lock();
    return !self || self->gone();
  };
  auto pendingCall = std::make_shared<ParsedCall>(std::move(call));
  // A session is opened on a pool thread; a refusal may come on this
  // strand. The body is read on the strand once the session is open.
  core_.openSession(std::move(request), [self = shared_from_this(), pendingCall](OpenOutcome outcome) {
    if (!outcome.session) {
      Answer a =
          errorAnswer(outcome.credentialsRefused ? http::status::unauthorized : http::status::forbidden,
                      outcome.error, outcome.errorClass);
      a.askCredentials = outcome.credentialsRefused;
      a.notBefore = outcome.answerAt;
      self->respond(std::move(a));
      return;
    }
    self->hasSession();
    const std::string token = outcome.session->context->id();
    if (!self->transport_.sessions.add(token, outcome.session)) {
      // The server stopped while the session opened.
      self->core_.endSession(outcome.session);
      return;
    }
    asio::post(self->stream_.get_executor(), [self, session = outcome.session, token, pendingCall] {
      self->readBody(session, token,
                     [self, session, token, pendingCall](std::string body, std::shared_ptr<HeldBody> held) {
                       pendingCall->body = std::move(body);
                       pendingCall->held = std::move(held);
                       self->runOnSession(session, token, false, std::move(*pendingCall), true);
                     });
    });
  });
}

void HttpConnection::runOnSession(const SessionPtr& session, const std::string& token, bool reused,
                                  ParsedCall call, bool onStrand) {
  // The turn is taken here, or handed over later from the thread that gave
  // it back or wrote an answer; this connection then goes on on its strand.
  // One that has gone, or no longer waits, passes the turn on.
  const bool now = session->answerTurns.take([weak = weak_from_this(), weakSession = std::weak_ptr(session)] {
    auto self = weak.lock();
    if (!self) return false;
    asio::post(self->stream_.get_executor(), [self, weakSession] {
      if (auto go = std::exchange(self->waitingForAnswers_, nullptr)) {
        go();
      } else if (auto s = weakSession.lock()) {
        s->answerTurns.give();
      }
    });
    return true;
  });
  if (now) {
    handOn(session, token, reused, std::move(call), onStrand);
    return;
  }
  waitingForAnswers_ = [self = shared_from_this(), session, token, reused,
                        waiting = std::make_shared<ParsedCall>(std::move(call))] {
    if (self->closed_ || self->draining_) {
      // The connection went, or the stop came, while the call waited.
      session->answerTurns.give();
      self->transport_.sessions.release(token);
      if (self->draining_) self->shutdownNow();
      return;
    }
    self->handOn(session, token, reused, std::move(*waiting), true);
  };
}

void HttpConnection::handOn(const SessionPtr& session, const std::string& token, bool reused, ParsedCall call,
                            bool onStrand) {
  const CallTarget target = core_.dispatcher.find(call.className, call.methodName);
  const auto queue = [&] {
    session->queue->post(
        [self = shared_from_this(), session, token, reused, call = std::move(call), target]() mutable {
          self->respond(*self->answerCall(session, token, reused, call, target, true));
        });
  };
  if ((!onStrand || Dispatcher::runsWithoutBlocking(*session->context, target)) &&
      session->queue->runIfIdle([&] {
        // A tree that must wait for its turn waits on the pool, not on
        // this strand: the call goes to the queue, behind this job.
        std::optional<Answer> answer = answerCall(session, token, reused, call, target, !onStrand);
        if (!answer) {
          queue();
        } else if (onStrand) {
          write(std::move(*answer));
        } else {
          respond(std::move(*answer));
        }
      }))
    return;
  queue();
}

std::optional<Answer> HttpConnection::answerCall(const SessionPtr& session, const std::string& token,
                                                 bool reused, ParsedCall& call, const CallTarget& target,
                                                 bool mayWait) {
  // However the call ends, the session's turn goes on, after its answer
  // was counted; a call sent to wait on the pool keeps it.
  auto nextTurn = makeScopeExit([&] { session->answerTurns.give(); });
  CallOutcome outcome;
  bool overBudget = false;
  zyn::ByteBudget::LiveTree tree;
  try {
    std::vector<Argument> args;
    if (call.held) {
      HeldBody& held = *call.held;
      const auto attempt = [&](bool force) {
        held.bytes.setForced(force);
        try {
          args = callArguments(call);
        } catch (const EInputBudgetFull&) {
          // What the tree took goes back while it waits.
          held.bytes.setForced(false);
          const size_t partial = held.bytes.bytes() - std::min(held.bytes.bytes(), held.bodyBytes);
          treeMemoryGone(partial);
          held.bytes.shrink(partial);
          return false;
        }
        held.bytes.setForced(false);
        return true;
      };
      tree =
          core_.inputBudget.inTurn(attempt, mayWait ? core_.options.treeWait : std::chrono::milliseconds(0),
                                   [this] { return gone(); });
      if (!tree) {
        if (!mayWait) {
          nextTurn.release();
          return std::nullopt;
        }
        throw EInputBudgetFull(inputBudgetRefusal(core_.inputBudget.limit()));
      }
    } else {
      args = callArguments(call);
    }
    // The body is the call's tree now: its bytes go, and the session's next
    // body may be read.
    call.body = std::string();
    if (call.held) {
      call.held->bytes.shrink(call.held->bodyBytes);
      call.held->giveTurn();
    }
    outcome = core_.execute(*session, target, call.className, call.methodName, args, nullptr);
  } catch (const EProtocolError& e) {
    overBudget = dynamic_cast<const EInputBudgetFull*>(&e) != nullptr;
    outcome.error = e.what();
    outcome.errorClass = std::string(e.className());
  }
  // The tree is freed: its pages go back to the system, then its bytes to
  // the budget, and only then does the tree line hear that a tree ended
  // (TcpConnection::treeGone says why).
  treeMemoryGone(call.held ? call.held->bytes.bytes() : 0);
  call.held.reset();
  tree.reset();
  transport_.sessions.release(token);
  const auto& options = core_.options;
  Answer answer;
  answer.sessionToken = token;
  answer.sessionExpires = reused ? options.httpSessionTimeout : options.httpUnreusedSessionTimeout;
  if (outcome.ok) {
    zyn::JsonValue body = zyn::JsonValue::object();
    zyn::JsonValue& result = body.add("result", zyn::JsonValue::array());
    for (zyn::JsonValue& v : outcome.result) result.append(std::move(v));
    // The body obeys the limit a TCP frame has. A streamed result is
    // written here, on the thread that ran the call.
    std::optional<std::string> text = core_.writeAnswer(
        outcome, call.className, call.methodName, [&](size_t limit) { return toJsonText(body, limit); });
    if (text) {
      answer.body = std::move(*text);
      answer.unwritten = std::make_shared<UnwrittenAnswer>(session, answer.body.size());
      return answer;
    }
  }
  answer.status = overBudget ? http::status::service_unavailable : statusFor(outcome.errorClass);
  answer.body = errorBody(outcome.error, outcome.errorClass);
  answer.unwritten = std::make_shared<UnwrittenAnswer>(session, answer.body.size());
  return answer;
}

void HttpConnection::shutdownNow(bool afterLastMessage) {
  if (closed_) return;
  closed_ = true;
  gone_ = true;
  delay_.cancel();
  writeTimer_.cancel();
  stopBodyIdle();
  // A body waiting for room releases its session here; one already woken
  // does when it finds the connection closed.
  if (core_.inputBudget.cancelWait(std::exchange(budgetTicket_, 0)))
    transport_.sessions.release(budgetWaitToken_);
  core_.inputBudget.giveOverdraft(overdraftOwner());
  if (afterLastMessage) {
    closeAfterLastMessage(stream_.release_socket(), core_.lingeringCloses);
  } else {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }
  core_.unsessioned.remove(ticket_);
  transport_.forget(id_);
  if (whenClosed_) std::exchange(whenClosed_, nullptr)();
}

}  // namespace

std::unique_ptr<Transport> makeHttpTransport(RpcServer::Core& core) {
  return std::make_unique<HttpTransport>(core);
}

}  // namespace zyn::rpc
