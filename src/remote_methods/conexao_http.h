#pragma once
// The web client of server code that holds a database connection
// (CriaConexaoHTTP): HTTP/1.1, the proxy of the TPROXY row marked in use,
// read through that connection, and the request header SISTEMAID: 52. TLS
// is the server's transport's: the peer verified against the system store
// and [SERVER] CA_FILE, version 1.2 or later. The desktop library's
// handler the original attached skipped the verification; this link
// carries client secrets and tokens, and its answers book receipts, so the
// peer is always checked.
//
// Like the desktop library's client, the object keeps its request settings
// (headers, credentials, proxy) from one request to the next.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/http_client.h"

namespace zyn {

class TSQLConnectionZYN;

class ConexaoHTTP {
 public:
  static constexpr std::string_view kSistemaIdHeader = "SISTEMAID";
  static constexpr std::string_view kSistemaId = "52";

  // `https`: the client speaks TLS (the desktop library's handler); one
  // made without it refuses https addresses before any request.
  ConexaoHTTP(HttpClient& transporte, bool https) : transport_(transporte), https_(https) {}

  // The proxy; an empty host means none.
  RProxy ProxyParams;
  // Request.CustomHeaders, in order; names compare without letter case.
  std::vector<std::pair<std::string, std::string>> CustomHeaders;
  std::string UserAgent;
  std::string ContentType;
  // Request.BasicAuthentication: the credentials go with every request,
  // the first one included, not after a challenge.
  bool BasicAuthentication = false;
  std::string Username;
  std::string Password;

  // Sets a custom header, replacing one of the same name.
  void setCustomHeader(std::string_view name, std::string value);
  bool hasCustomHeader(std::string_view name) const;

  // The reply body. A status of 400 or above raises
  // EIdHTTPProtocolException with the reply's body; transport failures
  // raise the HTTP client's classes.
  std::string Get(std::string_view url);
  std::string Post(std::string_view url, std::string body);

  // The status of the last reply; 0 before one.
  int ResponseCode() const { return responseCode_; }

 private:
  std::string envia(std::string method, std::string_view url, std::string body);

  HttpClient& transport_;
  bool https_;
  int responseCode_ = 0;
};

// A new client for the caller: the proxy of "select * from TPROXY where
// Upper(BDUSAPROXY) = 'TRUE'" on `prConnection` (user name, password, host
// with every blank removed, port), and SISTEMAID: 52. A failed read of
// TPROXY raises the engine's error rather than going out without the
// proxy.
std::unique_ptr<ConexaoHTTP> CriaConexaoHTTP(HttpClient& transporte, bool prHttps,
                                             TSQLConnectionZYN& prConnection);

}  // namespace zyn
