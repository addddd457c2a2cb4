/*
 * Opens a TCP acceptor on a textual address and port, and turns every failure into EIdSocketError
 * carrying a Windows socket code. It also closes an acceptor on the acceptor's own executor while
 * the caller waits.
 */
#include "platform/rpc/listener.h"

#include <boost/asio/post.hpp>

#include "platform/rpc/errors.h"

namespace zyn::rpc {

namespace asio = boost::asio;
using asio::ip::tcp;

void openAcceptor(tcp::acceptor& acceptor, const std::string& addressText, uint16_t port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(addressText, ec);
  if (ec) throw EIdSocketError(10049, "Endereço de escuta inválido: " + addressText);
  const tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Whichever step failed, the acceptor is closed before the throw, so a half-opened socket never
  // outlives the error.
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    throw EIdSocketError(windowsSocketCode(ec.value()), ec.message());
  }
}

void closeAcceptor(tcp::acceptor& acceptor, const std::function<void()>& alsoOnStrand) {
  std::promise<void> done;
  asio::post(acceptor.get_executor(), [&] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (alsoOnStrand) alsoOnStrand();
    done.set_value();
  });
  // The caller blocks until some thread running the acceptor's executor runs the posted close. The
  // handler refers to this stack's promise and callback, so the wait must not end earlier.
  done.get_future().wait();
}

}  // namespace zyn::rpc
