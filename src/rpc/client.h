#pragma once
// The transport-level client of the TCP protocol (docs/protocol.md): opens a
// session, sends calls, answers the server's callbacks during a call and
// hands back the results. One client is one connection and one session; it
// serves one thread at a time. The remote-method proxies build on it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/protocol.h"

namespace zyn::rpc {

// An HTTP proxy refused the tunnel; the message is its status line.
ZYN_DECLARE_EXCEPTION(EIdHttpProxyError, Exception);

// An HTTP proxy the connection goes through with CONNECT. Basic credentials
// are sent when a user is given; the password never reaches a message.
struct HttpConnectProxy {
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

struct ClientOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 211;
  std::string user;
  std::string password;  // the access key
  Properties properties;
  // Covers reaching the proxy and its answer too.
  std::chrono::milliseconds connectTimeout{5000};
  std::optional<HttpConnectProxy> proxy;
  size_t maxFrameSize = kDefaultMaxFrameSize;
};

class RpcClient {
 public:
  // Answers one callback of the running call; what it raises goes back to
  // the server as the callback's error.
  using CallbackHandler = std::function<zyn::JsonValue(const std::string& name, const zyn::JsonValue& arg)>;

  // Connects and opens the session. Raises EIdSocketError (10061 when
  // nothing listens, 10060 when the connection times out), EIdHttpProxyError
  // when the proxy does not answer its CONNECT with 200, RemoteException
  // with the server's class and message when the session is refused, and
  // EProtocolError when the peer does not speak the protocol.
  explicit RpcClient(ClientOptions options);
  ~RpcClient();
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  // The result array (OUT and INOUT parameters, then the return value).
  // Raises RemoteException for the server's error, EIdSocketError when the
  // link breaks, ECallbackError when a callback comes and no handler was given.
  std::vector<zyn::JsonValue> call(std::string_view className, std::string_view methodName,
                                   std::vector<zyn::JsonValue> params,
                                   const CallbackHandler& onCallback = {});

  const std::string& sessionId() const { return sessionId_; }
  int32_t channelId() const { return channelId_; }
  bool connected() const { return fd_ >= 0; }
  void close();

 private:
  void sendFrame(const std::string& json);
  ServerMessage receive();
  [[noreturn]] void linkFailed(int error);
  void openTunnel(std::chrono::steady_clock::time_point deadline);

  ClientOptions options_;
  int fd_ = -1;
  FrameDecoder decoder_;
  std::deque<std::string> frames_;
  std::string sessionId_;
  int32_t channelId_ = 0;
  uint64_t nextId_ = 1;
};

}  // namespace zyn::rpc
