// The reference of the TCP figures: a server of the same wire protocol on the
// same pieces as the real transport (Boost.Asio strands on a few I/O
// threads, FrameDecoder, the message codec, the same socket options), which
// answers "connect" at once and every "call" with a fixed result, on the I/O
// thread: no authentication, no session, no pool and no dispatch.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>

#include "bench.h"
#include "rpc/listener.h"
#include "rpc/protocol.h"

namespace zyn::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// One object per accepted socket. It is kept alive only by the shared_ptr copies that its pending
// read and write handlers capture. When a handler returns without posting another operation, the
// last copy drops and the socket closes with the object.
class EchoConnection : public std::enable_shared_from_this<EchoConnection> {
 public:
  // result_ is a reference to the vector in echoServer's frame. That vector outlives every
  // connection, because echoServer joins its threads only after io.run() has returned.
  EchoConnection(tcp::socket socket, const std::vector<JsonValue>& result)
      : socket_(std::move(socket)), result_(result) {}

  // Must be called on an object already owned by a shared_ptr, because readMore calls
  // shared_from_this. Keep-alive and TCP_NODELAY are set here, as the real transport sets them,
  // before the first read.
  void start() {
    const int fd = socket_.native_handle();
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    readMore();
  }

 private:
  void readMore() {
    // Any error, end of stream included, ends the read chain. No further read is posted, and the
    // connection is released once its writes finish.
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](auto ec, size_t n) {
      if (ec) return;
      self->onRead(n);
    });
  }

  void onRead(size_t n) {
    std::vector<std::string> frames;
    try {
      // The decoder keeps partial frames across reads, and frames receives only complete ones. One
      // read can therefore yield zero, one or many frames.
      decoder_.feed(std::string_view(buffer_.data(), n), frames);
      // The preamble is sent once, only after the peer's own preamble has been decoded. It is
      // queued ahead of any answer produced by the same read.
      if (decoder_.peerVersion() && !preambleSent_) {
        preambleSent_ = true;
        queueWrite(rpc::encodePreamble());
      }
      for (const std::string& frame : frames) {
        rpc::ClientMessage message = rpc::decodeClientMessage(frame);
        if (std::holds_alternative<rpc::ConnectMessage>(message)) {
          queueWrite(
              rpc::encodeFrame(rpc::encodeMessage(rpc::ServerMessage{rpc::ConnectedMessage{"echo", 1, 1}})));
        } else if (auto* call = std::get_if<rpc::CallMessage>(&message)) {
          // Each call gets the same fixed result back under its own id. Any other client message
          // kind gets no answer.
          queueWrite(rpc::encodeFrame(
              rpc::encodeMessage(rpc::ServerMessage{rpc::ResultMessage{call->id, result_}})));
        }
      }
    } catch (const std::exception&) {
      // A frame that cannot be decoded closes the socket. Returning without readMore lets the
      // connection be freed.
      boost::system::error_code ignored;
      socket_.close(ignored);
      return;
    }
    readMore();
  }

  // Writes go out one at a time. Only the push that makes the queue non-empty starts writeNext,
  // and each completion starts the next, so two async_write calls never overlap on the socket.
  void queueWrite(std::string bytes) {
    queue_.push_back(std::move(bytes));
    if (queue_.size() == 1) writeNext();
  }

  void writeNext() {
    // The front string stays in the deque until its write completes, which keeps the buffer valid
    // for async_write.
    asio::async_write(socket_, asio::buffer(queue_.front()), [self = shared_from_this()](auto ec, size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->writeNext();
    });
  }

  tcp::socket socket_;
  const std::vector<JsonValue>& result_;
  rpc::FrameDecoder decoder_;
  std::array<char, 64 * 1024> buffer_;
  std::deque<std::string> queue_;
  bool preambleSent_ = false;
};

}  // namespace

int echoServer(const Args& args) {
  // Port 0 lets the system pick a free port. The port actually bound is printed below for the
  // calling script.
  const auto port = static_cast<uint16_t>(args.integer("port", 0));
  const size_t ioThreads =
      static_cast<size_t>(args.integer("io-threads", std::thread::hardware_concurrency()));
  // The body the real method answers, so both sides move the same bytes.
  std::vector<JsonValue> result;
  // A --result that does not parse, or is not an array, leaves the result empty.
  if (auto parsed = JsonValue::parse(args.text("result", "[0]")); parsed && parsed->isArray())
    result = parsed->elements();

  asio::io_context io;
  tcp::acceptor acceptor(asio::make_strand(io));
  rpc::openAcceptor(acceptor, "127.0.0.1", port);
  // accept posts itself again after every completion, failed or not, for as long as the acceptor
  // is open. Its captures are references, valid until io.run returns.
  std::function<void()> accept = [&] {
    acceptor.async_accept(asio::make_strand(io),
                          [&](const boost::system::error_code& ec, tcp::socket socket) {
                            // Each socket gets its own strand, so one connection's handlers never
                            // run at the same time, even across I/O threads.
                            if (!ec) std::make_shared<EchoConnection>(std::move(socket), result)->start();
                            if (acceptor.is_open()) accept();
                          });
  };
  accept();
  asio::signal_set signals(io, SIGTERM, SIGINT);
  // SIGTERM or SIGINT stops the io_context, which makes every run() return so the threads can be
  // joined.
  signals.async_wait([&](auto, int) { io.stop(); });
  // Flushed so the script reads "port=" at once and can connect.
  printValue("port", std::to_string(acceptor.local_endpoint().port()));
  std::cout.flush();
  std::vector<std::thread> threads;
  // The calling thread is the last runner, so --io-threads 1 starts no extra thread. A
  // hardware_concurrency of 0 (unknown) also leaves only this thread running.
  for (size_t i = 1; i < ioThreads; ++i) threads.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : threads) t.join();
  return 0;
}

}  // namespace zyn::bench
