/*
 * Opens one blocking TCP connection to the server, optionally through an HTTP CONNECT tunnel, then
 * sends the preamble and a connect message and keeps the session and channel ids the server
 * answers with. Each call sends one frame and then reads frames until the answer with its own id
 * arrives, answering the server's callbacks on the same socket in between. Incoming bytes go
 * through decoder_, and its whole frames wait in frames_ until receive takes them one at a time. A
 * broken link, an undecodable frame or an unexpected message closes the socket, so connected()
 * turns false and later sends raise.
 */
#include "rpc/client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text/hashes.h"

namespace zyn::rpc {

namespace {

std::string errorText(int error) { return std::strerror(error); }

// Connects one address within the time left; the socket, or -1 with errno set.
int connectWithin(const addrinfo& ai, std::chrono::steady_clock::time_point deadline) {
  // Non-blocking, so connect returns at once with EINPROGRESS and the wait can be bounded by the
  // deadline that all addresses share.
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    // The time left is recomputed on every pass, so an interrupted poll does not restart the full
    // wait.
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::close(fd);
        errno = ETIMEDOUT;
        return -1;
      }
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) continue;  // the deadline check above ends it
      // Writability only says the attempt ended; SO_ERROR holds whether it succeeded, e.g.
      // ECONNREFUSED when nothing listens.
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
      }
      break;
    }
  }
  // Calls wait as long as their method runs: blocking reads from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // No Nagle delay, so a small frame goes out at once; keep-alive lets the kernel probe a link
  // that stays idle.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  return fd;
}

}  // namespace

// decoder_ is built from options_, not from the moved-from options; options_ is declared first, so
// it is already set.
RpcClient::RpcClient(ClientOptions options) : options_(std::move(options)), decoder_(options_.maxFrameSize) {
  // Through a proxy the socket goes to the proxy; the server is named in CONNECT.
  const std::string& host = options_.proxy ? options_.proxy->host : options_.host;
  const uint16_t portNumber = options_.proxy ? options_.proxy->port : options_.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(portNumber);
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw EIdSocketError(11001, "Host not found: " + host);
  const auto deadline = std::chrono::steady_clock::now() + options_.connectTimeout;
  // All addresses share one connect time-out; lastError keeps the errno of the last address that
  // failed and decides the code of the exception.
  int lastError = ECONNREFUSED;
  for (addrinfo* ai = found; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
    fd_ = connectWithin(*ai, deadline);
    if (fd_ < 0) lastError = errno;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) throw EIdSocketError(windowsSocketCode(lastError), errorText(lastError));

  // A constructor that throws gets no destructor call, so the catch below closes the socket itself
  // before passing the error on.
  try {
    if (options_.proxy) openTunnel(deadline);
    const std::string preamble = encodePreamble();
    if (::send(fd_, preamble.data(), preamble.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(preamble.size()))
      linkFailed(errno);
    sendFrame(
        encodeMessage(ClientMessage{ConnectMessage{options_.user, options_.password, options_.properties}}));
    // The first frame must be a ConnectedMessage; an ErrorMessage carries the server's refusal
    // with its class and message.
    ServerMessage answer = receive();
    if (auto* connected = std::get_if<ConnectedMessage>(&answer)) {
      sessionId_ = connected->session;
      channelId_ = connected->channel;
      return;
    }
    if (auto* error = std::get_if<ErrorMessage>(&answer))
      throw RemoteException(error->errorClass, error->error);
    throw EProtocolError("Resposta inesperada do servidor ao abrir a sessão.");
  } catch (...) {
    close();
    throw;
  }
}

RpcClient::~RpcClient() { close(); }

void RpcClient::openTunnel(std::chrono::steady_clock::time_point deadline) {
  const HttpConnectProxy& proxy = *options_.proxy;
  // An IPv6 literal is bracketed in an authority.
  const bool ipv6 = options_.host.find(':') != std::string::npos;
  const std::string authority =
      (ipv6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(options_.port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!proxy.user.empty())
    request += "Proxy-Authorization: Basic " + base64Encode(proxy.user + ":" + proxy.password) + "\r\n";
  request += "\r\n";
  size_t done = 0;
  // send may take only part of the request; the loop sends the rest and retries after EINTR.
  while (done < request.size()) {
    const ssize_t n = ::send(fd_, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      linkFailed(errno);
    }
    done += static_cast<size_t>(n);
  }

  // The proxy's answer, read within the connect time-out and never beyond
  // the size an HTTP header may have.
  constexpr size_t kMaxReplyHeader = 16 * 1024;
  std::string reply;
  size_t headerEnd = std::string::npos;
  // Reads until the header's blank line; the size check comes before each read, so a proxy that
  // never ends its header is cut off.
  while ((headerEnd = reply.find("\r\n\r\n")) == std::string::npos) {
    if (reply.size() > kMaxReplyHeader) {
      close();
      throw EIdHttpProxyError("Resposta do proxy HTTP grande demais.");
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) linkFailed(ETIMEDOUT);
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) linkFailed(errno);
    if (ready == 0) continue;  // the deadline check above ends it
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) linkFailed(n == 0 ? ECONNRESET : errno);
    reply.append(buffer, static_cast<size_t>(n));
  }
  const std::string statusLine = reply.substr(0, reply.find("\r\n"));
  // "HTTP/1.x 200 ..."
  const size_t blank = statusLine.find(' ');
  // Accepts lines such as HTTP/1.1 200 Connection established or a bare HTTP/1.0 200; HTTP/1.1
  // 2000 or HTTP/1.1 407 fails, and the status line becomes the exception's message.
  if (blank == std::string::npos || statusLine.compare(0, 5, "HTTP/") != 0 ||
      statusLine.compare(blank + 1, 3, "200") != 0 ||
      (statusLine.size() > blank + 4 && statusLine[blank + 4] != ' ')) {
    close();
    throw EIdHttpProxyError(statusLine);
  }
  // Whatever the server sent through the tunnel already.
  const std::string_view rest = std::string_view(reply).substr(headerEnd + 4);
  // Bytes after the blank line already belong to the tunnel; feeding them to decoder_ keeps frames
  // that came with the proxy's answer.
  if (!rest.empty()) {
    std::vector<std::string> frames;
    decoder_.feed(rest, frames);
    for (std::string& f : frames) frames_.push_back(std::move(f));
  }
}

// May be called any number of times: fd_ = -1 marks the socket gone, so the destructor after a
// failure closes nothing twice.
void RpcClient::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// Transport failures come here, so the socket is closed before the exception leaves.
void RpcClient::linkFailed(int error) {
  close();
  throw EIdSocketError(windowsSocketCode(error), errorText(error));
}

void RpcClient::sendFrame(const std::string& json) {
  if (fd_ < 0) throw EIdSocketError(10057, "Socket is not connected.");
  const std::string frame = encodeFrame(json);
  size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      linkFailed(errno);
    }
    done += static_cast<size_t>(n);
  }
}

ServerMessage RpcClient::receive() {
  char buffer[64 * 1024];
  // Frames already decoded, from an earlier read or from the proxy's reply, are served first; one
  // recv may yield no frame, one or several.
  while (frames_.empty()) {
    if (fd_ < 0) throw EIdSocketError(10057, "Socket is not connected.");
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) linkFailed(n == 0 ? ECONNRESET : errno);
    std::vector<std::string> frames;
    // After a framing error the position in the stream is lost, so the connection is closed rather
    // than read any further.
    try {
      decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
    } catch (...) {
      close();
      throw;
    }
    for (std::string& f : frames) frames_.push_back(std::move(f));
  }
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  try {
    return decodeServerMessage(frame);
  } catch (...) {
    close();
    throw;
  }
}

std::vector<zyn::JsonValue> RpcClient::call(std::string_view className, std::string_view methodName,
                                            std::vector<zyn::JsonValue> params,
                                            const CallbackHandler& onCallback) {
  // Ids start at 1 and grow with each call, so answers to an earlier call that was given up can be
  // told apart and skipped.
  const uint64_t id = nextId_++;
  sendFrame(encodeMessage(
      ClientMessage{CallMessage{id, std::string(className), std::string(methodName), std::move(params)}}));
  for (;;) {
    ServerMessage message = receive();
    if (auto* result = std::get_if<ResultMessage>(&message)) {
      if (result->id == id) return std::move(result->result);
      continue;  // an answer to an earlier call this client gave up on
    }
    if (auto* error = std::get_if<ErrorMessage>(&message)) {
      // An error without an id belongs to the whole session, not to a call.
      if (!error->id) close();  // the server closes the connection after it
      if (!error->id || *error->id == id) throw RemoteException(error->errorClass, error->error);
      continue;
    }
    // The server asks the client during the call; the answer goes back on the same socket, and the
    // loop keeps waiting for the call's result.
    if (auto* callback = std::get_if<CallbackMessage>(&message)) {
      ClientMessage answer;
      // Without a handler the server still gets an answer, an ECallbackError, so its method is not
      // left waiting.
      if (!onCallback) {
        answer = CallbackErrorMessage{callback->id, "Nenhuma rotina de retorno foi informada para a chamada.",
                                      "ECallbackError"};
      } else {
        try {
          answer = CallbackResultMessage{callback->id, onCallback(callback->callback, callback->arg)};
        } catch (const zyn::Exception& e) {
          answer = CallbackErrorMessage{callback->id, e.what(), std::string(e.className())};
        } catch (const std::exception& e) {
          answer = CallbackErrorMessage{callback->id, e.what(), "Exception"};
        }
      }
      sendFrame(encodeMessage(answer));
      continue;
    }
    // Any other message type is out of place during a call, so the link is closed.
    close();
    throw EProtocolError("Mensagem inesperada do servidor durante uma chamada.");
  }
}

}  // namespace zyn::rpc
