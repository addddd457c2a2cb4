#pragma once
// The base of the clients that browse government web forms as a browser
// would, authenticated by a company's digital certificate: one request at a
// time over one HTTP session of the common transport (its cookies live as
// long as the client), the client certificate chosen from the local
// machine's store by subject, the secure-protocol option chosen by
// destination with one retry, the kept headers of the last request for a
// replay, and readable request and response logs.
//
// Failures of a send raise EOleException with the number the Windows HTTP
// service gave for the case, so callers branch on numbers, never on text.
// Opening a request connects nothing: a host that cannot be reached fails
// at the send (12029), never as TSemConexaoInternetException at the open.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/net/http_client.h"
#include "common/text/types_unificado.h"

namespace zyn {
class ServerConfig;
class TObjCertificado;
namespace platform {
class ArmazemCertificados;
}
}  // namespace zyn

namespace zyn::gov_portals {

class THtmlDocument;
class THtmlElementCollection;

enum class TTipoRequisicao { tprGet, tprPOST, tprPUT, tprOPTIONS, tprDelete, tprPatch };
std::string_view getRequisicaoStr(TTipoRequisicao prTipo);

enum class TTypeLog { tpRequest, tpResponse };

struct RProxyConfiguracao {
  std::string Host;
  int32_t Porta = 0;
  std::string Usuario;
  std::string Senha;
};

struct TRequisicao {
  std::string Campo;
  std::string Valor;
};

// The machine cannot reach the destination. Never raised by this client
// (opening connects nothing); kept for the callers that catch it.
ZYN_DECLARE_EXCEPTION(TSemConexaoInternetException, Exception);

// A failure of the request object with its system error number.
class EOleException : public Exception {
 public:
  EOleException(int32_t errorCode, const std::string& message) : Exception(message), errorCode_(errorCode) {}
  std::string_view className() const override { return "EOleException"; }
  int32_t ErrorCode() const { return errorCode_; }

 private:
  int32_t errorCode_;
};

// The numbers of the Windows HTTP service this client answers with.
namespace erro_http {
inline constexpr int32_t kTempoEsgotado = 12002;
inline constexpr int32_t kNomeNaoResolvido = 12007;
inline constexpr int32_t kSemConexao = 12029;
inline constexpr int32_t kConexaoInterrompida = 12030;
inline constexpr int32_t kRespostaInvalida = 12152;
inline constexpr int32_t kCanalSeguro = 12157;
inline constexpr int32_t kErroSeguranca = 12175;
}  // namespace erro_http

// The destinations of [PORTAIS] that steer the choice of protocol, and the
// page that echoes the public address. No defaults: the installation's.
struct ConfiguracaoPortais {
  // Upper-case URL prefixes sent with option 0 and never retried.
  std::vector<std::string> prefixosCanalSeguro;
  // The vendor's web-portal domain, upper case; empty matches nothing.
  std::string dominioFornecedor;
  std::string paginaIP;
  // The largest tree of an HTML answer ([SERVER] ARVORE_XML_LIMITE_MB).
  size_t limiteArvore = size_t{settings::kArvoreXmlLimiteMb.defaultValue} << 20;

  static ConfiguracaoPortais ler(ServerConfig& config);
};

// What a portal client works with, made by its owner.
struct AmbienteHTTPCertificado {
  platform::ArmazemCertificados& armazem;
  // Time-outs and the CA file of the common transport.
  HttpClientOptions opcoesHttp;
  ConfiguracaoPortais portais;
  // The base folder, where "eSocialSite.txt" lists the opened URLs.
  std::filesystem::path baseDir;
};

class THTTPComCertificadoBase {
 public:
  static constexpr std::string_view kPrefixoSeletor = "LOCAL_MACHINE\\MY\\";

  explicit THTTPComCertificadoBase(AmbienteHTTPCertificado ambiente);
  virtual ~THTTPComCertificadoBase();
  THTTPComCertificadoBase(const THTTPComCertificadoBase&) = delete;
  THTTPComCertificadoBase& operator=(const THTTPComCertificadoBase&) = delete;

  // The answer's body as text: the declared charset, else UTF-8 when valid,
  // else Windows-1252.
  virtual std::string getResponseText();
  virtual void AbrirRequisicao(std::string_view prUrl, TTipoRequisicao prTipo);
  virtual void EnviarRequisicao();
  virtual void CriaHTTPComponent();

  // Sends, answering false on a time-out.
  bool EnviouRequisicao();

  void SetaRequestHeader(std::string_view prCampo, std::string_view prValor);
  void RecuperaRequestHeaderUltimaRequisicao();
  void LimpaRequestHeaderUltimaRequisicao() { FHeadersUltimaRequisicao.clear(); }
  void ResetaURLRequisicao(std::string_view prUrl);

  int32_t getStatusCode();
  std::string getStatusText();
  std::string getResponseHeader(std::string_view prCampo);
  // The body's bytes.
  std::string getResponseStream();

  // Puts CertificadoPFX into the local machine's store in this process's
  // memory (no file, no password outside the process) and selects it.
  bool InstalaCertificadoPFX();
  bool DesinstalaCertificadoPFX();

  std::string getLog(TTypeLog prTipo);
  // The public address: `prIP` when given, else the [PORTAIS] PAGINA_IP
  // page's "Meu ip é " text; raises when that page is not configured.
  std::string BuscaIP_INTERNET(std::string_view prIP);

  // The HTML document of the answer and its searches.
  THtmlDocument* getDocument();
  // Properties.
  TSecureProtocolZYN SecureProtocol = TSecureProtocolZYN::tspNaoInformada;
  std::string CertificadoCliente;
  TObjCertificado* CertificadoPFX = nullptr;  // not owned
  std::string CNPJ;
  bool UsarTLS_SSL_Padrao_Windows = true;
  // Kept for the callers that set it, but it opens no way back to plain
  // http: no request to an https address follows a redirect to http.
  bool HabilitaHttpsToHttpRedirects = false;
  bool FReinfFiscal = false;
  uint32_t EnviarRequisicaoStatus = 0;

  std::function<void(std::string& prData)> OnAntesEnviarRequisicao;
  std::function<void()> OnAposEnviarRequisicao;
  std::function<std::string(const std::string& prHTML)> OnTrataHTMLDocument;

  const std::string& ProxyHost() const { return FProxy.Host; }
  void setProxyHost(std::string v) { FProxy.Host = std::move(v); }
  int32_t ProxyPorta() const { return FProxy.Porta; }
  void setProxyPorta(int32_t v) { FProxy.Porta = v; }
  const std::string& ProxyUsuario() const { return FProxy.Usuario; }
  void setProxyUsuario(std::string v) { FProxy.Usuario = std::move(v); }
  const std::string& ProxySenha() const { return FProxy.Senha; }
  void setProxySenha(std::string v) { FProxy.Senha = std::move(v); }

  const std::string& URLUltimaRequisicao() const { return FURLUltimaRequisicao; }
  TTipoRequisicao TIPORequisicaoUltimaRequisicao() const { return FTIPORequisicaoUltimaRequisicao; }
  bool PossuiRequisicaoAberta() const { return FPossuiRequisicaoAberta; }
  const std::vector<TRequisicao>& HeadersUltimaRequisicao() const { return FHeadersUltimaRequisicao; }
  const std::vector<std::string>& ListaCertificadosInstalados() const { return FListaCertificadosInstalados; }
  const std::string& ImpressaoDigital() const { return FImpressaoDigital; }

 protected:
  const AmbienteHTTPCertificado& ambiente() const { return ambiente_; }
  // Writes the request object's secure-protocol option for the next send;
  // a subclass may watch the options as they are written.
  virtual void escreveOpcaoProtocolo(uint32_t opcao) { pedido_->opcaoProtocolo = opcao; }
  // The body of the open request.
  std::string FData;

 private:
  // The request object: what the open request carries and the answer of
  // its last send.
  struct Pedido {
    HttpRequest http;
    // The protocol option last written; none: never written.
    std::optional<uint32_t> opcaoProtocolo;
    std::optional<HttpResponse> resposta;
  };

  void exigePedido(std::string_view mensagem) const;
  HttpResponse envia();
  [[noreturn]] void falhaEnvio(const EOleException& e);
  void configuraIdentidade(HttpRequest& request);

  AmbienteHTTPCertificado ambiente_;
  std::unique_ptr<HttpSession> sessao_;
  std::optional<Pedido> pedido_;
  RProxyConfiguracao FProxy;
  std::string FImpressaoDigital;
  bool FPossuiRequisicaoAberta = false;
  std::vector<std::string> FListaCertificadosInstalados;
  std::vector<TRequisicao> FHeadersUltimaRequisicao;
  TTipoRequisicao FTIPORequisicaoUltimaRequisicao = TTipoRequisicao::tprGet;
  std::string FURLUltimaRequisicao;
  std::unique_ptr<THtmlDocument> FDocumento;
};

}  // namespace zyn::gov_portals
