#pragma once
// The client of the maker's REST services (TUtilWebservices_ZYN) and the
// string cipher of its BI-connection call (ecs / dcs).
//
// Each operation sends one request through the server's web transport (its
// time-outs, TLS peers verified) and answers the reply parsed as JSON, or
// none when the reply is not JSON; the raw reply goes to the out argument.
// Transport failures and error statuses reach the caller as the transport's
// exceptions, with the out argument left as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "common/text/json_helper.h"

namespace zyn {
class HttpClient;
class ServerConfig;
class SecretsFile;
}  // namespace zyn

namespace zyn::vendor_services {

// AES-128-CBC key and IV of the cipher, as the maker's services use them;
// the secrets WS_CIPHER_KEY and WS_CIPHER_IV replace them.
inline constexpr std::string_view kChaveCifraPadrao = "Tq9LwE4pRn7VdK2s";
inline constexpr std::string_view kVetorCifraPadrao = "Wr3NcX8mYh5GfL1k";
inline constexpr std::string_view kSegredoChaveCifra = "WS_CIPHER_KEY";
inline constexpr std::string_view kSegredoVetorCifra = "WS_CIPHER_IV";

struct ChaveCifra {
  std::string chave{kChaveCifraPadrao};  // 16 bytes
  std::string vetor{kVetorCifraPadrao};  // 16 bytes
  // The secrets file's values where it names them.
  static ChaveCifra deSegredos(const SecretsFile& segredos);
};

// The bytes enciphered (padding of 1 to 16 bytes of its own count), as one
// line of standard Base64. Raises zyn::Exception when the key or IV is not
// 16 bytes or the cipher library fails.
std::string ecs(std::string_view bytes, const ChaveCifra& chave = {});
// The Base64 text deciphered without a padding check, bytes of code 32 or
// less trimmed at both ends; UTF-8 when the rest is valid UTF-8, else read
// as Windows-1252. Raises EArchiveError for text that is not Base64.
std::string dcs(std::string_view base64, const ChaveCifra& chave = {});

// The whole URL percent-encoded (TIdURI.URLEncode): the characters a URL
// may hold stay, every other byte, "%" included, becomes %XX.
std::string codificaUrl(std::string_view url);

class TUtilWebservices_ZYN {
 public:
  // [WEBSERVICES] BASE_HTTP: the plain-HTTP base of the port-addressed
  // services, scheme and host, no port, no trailing "/". [WEBSERVICES]
  // VELTRA_NIVRA: the HTTPS base of the REST service, ending in "/veltraNivra/".
  // Present in the BDCLI folder: the development ports.
  static constexpr std::string_view kArquivoDesenvolvimento = "ws.dev";

  struct Proxy {
    std::string host;
    std::string usuario;
    std::string senha;
    int32_t porta = 0;
    bool usa = false;
  };

  struct Ligacoes {
    HttpClient* http = nullptr;
    ServerConfig* config = nullptr;  // [WEBSERVICES], read on every call
    std::filesystem::path pastaBdcli;
    ChaveCifra cifra;
  };

  explicit TUtilWebservices_ZYN(Ligacoes ligacoes);

  // Endpoint bases. Raise zyn::Exception while the base setting is unset.
  std::string cWS_BASE_HTTP() const;
  std::string cWS_VELTRA_NIVRA() const;
  std::string cWS_LOGIN_NIVRA() const;
  std::string cWS_INFO_NIVRA() const;
  std::string cWS_VERSOES_SISTEMAS() const;
  std::string FormatWebService(int32_t portaProducao, int32_t portaDesenvolvimento,
                               std::string_view servico) const;

  using Json = std::optional<JsonValue>;

  Json existeUsuarioAcessoNivra(std::string_view usuario, const Proxy& proxy, std::string& resposta);
  Json existeUsuarioAcessoNivra(std::string_view usuario, std::string& resposta);
  Json getDadosEscritorio(int32_t codigo, std::string_view cnpj, const Proxy& proxy, std::string& resposta);
  Json getDadosEscritorio(int32_t codigo, std::string_view cnpj, std::string& resposta);
  Json getVersaoSistema(int32_t sistema, const Proxy& proxy, std::string& resposta);
  Json getVersaoSistema(int32_t sistema, std::string& resposta);
  Json setVersaoSistema(int32_t sistema, std::string_view versao, const Proxy& proxy, std::string& resposta);
  Json setVersaoSistema(int32_t sistema, std::string_view versao, std::string& resposta);
  // The installation's BI connection data; the reply is enciphered both
  // ways. `resposta` gets the raw (enciphered) reply.
  Json getInformacoesZAZozazavezi(int32_t codigo, const Proxy& proxy, std::string& resposta);
  // The URL carries the password: failures are raised again with the
  // request's class but without the URL in their text.
  Json internalLoginNivra(std::string_view usuario, std::string_view senha, const Proxy& proxy,
                          std::string& resposta);

 private:
  enum class UsoProxy { SeMarcado, Sempre };
  std::string leBase(const TextSetting& setting) const;
  std::string chamaRest(std::string method, std::string url, std::string body, const Proxy& proxy,
                        UsoProxy uso);

  Ligacoes ligacoes_;
};

}  // namespace zyn::vendor_services
