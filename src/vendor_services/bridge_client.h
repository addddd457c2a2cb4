#pragma once
// The client of the bridge service's HTTP JSON protocol (docs/protocol.md,
// "The bridge's HTTP JSON"): one POST of a JSON object to
// http://<host>:<HTTP_PORT>/metodosBridge per call, one JSON object back.
// Each operation builds its request, goes through internalGet and reads
// "retorno".
//
// Requests are JSON text with "metodo" first and the parameters in their
// order, sent as Windows-1252 bytes; dates are the date-time number (days
// since 30/12/1899) of the injected clock. Replies are read in the charset
// they declare; without one as UTF-8 when they are valid UTF-8, else as
// Windows-1252.
//
// The two hooks are set at start (the start-up installs OnGetIP) and read
// under a lock, so every thread may call every operation at once; each call
// has its own HTTP request.
//
// The bridge talks plain HTTP, so every payload inflates under a bound
// (kLimitePacote): a reply of a few hundred kilobytes could otherwise
// inflate to gigabytes in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "remote_methods/recursos_externos.h"

namespace zyn::vendor_services {

struct TProxyInfo {
  std::string FProxyHost;
  int32_t FProxyPorta = 0;
  std::string FProxyUsuario;
  std::string FProxySenha;

  bool usaProxy() const { return !FProxyHost.empty() && FProxyPorta != 0; }
};

class TClientMetodosBridge final : public remote_methods::TClientMetodosBridge {
 public:
  static constexpr std::string_view kPrefixoErro = "Erro ao buscar os dados do BridgeZYN. Erro :";
  static constexpr std::string_view kPrefixoRetornoOriginal =
      "Erro ao buscar os dados do BridgeZYN. Retorno original: ";
  static constexpr std::string_view kPrefixoErroPapeisParede =
      "Erro no download dos papeis de parede do nivra: ";
  static constexpr std::string_view kPrefixoListaInvalida = "Erro ao buscar os dados do BridgeZYN. Lista ";
  // Followed by the file's path, " inválido: " and what was wrong.
  static constexpr std::string_view kPrefixoArquivoInvalido =
      "Erro ao buscar os dados do BridgeZYN. Arquivo ";
  // The most one payload entry (a list's JSON, a downloaded file) may
  // inflate to. The largest real payloads are the wallpapers: a PNG of the
  // largest screen they serve (3840 x 2160) holds at most about its raw
  // RGBA pixels, 33 MB; the bound doubles that.
  static constexpr size_t kLimitePacote = size_t{64} * 1024 * 1024;

  using OnGetIPHook = std::function<void(std::string& host)>;
  using OnGetProxyInfoHook = std::function<void(TProxyInfo& proxy)>;

  struct Dependencies {
    HttpClient& http;
    const Clock& clock;
    // [BRIDGE] HOST: the built-in host, used when the hook leaves none.
    // Empty: such a call fails before any request.
    std::string hostPadrao;
    int32_t portaHttp = 16385;  // [BRIDGE] HTTP_PORT
    // The service's message log as information; none: not written.
    std::function<void(std::string_view)> logInformacao;
    // Bytes one payload entry may inflate to (tests make it small).
    size_t limitePacote = kLimitePacote;
  };

  explicit TClientMetodosBridge(Dependencies dependencies);

  void setOnGetIP(OnGetIPHook hook);
  void setOnGetProxyInfo(OnGetProxyInfoHook hook);

  // The reply object when it carries a text or boolean "retorno"; none when
  // the reply is not a JSON object. Raises EExceptionTratadaInformativa_ZYN
  // with kPrefixoErro + class + " - " + message for every failure (the
  // bridge's "erroMsg" as class "Exception"), or with
  // kPrefixoRetornoOriginal + the reply for any other object.
  std::optional<JsonValue> internalGet(const JsonValue& prJSONRequisicao);

  // Lists: the array of the one-entry payload; empty when the reply is not
  // an object or the entry is no array. A "retorno" that is not a payload
  // raises the decoder's error.
  JsonValue AvisoDirectories();
  JsonValue getAvisoList(const std::string& prVersao);
  JsonValue getFAQList();
  JsonValue ROZIRList();
  JsonValue ROZIRPushList();
  // A failed request is logged (kPrefixoErroPapeisParede) and answers an
  // empty array.
  JsonValue BrasaoList();
  JsonValue WallPaperList();
  // The lists of the content synchroniser, which deletes what they do not
  // name: only a well-formed list answers, an empty one included. Any other
  // reply (no JSON object, no payload text in "retorno", a payload that does
  // not decode or inflates past the bound, an entry that is no JSON array)
  // raises EExceptionTratadaInformativa_ZYN with kPrefixoListaInvalida, the
  // method and what was wrong; a failed request raises as internalGet does.
  JsonValue getAvisoListOuErro(const std::string& prVersao);
  JsonValue getFAQListOuErro();
  JsonValue ROZIRListOuErro();
  JsonValue WallPaperListOuErro();
  JsonValue DirList(const std::string& ADir);
  JsonValue FileList(const std::string& ADir);

  // True unless the reply carries a boolean "retorno" of false.
  bool checkHashDownloadBase64(const std::string& prFileName, const std::string& prHash);
  // The "retorno" text; none when the reply is not an object.
  std::optional<std::string> DownloadBase64(const std::string& prFileName);
  size_t limitePacote() const { return deps_.limitePacote; }
  void ExcluirArquivo(const std::string& prFileName) override;
  void ExcluirDiretorio(const std::string& Value);
  // `arquivo` is already the payload (Base64 of a one-entry ZIP).
  void upload(const std::string& ADir, const std::string& arquivo, const std::string& AVersao,
              LocalDateTime AData, const std::string& AFileName, const std::string& AUsuario,
              bool SubstituirArquivo);
  void upload(const std::string& ADir, std::istream& stream, const std::string& AVersao, LocalDateTime AData,
              const std::string& AFileName, const std::string& AUsuario, bool SubstituirArquivo);
  void UploadROZIR(const JsonValue& prJSON);

 private:
  // internalGet, with the reply's text left in `texto`.
  std::optional<JsonValue> pede(const JsonValue& prJSONRequisicao, std::string& texto);
  JsonValue lista(const JsonValue& requisicao);
  JsonValue listaOuErro(const JsonValue& requisicao);
  JsonValue listaDatada(std::string_view metodo);

  Dependencies deps_;
  std::mutex ganchos_;
  OnGetIPHook onGetIP_;
  OnGetProxyInfoHook onGetProxyInfo_;
};

// The host hook of the service: while "BridgeZYN.ini" lies in the base
// folder, the host becomes its [BridgeZYN] HostName, or `hostPadrao` when
// the key is missing; otherwise the host stays as it came.
void OnGetIP(const std::filesystem::path& baseDir, const std::string& hostPadrao, std::string& Value);

}  // namespace zyn::vendor_services
