/*
 * Sends the portal's HTTP requests. Every public Get, Post, PostFormulario, Put and Delete goes
 * through envia. envia traces the address, refuses one without a scheme, builds an HttpRequest
 * from the custom headers and the proxy, and hands it to the environment's HttpClient. Overloads
 * that return a string decode the reply from Windows-1252, while those that fill an out parameter
 * give the reply's bytes unchanged. ResponseCode reads the status that envia last stored.
 */
#include "hr_payroll/portal/http_talvo.h"

#include "common/core/exceptions.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "hr_payroll/portal/ambiente_talvo.h"

namespace zyn::hr_payroll {

namespace {

constexpr std::string_view kFormulario = "application/x-www-form-urlencoded";

// application/x-www-form-urlencoded of Windows-1252 bytes.
void codificaFormulario(std::string& saida, std::string_view texto) {
  // Digits are upper case, so the byte of '&' becomes "%26" and "a b&c" encodes to "a+b%26c".
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The text is converted to Windows-1252 first, so each percent escape stands for one
  // Windows-1252 byte, not a UTF-8 byte.
  for (const char c : toWin1252(texto)) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '*') {
      saida += c;
    } else if (b == ' ') {
      saida += '+';
    } else {
      saida += '%';
      saida += kHex[b >> 4];
      saida += kHex[b & 0x0F];
    }
  }
}

}  // namespace

// Replaces the value of the first header whose name matches without letter case, keeping its place
// and its stored name; only a new name is appended at the end.
void TIdHTTPTalvo::setCustomHeader(std::string_view name, std::string value) {
  for (auto& [nome, valor] : CustomHeaders)
    if (equalsIgnoreCase(nome, name)) {
      valor = std::move(value);
      return;
    }
  CustomHeaders.emplace_back(std::string(name), std::move(value));
}

// The pointer points into CustomHeaders, so any change that reallocates the vector (such as
// setCustomHeader appending a new name) leaves it dangling.
const std::string* TIdHTTPTalvo::customHeader(std::string_view name) const {
  for (const auto& [nome, valor] : CustomHeaders)
    if (equalsIgnoreCase(nome, name)) return &valor;
  return nullptr;
}

bool TIdHTTPTalvo::hasCustomHeader(std::string_view name) const { return customHeader(name) != nullptr; }

// Splits each line at its first "=", so {"a=1", "b", "x=a=b"} gives "a=1&b&x=a%3Db". A line
// without "=" adds only its encoded name, and an empty line after the first still adds its "&".
std::string TIdHTTPTalvo::corpoFormulario(const std::vector<std::string>& linhas) {
  std::string corpo;
  for (const std::string& linha : linhas) {
    if (!corpo.empty()) corpo += '&';
    const size_t igual = linha.find('=');
    codificaFormulario(corpo, std::string_view(linha).substr(0, igual));
    if (igual == std::string::npos) continue;
    corpo += '=';
    codificaFormulario(corpo, std::string_view(linha).substr(igual + 1));
  }
  return corpo;
}

std::string TIdHTTPTalvo::envia(std::string_view metodo, std::string_view url, std::string_view corpo,
                                std::string_view tipoConteudo, bool rastreia) {
  // Tracing comes before the address check, so a refused address is still traced.
  if (rastreia) ambiente_.IncDebug(url);
  // Without its base in zyn.env an address is only a path: no request.
  if (!startsWithIgnoreCase(url, "http://") && !startsWithIgnoreCase(url, "https://"))
    throw Exception("Endereço do portal sem o endereço base configurado em zyn.env: " +
                    ambiente_.segredos().mascara(url));
  HttpRequest pedido;
  pedido.method = std::string(metodo);
  pedido.url = std::string(url);
  pedido.headers = CustomHeaders;
  // A SISTEMAID among the custom headers wins; the default is added only when none is present.
  if (!pedido.header(kSistemaIdHeader)) pedido.setHeader(kSistemaIdHeader, std::string(kSistemaId));
  if (!tipoConteudo.empty()) pedido.setHeader("Content-Type", std::string(tipoConteudo));
  pedido.body = std::string(corpo);
  if (!ProxyParams.Host.empty()) pedido.proxy = ProxyParams;
  // The portal's lists come whole in one answer: a portal's time, not a call's.
  pedido.kind = RequestKind::Portal;
  ambiente_.carimbo().SetZYNUserAgent(pedido);
  // Reset before sending, so when send throws, ResponseCode reads 0 rather than the previous
  // reply's status.
  responseCode_ = 0;
  HttpResponse resposta = ambiente_.http().send(pedido);
  responseCode_ = resposta.status;
  return std::move(resposta.body);
}

void TIdHTTPTalvo::Get(std::string_view url, std::string& resposta) {
  resposta = envia("GET", url, {}, {}, true);
}

std::string TIdHTTPTalvo::Get(std::string_view url) {
  // Tag 1 turns off the trace for this overload only; every other operation passes true.
  return fromWin1252(envia("GET", url, {}, {}, Tag != 1));
}

std::string TIdHTTPTalvo::Post(std::string_view url, std::string_view corpo) {
  return fromWin1252(envia("POST", url, corpo, ContentType, true));
}

void TIdHTTPTalvo::Post(std::string_view url, std::string_view corpo, std::string& resposta) {
  resposta = envia("POST", url, corpo, ContentType, true);
}

std::string TIdHTTPTalvo::PostFormulario(std::string_view url, const std::vector<std::string>& linhas) {
  return fromWin1252(envia("POST", url, corpoFormulario(linhas), kFormulario, true));
}

void TIdHTTPTalvo::PostFormulario(std::string_view url, const std::vector<std::string>& linhas,
                                  std::string& resposta) {
  resposta = envia("POST", url, corpoFormulario(linhas), kFormulario, true);
}

void TIdHTTPTalvo::Put(std::string_view url, std::string_view corpo, std::string& resposta) {
  resposta = envia("PUT", url, corpo, ContentType, true);
}

void TIdHTTPTalvo::Delete(std::string_view url, std::string& resposta) {
  resposta = envia("DELETE", url, {}, {}, true);
}

std::string TIdHTTPTalvo::Delete(std::string_view url) {
  return fromWin1252(envia("DELETE", url, {}, {}, true));
}

}  // namespace zyn::hr_payroll
