#include "vendor_services/util_webservices.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/core/exceptions.h"
#include "common/net/http_client.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::vendor_services {

namespace {

using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Contexto iniciaCifra(const ChaveCifra& chave, bool cifra) {
  if (chave.chave.size() != 16 || chave.vetor.size() != 16)
    throw Exception("A chave e o vetor da cifra devem ter 16 bytes.");
  Contexto ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                        reinterpret_cast<const unsigned char*>(chave.chave.data()),
                        reinterpret_cast<const unsigned char*>(chave.vetor.data()), cifra ? 1 : 0) != 1)
    throw Exception("Falha ao iniciar a cifra.");
  return ctx;
}

std::string executaCifra(EVP_CIPHER_CTX* ctx, std::string_view entrada) {
  std::string saida(entrada.size() + 32, '\0');
  int parcial = 0;
  int fim = 0;
  auto* out = reinterpret_cast<unsigned char*>(saida.data());
  if (EVP_CipherUpdate(ctx, out, &parcial, reinterpret_cast<const unsigned char*>(entrada.data()),
                       static_cast<int>(entrada.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, out + parcial, &fim) != 1)
    throw Exception("Falha na cifra.");
  saida.resize(static_cast<size_t>(parcial + fim));
  return saida;
}

bool ehReservadoOuLivre(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != '\0';
}

}  // namespace

ChaveCifra ChaveCifra::deSegredos(const SecretsFile& segredos) {
  return {segredos.getOr(kSegredoChaveCifra, kChaveCifraPadrao),
          segredos.getOr(kSegredoVetorCifra, kVetorCifraPadrao)};
}

std::string ecs(std::string_view bytes, const ChaveCifra& chave) {
  // EVP's own padding is the one the maker's services expect: N bytes of
  // value N, a whole block when the text fills its last one.
  Contexto ctx = iniciaCifra(chave, true);
  return base64Encode(executaCifra(ctx.get(), bytes));
}

std::string dcs(std::string_view base64, const ChaveCifra& chave) {
  const std::string cifrado = base64Decode(base64);
  Contexto ctx = iniciaCifra(chave, false);
  // The peer's padding is not checked: the trim below takes it off, and a
  // text that is not ours then simply fails to parse for the caller.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string claro = executaCifra(ctx.get(), std::string_view(cifrado).substr(0, cifrado.size() / 16 * 16));
  size_t inicio = 0;
  size_t fim = claro.size();
  while (inicio < fim && static_cast<unsigned char>(claro[inicio]) <= 32) ++inicio;
  while (fim > inicio && static_cast<unsigned char>(claro[fim - 1]) <= 32) --fim;
  return fromUtf8OrWin1252(std::string_view(claro).substr(inicio, fim - inicio));
}

std::string codificaUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (ehReservadoOuLivre(c)) {
      saida += ch;
    } else {
      saida += '%';
      saida += kHex[c >> 4];
      saida += kHex[c & 15];
    }
  }
  return saida;
}

TUtilWebservices_ZYN::TUtilWebservices_ZYN(Ligacoes ligacoes) : ligacoes_(std::move(ligacoes)) {}

std::string TUtilWebservices_ZYN::leBase(std::string_view chave) const {
  if (ligacoes_.config == nullptr) throw Exception("Sem configuração dos serviços web.");
  const std::string lido = ligacoes_.config->readString(kSecao, chave, "");
  const std::string valor(trim(lido));
  if (valor.empty())
    throw Exception("Endereço do serviço web não configurado: [" + std::string(kSecao) + "] " +
                    std::string(chave));
  return valor;
}

std::string TUtilWebservices_ZYN::cWS_BASE_HTTP() const { return leBase(kChaveBaseHttp); }
std::string TUtilWebservices_ZYN::cWS_VELTRA_NIVRA() const { return leBase(kChaveVeltraNivra); }

std::string TUtilWebservices_ZYN::FormatWebService(int32_t portaProducao, int32_t portaDesenvolvimento,
                                                   std::string_view servico) const {
  std::error_code erro;
  const bool desenvolvimento = std::filesystem::exists(ligacoes_.pastaBdcli / kArquivoDesenvolvimento, erro);
  return cWS_BASE_HTTP() + ":" + std::to_string(desenvolvimento ? portaDesenvolvimento : portaProducao) + "/" +
         std::string(servico) + "/";
}

std::string TUtilWebservices_ZYN::cWS_LOGIN_NIVRA() const { return FormatWebService(3001, 3013, "loginNivra"); }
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
  resposta = chamaRest("GET", codificaUrl(cWS_INFO_NIVRA() + "existeUsuarioAcessoNivra/" + std::string(usuario)),
                       {}, proxy, UsoProxy::SeMarcado);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::existeUsuarioAcessoNivra(std::string_view usuario,
                                                                          std::string& resposta) {
  return existeUsuarioAcessoNivra(usuario, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getDadosEscritorio(int32_t codigo, std::string_view cnpj,
                                                                    const Proxy& proxy, std::string& resposta) {
  const std::string cnpjUrl = replaceAll(cnpj, "/", "%2F");
  resposta = chamaRest("GET",
                       codificaUrl(cWS_VELTRA_NIVRA() + "getDadosEscritorio/" + std::to_string(codigo) + "/") +
                           cnpjUrl,
                       {}, proxy, UsoProxy::SeMarcado);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getDadosEscritorio(int32_t codigo, std::string_view cnpj,
                                                                    std::string& resposta) {
  return getDadosEscritorio(codigo, cnpj, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getVersaoSistema(int32_t sistema, const Proxy& proxy,
                                                                  std::string& resposta) {
  resposta = chamaRest("GET", codificaUrl(cWS_VERSOES_SISTEMAS() + "getVersaoModulo/" + std::to_string(sistema)),
                       {}, proxy, UsoProxy::Sempre);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getVersaoSistema(int32_t sistema, std::string& resposta) {
  return getVersaoSistema(sistema, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::setVersaoSistema(int32_t sistema, std::string_view versao,
                                                                  const Proxy& proxy, std::string& resposta) {
  resposta = chamaRest("GET",
                       codificaUrl(cWS_VERSOES_SISTEMAS() + "setVersaoModulo/" + std::to_string(sistema) + "/" +
                                   std::string(versao)),
                       {}, proxy, UsoProxy::Sempre);
  return TJSONHelper_ZYN::tryParseJSONValue(resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::setVersaoSistema(int32_t sistema, std::string_view versao,
                                                                  std::string& resposta) {
  return setVersaoSistema(sistema, versao, Proxy{}, resposta);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::getInformacoesZAZozazavezi(int32_t codigo, const Proxy& proxy,
                                                                            std::string& resposta) {
  JsonValue pedido = JsonValue::object();
  pedido.add("personalizacao", JsonValue::number(int64_t{codigo}));
  JsonValue corpo = JsonValue::object();
  corpo.add("body", JsonValue::string(ecs(toWin1252(pedido.toJson()), ligacoes_.cifra)));
  resposta = chamaRest("POST", codificaUrl(cWS_VELTRA_NIVRA() + "getInformacoesZAZozazavezi"),
                       jsonToWin1252(corpo.toJson()), proxy, UsoProxy::SeMarcado);
  std::string claro;
  try {
    claro = dcs(resposta, ligacoes_.cifra);
  } catch (const EArchiveError&) {
    return std::nullopt;  // not Base64: not a reply of ours
  }
  return TJSONHelper_ZYN::tryParseJSONValue(claro);
}

TUtilWebservices_ZYN::Json TUtilWebservices_ZYN::internalLoginNivra(std::string_view usuario,
                                                                    std::string_view senha, const Proxy& proxy,
                                                                    std::string& resposta) {
  const std::string url =
      codificaUrl(cWS_LOGIN_NIVRA() + "loginNivra/" + std::string(usuario) + "/" + std::string(senha));
  auto semSenha = [&](std::string_view texto) {
    std::string limpo = replaceAll(texto, url, "<loginNivra>");
    return senha.empty() ? limpo : replaceAll(limpo, senha, "***");
  };
  try {
    resposta = chamaRest("GET", url, {}, proxy, UsoProxy::SeMarcado);
  } catch (const EIdHTTPProtocolException& e) {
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
