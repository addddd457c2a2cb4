#pragma once
// Internal to the rpc library: the listening side both transports share,
// so they open their port and wind down in the same order.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::rpc {

// Opens, binds and starts listening on addressText:port; on failure the
// acceptor is left closed and EIdSocketError carries the Windows code.
void openAcceptor(boost::asio::ip::tcp::acceptor& acceptor, const std::string& addressText, uint16_t port);

// Accepts connections until the acceptor closes, each socket on a strand of
// its own, and hands every socket to onSocket. A failed accept (out of
// descriptors and the like) is logged as "Erro ao aceitar conexão <kind>: ..."
// and tried again after 100 ms through retry, rather than spinning. The
// acceptor, the timer and the io context must outlive the accepting.
void acceptConnections(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::steady_timer& retry,
                       boost::asio::io_context& io, std::string kind,
                       std::function<void(std::string_view)> log,
                       std::function<void(boost::asio::ip::tcp::socket)> onSocket);

// Closes the acceptor on its own strand, runs alsoOnStrand there (timers
// that would otherwise restart accepting) and waits until both are done.
void closeAcceptor(boost::asio::ip::tcp::acceptor& acceptor, const std::function<void()>& alsoOnStrand);

// Closes a connection whose last message to its client (a refusal, an
// error, the answer before a "Connection: close") has been written. A
// close() with the client's input still unread makes the kernel send a
// reset at once and drop what it has not delivered yet, that message
// included: a client that has not read everything, or that sent more
// than the server read, would see the connection cut without a word. So
// the server's side is shut first (the message and then the end of the
// stream go out in order) and what the client still sends is read and
// dropped until it closes too, for at most kLingerTime and kLingerBytes;
// the socket then closes with nothing unread, and the kernel delivers the
// rest on its own. Beyond kMaxLingering such connections at once (a
// flood of refusals) one closes at once instead, so they cannot hold the
// server's descriptors. `lingering` counts them; it must outlive the
// socket's io context.
inline constexpr std::chrono::seconds kLingerTime{2};
inline constexpr size_t kLingerBytes = 1 << 20;
inline constexpr size_t kMaxLingering = 1024;
void closeAfterLastMessage(boost::asio::ip::tcp::socket socket, std::atomic<size_t>& lingering);

// Marks the transport as stopping, so no connection registers afterwards,
// then hands every connection still open to `close` (the connection and a
// callback it calls once done, on its strand) and waits for each, within
// kCloseConnectionsBound in all.
inline constexpr std::chrono::seconds kCloseConnectionsBound{10};

template <class Key, class Connection, class Close>
void closeConnections(std::mutex& mutex, bool& stopping,
                      const std::map<Key, std::weak_ptr<Connection>>& connections, Close close) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    for (auto& [id, weak] : connections)
      if (auto c = weak.lock()) open.push_back(std::move(c));
  }
  std::vector<std::future<void>> closed;
  for (auto& c : open) {
    auto promise = std::make_shared<std::promise<void>>();
    closed.push_back(promise->get_future());
    close(*c, [promise] { promise->set_value(); });
  }
  // Each close runs on its connection's strand, after what runs there now;
  // the stop waits for them within one bound, never for ever.
  const auto deadline = std::chrono::steady_clock::now() + kCloseConnectionsBound;
  for (auto& f : closed)
    if (f.wait_until(deadline) != std::future_status::ready) break;
}

}  // namespace zyn::rpc
