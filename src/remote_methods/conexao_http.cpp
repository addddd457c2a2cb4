/*
 * Get and Post both go through envia, which builds an HttpRequest from the settings the object
 * keeps between calls and passes it to the injected HttpClient; the reply status is kept for
 * ResponseCode. Before any request, envia refuses https addresses on a client made without TLS. It
 * then copies in the proxy, the fixed headers, the basic credentials and the custom headers.
 * CriaConexaoHTTP fills the proxy from the database and adds SISTEMAID before the caller sends
 * anything.
 */
#include "remote_methods/conexao_http.h"

#include <algorithm>

#include "common/text/hashes.h"
#include "common/text/text.h"
#include "database/sql_query.h"

namespace zyn {

// The name is matched without letter case by a linear scan. Setting "content-type" after
// "Content-Type" replaces the value but keeps the first spelling and position; a new name is
// appended at the end.
void ConexaoHTTP::setCustomHeader(std::string_view name, std::string value) {
  for (auto& [nome, valor] : CustomHeaders) {
    if (equalsIgnoreCase(nome, name)) {
      valor = std::move(value);
      return;
    }
  }
  CustomHeaders.emplace_back(std::string(name), std::move(value));
}

bool ConexaoHTTP::hasCustomHeader(std::string_view name) const {
  return std::any_of(CustomHeaders.begin(), CustomHeaders.end(),
                     [&](const auto& header) { return equalsIgnoreCase(header.first, name); });
}

std::string ConexaoHTTP::Get(std::string_view url) { return envia("GET", url, {}); }

std::string ConexaoHTTP::Post(std::string_view url, std::string body) {
  return envia("POST", url, std::move(body));
}

std::string ConexaoHTTP::envia(std::string method, std::string_view url, std::string body) {
  // The https prefix is tested without letter case.
  if (!https_ && startsWithIgnoreCase(url, "https:"))
    throw Exception("Cliente HTTP sem TLS não acessa " + std::string(url));
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::string(url);
  request.body = std::move(body);
  if (!ProxyParams.Host.empty()) request.proxy = ProxyParams;
  if (!UserAgent.empty()) request.setHeader("User-Agent", UserAgent);
  if (!ContentType.empty()) request.setHeader("Content-Type", ContentType);
  if (BasicAuthentication)
    request.setHeader("Authorization", "Basic " + base64Encode(Username + ":" + Password));
  for (const auto& [nome, valor] : CustomHeaders) request.setHeader(nome, valor);
  // It is reset before sending, so a failure that carries no status leaves 0 instead of the
  // previous reply's code.
  responseCode_ = 0;
  try {
    HttpResponse resposta = transport_.send(request);
    responseCode_ = resposta.status;
    return std::move(resposta.body);
  } catch (const EIdHTTPProtocolException& e) {
    responseCode_ = e.ErrorCode();
    throw;
  }
}

std::unique_ptr<ConexaoHTTP> CriaConexaoHTTP(HttpClient& transporte, bool prHttps,
                                             TSQLConnectionZYN& prConnection) {
  auto http = std::make_unique<ConexaoHTTP>(transporte, prHttps);
  TSQLQueryZYN query(&prConnection);
  query.setSQL("select * from TPROXY where Upper(BDUSAPROXY) = 'TRUE'");
  query.openOrRaise();
  if (!query.IsEmpty()) {
    RProxy& proxy = http->ProxyParams;
    proxy.User = query.FieldByName("BDUSERNAME").asString().value_or("");
    proxy.Pass = query.FieldByName("BDPASSWORD").asString().value_or("");
    proxy.Host = query.FieldByName("BDHOST").asString().value_or("");
    std::erase(proxy.Host, ' ');
    proxy.Port = static_cast<int>(query.FieldByName("BDPORTA").asInt64().value_or(0));
  }
  query.Close();
  if (!http->hasCustomHeader(ConexaoHTTP::kSistemaIdHeader))
    http->setCustomHeader(ConexaoHTTP::kSistemaIdHeader, std::string(ConexaoHTTP::kSistemaId));
  return http;
}

}  // namespace zyn
