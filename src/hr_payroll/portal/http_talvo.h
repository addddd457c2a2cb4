#pragma once
// The request object of every HR web-portal request: a method, custom
// headers, a proxy and the Tag that keeps one text Get out of the trace,
// over the server's HttpClient (TLS 1.2 or later, the peer verified, redirects
// followed). Each request is first traced (AmbienteTalvo::IncDebug), then
// stamped with the product User-Agent and the header SISTEMAID: 52 unless it
// has one. Answers given as text are read as Windows-1252 bytes; byte answers
// ("response streams") are the reply's bytes as they came. A status of 400
// or above raises EIdHTTPProtocolException, as HttpClient does.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/http_client.h"

namespace zyn::hr_payroll {

class AmbienteTalvo;

class TIdHTTPTalvo {
 public:
  static constexpr std::string_view kSistemaIdHeader = "SISTEMAID";
  static constexpr std::string_view kSistemaId = "52";

  explicit TIdHTTPTalvo(AmbienteTalvo& ambiente) : ambiente_(ambiente) {}

  // Request.Method: what the caller created the request for; each operation
  // below sends its own method.
  std::string Method = "GET";
  // Request.ContentType of the bodies sent from bytes.
  std::string ContentType;
  // Request.CustomHeaders, in order; names compare without letter case.
  std::vector<std::pair<std::string, std::string>> CustomHeaders;
  // The proxy; an empty host means none.
  RProxy ProxyParams;
  // 1: the text Get is not traced.
  int Tag = 0;

  void setCustomHeader(std::string_view name, std::string value);
  bool hasCustomHeader(std::string_view name) const;
  const std::string* customHeader(std::string_view name) const;

  // The status of the last reply; 0 before one.
  int ResponseCode() const { return responseCode_; }

  void Get(std::string_view url, std::string& resposta);
  std::string Get(std::string_view url);
  // A body of bytes, sent with ContentType.
  std::string Post(std::string_view url, std::string_view corpo);
  void Post(std::string_view url, std::string_view corpo, std::string& resposta);
  // Form posts: each line "name=value" (the whole line a name without "="),
  // names and values percent-encoded from Windows-1252 and joined by "&",
  // sent as application/x-www-form-urlencoded.
  std::string PostFormulario(std::string_view url, const std::vector<std::string>& linhas);
  void PostFormulario(std::string_view url, const std::vector<std::string>& linhas, std::string& resposta);
  void Put(std::string_view url, std::string_view corpo, std::string& resposta);
  void Delete(std::string_view url, std::string& resposta);
  std::string Delete(std::string_view url);

  // The form body of PostFormulario.
  static std::string corpoFormulario(const std::vector<std::string>& linhas);

 private:
  std::string envia(std::string_view metodo, std::string_view url, std::string_view corpo,
                    std::string_view tipoConteudo, bool rastreia);

  AmbienteTalvo& ambiente_;
  int responseCode_ = 0;
};

}  // namespace zyn::hr_payroll
