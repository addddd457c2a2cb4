/*
 * Builds the addresses of the portal's web services from the settings and calls them over HTTP,
 * leaving the raw reply in the caller's resposta and returning its JSON parse. Base addresses come
 * from the services' settings, and the port is chosen by whether the development file exists in
 * pastaBdcli. chamaRest builds each request and applies the proxy rule of its UsoProxy. Each
 * public call has an overload without a proxy that passes Proxy{}. getInformacoesZAZozazavezi
 * wraps its exchange in AES-128-CBC and Base64 through ecs and dcs, and internalLoginNivra masks
 * the address and password in the errors it rethrows.
 */
#include "vendor_services/util_webservices.h"

#include <memory>

#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/core/exceptions.h"
#include "common/net/http_client.h"
#include "common/text/aes_cbc.h"
#include "common/text/hashes.h"
#include "common/text/percent_encoding.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::vendor_services {

namespace {

// Checked before every use, so a key or vector of the wrong size from the secrets fails with this
// message rather than inside the cipher.
void exigeTamanho(const ChaveCifra& chave) {
  if (chave.chave.size() != 16 || chave.vetor.size() != 16)
    throw Exception("A chave e o vetor da cifra devem ter 16 bytes.");
}

}  // namespace

// Each secret that is absent falls back to its own default, independently of the other.
ChaveCifra ChaveCifra::deSegredos(const SecretsFile& segredos) {
  return {segredos.getOr(kSegredoChaveCifra, kChaveCifraPadrao),
          segredos.getOr(kSegredoVetorCifra, kVetorCifraPadrao)};
}

std::string ecs(std::string_view bytes, const ChaveCifra& chave) {
  exigeTamanho(chave);
  return base64Encode(aes128CbcEncrypt(bytes, chave.chave, chave.vetor));
}

std::string dcs(std::string_view base64, const ChaveCifra& chave) {
  exigeTamanho(chave);
  // The peer's padding is not checked: the trim below takes it off, and a
  // text that is not ours then simply fails to parse for the caller.
  const std::string claro = aes128CbcDecryptBlocks(base64Decode(base64), chave.chave, chave.vetor);
  // Bytes 0 to 32 are cut from both ends; padding bytes of 1 to 16 all fall in that range, so
  // "{...}" followed by five 0x05 bytes becomes "{...}".
  size_t inicio = 0;
  size_t fim = claro.size();
  while (inicio < fim && static_cast<unsigned char>(claro[inicio]) <= 32) ++inicio;
  while (fim > inicio && static_cast<unsigned char>(claro[fim - 1]) <= 32) --fim;
  return fromUtf8OrWin1252(std::string_view(claro).substr(inicio, fim - inicio));
}

std::string codificaUrl(std::string_view url) {
  // The address's own delimiters stay; only what cannot stand in it is encoded.
  return percentEncode(url, "-._~:/?#[]@!$&'()*+,;=");
}

TUtilWebservices_ZYN::TUtilWebservices_ZYN(Ligacoes ligacoes) : ligacoes_(std::move(ligacoes)) {}

std::string TUtilWebservices_ZYN::leBase(const TextSetting& setting) const {
  // Without settings, every address, and so every call, throws.
  if (ligacoes_.config == nullptr) throw Exception("Sem configuração dos serviços web.");
  const std::string lido = ligacoes_.config->read(setting);
  // A blank or all-space value counts as unset, and the error names its section and key.
  const std::string valor(trim(lido));
  if (valor.empty())
    throw Exception("Endereço do serviço web não configurado: [" + std::string(setting.section) + "] " +
                    std::string(setting.key));
  return valor;
}

std::string TUtilWebservices_ZYN::cWS_BASE_HTTP() const { return leBase(settings::kWebservicesBaseHttp); }
std::string TUtilWebservices_ZYN::cWS_VELTRA_NIVRA() const {
  return leBase(settings::kWebservicesVeltraNivra);
}

std::string TUtilWebservices_ZYN::FormatWebService(int32_t portaProducao, int32_t portaDesenvolvimento,
                                                   std::string_view servico) const {
  std::error_code erro;
  // With the error_code overload, a failed check counts as production. With the flag file present,
  // login is built as the base address followed by ":3013/loginNivra/".
  const bool desenvolvimento = std::filesystem::exists(ligacoes_.pastaBdcli / kArquivoDesenvolvimento, erro);
  return cWS_BASE_HTTP() + ":" + std::to_string(desenvolvimento ? portaDesenvolvimento : portaProducao) +
         "/" + std::string(servico) + "/";
}

std::string TUtilWebservices_ZYN::cWS_LOGIN_NIVRA() const {
  return FormatWebService(3001, 3013, "loginNivra");
}
// The info service uses port 3003 in both modes.
std::string TUtilWebservices_ZYN::cWS_INFO_NIVRA() const { return FormatWebService(3003, 3003, "infoNivra"); }
std::string TUtilWebservices_ZYN::cWS_VERSOES_SISTEMAS() const {
  return FormatWebService(3004, 3014, "versoesSistemas");
}

std::string TUtilWebservices_ZYN::chamaRest(std::string method, std::string url, std::string body,
                                            const Proxy& proxy, UsoProxy uso) {
  if (ligacoes_.http == nullptr) throw Exception("Sem cliente HTTP para os serviços web.");
  HttpRequest pedido;
  pedido.method = std::move(method);
  pedido.url = std::move(url);
  // Only POST carries a body, sent as JSON; the body given with a GET is dropped.
  if (pedido.method == "POST") {
    pedido.body = std::move(body);
    pedido.setHeader("Content-Type", "application/json");
  }
  // The version calls set the proxy whatever the flag says; an empty host
  // is then no proxy.
  const bool usa = uso == UsoProxy::Sempre ? !proxy.host.empty() : proxy.usa;
  if (usa) pedido.proxy = RProxy{proxy.host, proxy.porta, proxy.usuario, proxy.senha};
  return ligacoes_.http->send(pedido).body;
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::existeUsuarioAcessoNivra(std::string_view usuario,
                                                                          const Proxy& proxy,
                                                                          std::string& resposta) {
  resposta =
      chamaRest("GET", codificaUrl(cWS_INFO_NIVRA() + "existeUsuarioAcessoNivra/" + std::string(usuario)), {},
                proxy, UsoProxy::SeMarcado);
  // resposta keeps the raw reply even when it does not parse, so callers can log it.
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::existeUsuarioAcessoNivra(std::string_view usuario,
                                                                          std::string& resposta) {
  return existeUsuarioAcessoNivra(usuario, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getDadosEscritorio(int32_t codigo, std::string_view cnpj,
                                                                    const Proxy& proxy,
                                                                    std::string& resposta) {
  // A CNPJ "12.345.678/0001-90" becomes "12.345.678%2F0001-90", so its slash is not read as a path
  // separator.
  const std::string cnpjUrl = replaceAll(cnpj, "/", "%2F");
  resposta = chamaRest(
      "GET", codificaUrl(cWS_VELTRA_NIVRA() + "getDadosEscritorio/" + std::to_string(codigo) + "/") + cnpjUrl,
      {}, proxy, UsoProxy::SeMarcado);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getDadosEscritorio(int32_t codigo, std::string_view cnpj,
                                                                    std::string& resposta) {
  return getDadosEscritorio(codigo, cnpj, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getVersaoSistema(int32_t sistema, const Proxy& proxy,
                                                                  std::string& resposta) {
  resposta =
      chamaRest("GET", codificaUrl(cWS_VERSOES_SISTEMAS() + "getVersaoModulo/" + std::to_string(sistema)), {},
                proxy, UsoProxy::Sempre);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getVersaoSistema(int32_t sistema, std::string& resposta) {
  return getVersaoSistema(sistema, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::setVersaoSistema(int32_t sistema, std::string_view versao,
                                                                  const Proxy& proxy, std::string& resposta) {
  resposta = chamaRest("GET",
                       codificaUrl(cWS_VERSOES_SISTEMAS() + "setVersaoModulo/" + std::to_string(sistema) +
                                   "/" + std::string(versao)),
                       {}, proxy, UsoProxy::Sempre);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::setVersaoSistema(int32_t sistema, std::string_view versao,
                                                                  std::string& resposta) {
  return setVersaoSistema(sistema, versao, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getInformacoesZAZozazavezi(int32_t codigo,
                                                                            const Proxy& proxy,
                                                                            std::string& resposta) {
  JsonValue pedido = JsonValue::object();
  pedido.add("personalizacao", JsonValue::number(int64_t{codigo}));
  JsonValue corpo = JsonValue::object();
  // The request {"personalizacao": codigo} is converted to Win-1252, encrypted and sent as the
  // Base64 text of a "body" field.
  corpo.add("body", JsonValue::string(ecs(toWin1252(pedido.toJson()), ligacoes_.cifra)));
  resposta = chamaRest("POST", codificaUrl(cWS_VELTRA_NIVRA() + "getInformacoesZAZozazavezi"),
                       jsonToWin1252(corpo.toJson()), proxy, UsoProxy::SeMarcado);
  std::string claro;
  try {
    // The whole reply body is expected to be the Base64 of the encrypted JSON; errors other than
    // EArchiveError propagate to the caller.
    claro = dcs(resposta, ligacoes_.cifra);
  } catch (const EArchiveError&) {
    return std::nullopt;  // not Base64: not a reply of ours
  }
  return TJSONHelper_ZYN::tryParseJSONValue(claro);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::internalLoginNivra(std::string_view usuario,
                                                                    std::string_view senha,
                                                                    const Proxy& proxy,
                                                                    std::string& resposta) {
  const std::string url =
      codificaUrl(cWS_LOGIN_NIVRA() + "loginNivra/" + std::string(usuario) + "/" + std::string(senha));
  // The full address is replaced first, which hides the user and password together, then any stray
  // copy of the password; an empty password is left alone, as there is nothing to hide.
  auto semSenha = [&](std::string_view texto) {
    std::string limpo = replaceAll(texto, url, "<loginNivra>");
    return senha.empty() ? limpo : replaceAll(limpo, senha, "***");
  };
  try {
    resposta = chamaRest("GET", url, {}, proxy, UsoProxy::SeMarcado);
  } catch (const EIdHTTPProtocolException& e) {
    // Each error is rethrown as its own type with masked texts so callers can still tell the kinds
    // apart; catch clauses are tried in order, so the generic Exception clause takes only what the
    // earlier ones did not.
    throw EIdHTTPProtocolException(e.ErrorCode(), semSenha(e.what()), semSenha(e.ErrorMessage()));
  } catch (const EIdConnectTimeout& e) {
    throw EIdConnectTimeout(semSenha(e.what()));
  } catch (const EIdReadTimeout& e) {
    throw EIdReadTimeout(semSenha(e.what()));
  } catch (const EIdOSSLConnectError& e) {
    throw EIdOSSLConnectError(semSenha(e.what()));
  } catch (const EIdSocketError& e) {
    throw EIdSocketError(semSenha(e.what()));
  } catch (const Exception& e) {
    throw Exception(semSenha(e.what()));
  }
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

}  // namespace zyn::vendor_services
