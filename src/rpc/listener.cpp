/*
 * Opens the listening socket and keeps an accept loop going that puts each connection on a strand
 * of its own. It closes the acceptor on the acceptor's own executor. It closes finished
 * connections either at once or by lingering: the send side is shut, and the client's input is
 * drained into a per-thread buffer until the client ends, a byte bound is reached or a timer
 * fires. Each LingeringClose raises the shared lingering count in its constructor and lowers it in
 * its destructor. The destructor runs once the last handler holding the object through
 * shared_from_this is gone.
 */
#include "rpc/listener.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "rpc/errors.h"

namespace zyn::rpc {

namespace asio = boost::asio;
using asio::ip::tcp;

void openAcceptor(tcp::acceptor& acceptor, const std::string& addressText, uint16_t port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(addressText, ec);
  if (ec) throw EIdSocketError(10049, "Endereço de escuta inválido: " + addressText);
  const tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if every step before it succeeded, so ec holds the first failure.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    // The acceptor is closed before throwing, so a failed open never leaves it half set up.
    acceptor.close(ignored);
    throw EIdSocketError(windowsSocketCode(ec.value()), ec.message());
  }
}

void acceptConnections(tcp::acceptor& acceptor, asio::steady_timer& retry, asio::io_context& io,
                       std::string kind, std::function<void(std::string_view)> log,
                       std::function<void(tcp::socket)> onSocket) {
  acceptor.async_accept(
      asio::make_strand(io),
      [&acceptor, &retry, &io, kind = std::move(kind), log = std::move(log), onSocket = std::move(onSocket)](
          const boost::system::error_code& ec, tcp::socket socket) mutable {
        // An abort or a closed acceptor ends the loop without rearming it; this is how
        // closeAcceptor stops accepting.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
          log("Erro ao aceitar conexão " + kind + ": " + ec.message());
          retry.expires_after(std::chrono::milliseconds(100));
          // The timer handler copies kind, log and onSocket, so the loop can restart from the
          // timer with its own copies.
          retry.async_wait([&acceptor, &retry, &io, kind, log,
                            onSocket](const boost::system::error_code& e) mutable {
            if (!e && acceptor.is_open())
              acceptConnections(acceptor, retry, io, std::move(kind), std::move(log), std::move(onSocket));
          });
          return;
        }
        onSocket(std::move(socket));
        // Accepting is rearmed only after onSocket has taken the socket, and the moved captures
        // pass to the next handler.
        acceptConnections(acceptor, retry, io, std::move(kind), std::move(log), std::move(onSocket));
      });
}

void closeAcceptor(tcp::acceptor& acceptor, const std::function<void()>& alsoOnStrand) {
  std::promise<void> done;
  // Capturing by reference works because the caller blocks on done below until the posted work has
  // run.
  asio::post(acceptor.get_executor(), [&] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (alsoOnStrand) alsoOnStrand();
    done.set_value();
  });
  done.get_future().wait();
}

namespace {

class LingeringClose : public std::enable_shared_from_this<LingeringClose> {
 public:
  LingeringClose(tcp::socket socket, std::atomic<size_t>& lingering)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), lingering_(lingering) {
    // Counting in the constructor and uncounting in the destructor keeps lingering exact, however
    // the close ends.
    ++lingering_;
  }
  LingeringClose(const LingeringClose&) = delete;
  LingeringClose& operator=(const LingeringClose&) = delete;
  ~LingeringClose() {
    close();
    --lingering_;
  }

  void start() {
    timer_.expires_after(kLingerTime);
    // The timer handler holds its own shared reference, so the object lives until both the timer
    // and the read wait have completed.
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->close();
    });
    drain();
  }

 private:
  // What the client still sends is read, once the socket is ready, into
  // one buffer of the thread's and dropped, so a lingering close holds no
  // buffer of its own: a flood of refusals costs the server a socket and a
  // timer each, not a read buffer each.
  void drain() {
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](const boost::system::error_code& ec) {
                         if (!ec) self->dropWhatCame();
                       });
  }

  void dropWhatCame() {
    thread_local std::array<char, 65536> dropped;
    for (;;) {
      // A non-blocking recv on the native handle takes whatever is queued without blocking the
      // thread.
      const ssize_t n = ::recv(socket_.native_handle(), dropped.data(), dropped.size(), MSG_DONTWAIT);
      if (n > 0) {
        drained_ += static_cast<size_t>(n);
        // Keeps reading until nothing is left or kLingerBytes is reached; for example, two 64 KiB
        // reads leave drained_ at 131072, far below 1048576.
        if (drained_ < kLingerBytes) continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // Nothing more is queued for now, so the code waits for readiness again instead of
        // spinning.
        drain();
        return;
      }
      close();  // the client's end, an error, or the byte bound
      return;
    }
  }

  void close() {
    boost::system::error_code ignored;
    // Cancelling the timer and closing the socket complete any pending wait with an error, and
    // both handlers ignore that.
    timer_.cancel();
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::atomic<size_t>& lingering_;
  size_t drained_ = 0;
};

}  // namespace

void closeAfterLastMessage(tcp::socket socket, std::atomic<size_t>& lingering) {
  boost::system::error_code ec;
  if (!socket.is_open()) return;
  if (lingering.load() >= kMaxLingering) {
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    return;
  }
  // Shutting only the send side puts the end of the stream after what was written, while the
  // receive side stays open for draining.
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) {
    // If the shutdown fails there is nothing to linger for, so the socket closes at once.
    socket.close(ec);
    return;
  }
  std::make_shared<LingeringClose>(std::move(socket), lingering)->start();
}

}  // namespace zyn::rpc
