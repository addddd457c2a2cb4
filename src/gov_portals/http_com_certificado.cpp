/*
 * Drives one certificate-authenticated HTTP request at a time through a single HttpSession owned
 * by the client. AbrirRequisicao resets the request object, SetaRequestHeader adds headers and
 * records them, EnviarRequisicao or EnviouRequisicao sends, and the get* methods read the answer
 * kept in that same object. Before each send, envia copies the open request, applies the protocol
 * option last written, and attaches the proxy and a client certificate found in the local
 * machine's store; transport failures come back as EOleException carrying the erro_http numbers.
 * InstalaCertificadoPFX and DesinstalaCertificadoPFX put the PFX into that store and take it out
 * again, keeping its SHA-1 thumbprint between the two calls.
 */
#include "gov_portals/http_com_certificado.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>

#include "common/config/server_config.h"
#include "common/text/hashes.h"
#include "common/text/tax_numbers.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "gov_portals/html_document.h"
#include "gov_portals/util_certificado.h"
#include "platform/certificate_store.h"

namespace zyn::gov_portals {

namespace {

// Line break used throughout the request and response logs built by getLog.
constexpr std::string_view kCrLf = "\r\n";

// Case-insensitive containment: both sides go through upperLatin, so an empty trecho always
// matches.
bool contemSemCaixa(std::string_view texto, std::string_view trecho) {
  return upperLatin(texto).find(upperLatin(trecho)) != std::string::npos;
}

// The option each protocol choice writes; none: nothing is written.
std::optional<uint32_t> opcaoDoProtocolo(TSecureProtocolZYN protocolo) {
  // Only envia reads these numbers. 0 and 2048 let a send go ahead; any other written value makes
  // it raise erro_http::kCanalSeguro.
  switch (protocolo) {
    case TSecureProtocolZYN::tspEmpty: return 0;
    case TSecureProtocolZYN::tspALL: return 168;
    case TSecureProtocolZYN::tspSSL2: return 8;
    case TSecureProtocolZYN::tspSSL3: return 32;
    case TSecureProtocolZYN::tspTLS1: return 128;
    case TSecureProtocolZYN::tspTLS1_1: return 512;
    case TSecureProtocolZYN::tspTLS1_2: return 2048;
    default: return std::nullopt;
  }
}

// Maps each transport failure kind to its erro_http number and a fixed Portuguese message, so
// callers can branch on ErrorCode alone.
EOleException erroDoTransporte(const ETransporteHttp& e) {
  switch (e.falha()) {
    case FalhaTransporte::Resolucao:
      return EOleException(erro_http::kNomeNaoResolvido, "O nome do servidor não pôde ser resolvido");
    case FalhaTransporte::Conexao:
      return EOleException(erro_http::kSemConexao, "Não foi possível conectar ao servidor");
    case FalhaTransporte::CanalSeguro:
      return EOleException(erro_http::kCanalSeguro, "Erro no suporte a canais seguros");
    case FalhaTransporte::CertificadoServidor:
      return EOleException(erro_http::kErroSeguranca, "Ocorreu um erro de segurança");
    case FalhaTransporte::ConexaoInterrompida:
      return EOleException(erro_http::kConexaoInterrompida,
                           "A conexão com o servidor foi interrompida de modo anormal");
    case FalhaTransporte::TempoEsgotado:
      return EOleException(erro_http::kTempoEsgotado, "O tempo limite da operação foi atingido");
    case FalhaTransporte::Outra: break;
  }
  // Outra, and any kind not listed, falls through to 12152, keeping the transport's own text when
  // it has any.
  const std::string texto = e.what();
  return EOleException(
      erro_http::kRespostaInvalida,
      texto.empty() ? "O servidor retornou uma resposta inválida ou não reconhecida" : texto);
}

// Lower-cases the header and takes what follows charset= up to ';', trimmed and unquoted. For
// example, 'text/html; Charset="UTF-8"; x=1' gives utf-8, and a header with no charset gives an
// empty string.
std::string charsetDe(std::string_view contentType) {
  const std::string tipo = lowerAscii(contentType);
  const auto pos = tipo.find("charset=");
  if (pos == std::string::npos) return {};
  std::string valor(trim(tipo.substr(pos + 8)));
  if (const auto fim = valor.find(';'); fim != std::string::npos) valor.resize(fim);
  valor = std::string(trim(valor));
  if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"')
    valor = valor.substr(1, valor.size() - 2);
  return valor;
}

// SHA-1 of the certificate's DER encoding as hex; the 20 digest bytes give the 40 characters that
// InstalaCertificadoPFX checks for.
std::string impressaoDigital(const x509_st* certificado) {
  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  X509_digest(certificado, EVP_sha1(), sha1, &tamanho);
  return BinaryStringToHex(std::string_view(reinterpret_cast<const char*>(sha1), tamanho));
}

}  // namespace

// Method name sent on the wire and written in the request log.
std::string_view getRequisicaoStr(TTipoRequisicao prTipo) {
  switch (prTipo) {
    case TTipoRequisicao::tprGet: return "GET";
    case TTipoRequisicao::tprPOST: return "POST";
    case TTipoRequisicao::tprPUT: return "PUT";
    case TTipoRequisicao::tprOPTIONS: return "OPTIONS";
    case TTipoRequisicao::tprDelete: return "DELETE";
    case TTipoRequisicao::tprPatch: return "PATCH";
  }
  // A value outside the six enumerators is sent as GET.
  return "GET";
}

// Prefixes are split on commas, trimmed, upper-cased, and empty items are dropped, so ' /a/ ,, /b'
// yields "/A/" and "/B".
ConfiguracaoPortais ConfiguracaoPortais::ler(ServerConfig& config) {
  ConfiguracaoPortais c;
  for (const std::string& prefixo : splitAll(config.read(settings::kPortaisPrefixosCanalSeguro), ',')) {
    const std::string limpo = upperLatin(trim(prefixo));
    if (!limpo.empty()) c.prefixosCanalSeguro.push_back(limpo);
  }
  c.dominioFornecedor = upperLatin(trim(config.read(settings::kPortaisDominioFornecedor)));
  c.paginaIP = std::string(trim(config.read(settings::kPortaisPaginaIp)));
  // Megabytes to bytes: a setting of 64 becomes 64 << 20 = 67108864.
  c.limiteArvore = static_cast<size_t>(config.read(settings::kArvoreXmlLimiteMb)) << 20;
  return c;
}

// ambiente_ is declared before sessao_, so it is already moved in when the session is built from
// its opcoesHttp; every send goes through this one session.
THTTPComCertificadoBase::THTTPComCertificadoBase(AmbienteHTTPCertificado ambiente)
    : ambiente_(std::move(ambiente)), sessao_(std::make_unique<HttpSession>(ambiente_.opcoesHttp)) {}

THTTPComCertificadoBase::~THTTPComCertificadoBase() = default;

// Guard for every reader of the request object: it raises EAssertionFailed until AbrirRequisicao
// or CriaHTTPComponent has created the object.
void THTTPComCertificadoBase::exigePedido(std::string_view mensagem) const {
  if (!pedido_) throw EAssertionFailed(std::string(mensagem));
}

void THTTPComCertificadoBase::CriaHTTPComponent() { pedido_.emplace(); }

// Starts a request. It refuses a second one while one is open, resets the method, URL and headers
// of the request object, clears the body, and lets OnAntesEnviarRequisicao fill it.
void THTTPComCertificadoBase::AbrirRequisicao(std::string_view prUrl, TTipoRequisicao prTipo) {
  // Recorded before the check, so the request log shows the URL and method even of a refused open.
  FURLUltimaRequisicao = std::string(prUrl);
  FTIPORequisicaoUltimaRequisicao = prTipo;
  if (FPossuiRequisicaoAberta) throw EAssertionFailed("Já existe uma requisiçao em aberto!");
  std::error_code ec;
  const auto lista = ambiente_.baseDir / "eSocialSite.txt";
  // The URL list is only appended to when eSocialSite.txt already exists; the file is never
  // created here, and an error from exists counts as absent.
  if (!ambiente_.baseDir.empty() && std::filesystem::exists(lista, ec)) {
    std::ofstream(lista, std::ios::app) << prUrl << "\r\n";
  }
  // Drops the parsed document of the previous answer, so getDocument parses the next one.
  FDocumento.reset();
  if (!pedido_) CriaHTTPComponent();
  // Opening resets what the request carries; the answer of the last send
  // and the protocol option stay with the request object.
  pedido_->http = HttpRequest{};
  pedido_->http.method = std::string(getRequisicaoStr(prTipo));
  pedido_->http.url = std::string(prUrl);
  FPossuiRequisicaoAberta = true;
  FData.clear();
  // The hook receives FData by reference and writes the body that envia sends for methods other
  // than GET.
  if (OnAntesEnviarRequisicao) OnAntesEnviarRequisicao(FData);
}

// A field already recorded since the last clear is ignored, so the first value set wins and the
// header is never added twice.
void THTTPComCertificadoBase::SetaRequestHeader(std::string_view prCampo, std::string_view prValor) {
  if (!FPossuiRequisicaoAberta) throw EAssertionFailed("Não possui nenhuma requisição aberta!");
  for (const TRequisicao& r : FHeadersUltimaRequisicao) {
    if (r.Campo == prCampo) return;
  }
  pedido_->http.setHeader(prCampo, std::string(prValor));
  FHeadersUltimaRequisicao.push_back({std::string(prCampo), std::string(prValor)});
}

// Re-applies the recorded headers to a freshly opened request; with none recorded it does nothing,
// even when no request is open.
void THTTPComCertificadoBase::RecuperaRequestHeaderUltimaRequisicao() {
  if (FHeadersUltimaRequisicao.empty()) return;
  if (!FPossuiRequisicaoAberta) throw EAssertionFailed("Não possui nenhuma requisição aberta!");
  for (const TRequisicao& r : FHeadersUltimaRequisicao) pedido_->http.setHeader(r.Campo, r.Valor);
}

void THTTPComCertificadoBase::ResetaURLRequisicao(std::string_view prUrl) {
  // A new request object; the handlers stay, so the body is built again.
  pedido_.reset();
  FPossuiRequisicaoAberta = false;
  AbrirRequisicao(prUrl, FTIPORequisicaoUltimaRequisicao);
  // Headers recorded before the reset are applied to the new request object.
  RecuperaRequestHeaderUltimaRequisicao();
}

// Works on the copy that envia sends. The certificate is used only when CertificadoCliente starts
// with kPrefixoSeletor; the rest of the selector, including the ':' and document added by
// InstalaCertificadoPFX, must occur in the subject name, compared without case.
void THTTPComCertificadoBase::configuraIdentidade(HttpRequest& request) {
  if (!FProxy.Host.empty()) {
    // The credentials are the proxy's: the portal never sees them.
    request.proxy = RProxy{FProxy.Host, FProxy.Porta, FProxy.Usuario, FProxy.Senha};
  }
  if (!startsWithIgnoreCase(CertificadoCliente, kPrefixoSeletor)) return;
  const std::string texto = CertificadoCliente.substr(kPrefixoSeletor.size());
  // Takes the first entry that has a private key and a matching subject; with no match, the
  // request goes without a client certificate.
  for (platform::EntradaCertificado& e : ambiente_.armazem.enumerar(platform::LocalStore::LocalMachine)) {
    if (!e.chave || !contemSemCaixa(GetSubjectName(e.certificado.get()), texto)) continue;
    // Runs when the transport prepares its TLS context; a certificate or key that OpenSSL refuses
    // surfaces as 12157.
    request.configureTls = [e](void* ctx) {
      auto* sslCtx = static_cast<SSL_CTX*>(ctx);
      if (SSL_CTX_use_certificate(sslCtx, e.certificado.get()) != 1 ||
          SSL_CTX_use_PrivateKey(sslCtx, e.chave.get()) != 1)
        throw EOleException(erro_http::kCanalSeguro, "Erro no suporte a canais seguros");
    };
    return;
  }
}

// Sends a copy of the open request, so the settings below never stay in the request object, and
// turns transport exceptions into EOleException.
HttpResponse THTTPComCertificadoBase::envia() {
  HttpRequest request = pedido_->http;
  // HTTP error statuses come back as answers, not exceptions; callers read the status themselves.
  request.statusErrorsRaise = false;
  request.followRedirects = true;
  // Government portals take minutes to answer on busy days.
  request.kind = RequestKind::Portal;
  // Body only for methods other than GET; FData set for a GET is ignored.
  if (request.method != "GET") request.body = FData;
  const std::optional<uint32_t> opcao = pedido_->opcaoProtocolo;
  // An option never written sets no TLS limit. 2048 caps the connection at TLS 1.2 and 0 leaves
  // the transport's default; any other value, including 168, raises 12157 before anything is sent.
  if (opcao) {
    if (*opcao == 2048) {
      request.tlsMax = VersaoTls::Tls1_2;
    } else if (*opcao != 0) {
      // Only versions older than TLS 1.2 named: nothing is offered.
      throw EOleException(erro_http::kCanalSeguro, "Erro no suporte a canais seguros");
    }
  }
  configuraIdentidade(request);
  try {
    return sessao_->send(request);
  } catch (const ETransporteHttp& e) {
    throw erroDoTransporte(e);
  }
}

// Keeps the low 16 bits of the error number (12157 stays 12157) in EnviarRequisicaoStatus for
// callers that read it after catching, then closes the request and rethrows.
void THTTPComCertificadoBase::falhaEnvio(const EOleException& e) {
  EnviarRequisicaoStatus = static_cast<uint32_t>(e.ErrorCode()) & 0xFFFF;
  FPossuiRequisicaoAberta = false;
  throw e;
}

void THTTPComCertificadoBase::EnviarRequisicao() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  // 100 stands while the send runs and after success; falhaEnvio overwrites it on failure.
  EnviarRequisicaoStatus = 100;
  if (SecureProtocol != TSecureProtocolZYN::tspNaoInformada) {
    // An explicit choice is written once and kept for every attempt; tspNaoInformada writes
    // nothing.
    if (const auto opcao = opcaoDoProtocolo(SecureProtocol)) escreveOpcaoProtocolo(*opcao);
  }
  // Destination rules apply only when the platform default is allowed and no protocol was chosen.
  const bool porDestino = UsarTLS_SSL_Padrao_Windows && SecureProtocol == TSecureProtocolZYN::tspNaoInformada;
  bool jaTentou = false;
  for (;;) {
    if (porDestino) {
      const std::string url = upperLatin(pedido_->http.url);
      bool listado = false;
      for (const std::string& prefixo : ambiente_.portais.prefixosCanalSeguro) {
        if (url.find(prefixo) != std::string::npos) listado = true;
      }
      const bool fornecedor = !ambiente_.portais.dominioFornecedor.empty() &&
                              url.find(ambiente_.portais.dominioFornecedor) != std::string::npos;
      // A listed prefix writes 0 and marks the retry as spent. Any other URL outside the vendor
      // domain writes 168 first, which envia refuses with 12157, and 0 on the retry. A vendor URL
      // keeps the option the request object already had on the first try and gets 168 on the
      // retry.
      if (listado) {
        escreveOpcaoProtocolo(0);
        jaTentou = true;
      } else if (!fornecedor) {
        escreveOpcaoProtocolo(jaTentou ? 0 : 168);
      } else if (jaTentou) {
        escreveOpcaoProtocolo(168);
      }
    }
    try {
      pedido_->resposta = envia();
      break;
    } catch (const EOleException& e) {
      const bool canal =
          e.ErrorCode() == erro_http::kCanalSeguro || e.ErrorCode() == erro_http::kConexaoInterrompida;
      // Only 12157 or 12030, only once, and only under the destination rules is retried;
      // everything else goes to falhaEnvio, which rethrows.
      if (canal && !jaTentou && porDestino) {
        jaTentou = true;
        continue;
      }
      falhaEnvio(e);
    }
  }
  FPossuiRequisicaoAberta = false;
  if (OnAposEnviarRequisicao) OnAposEnviarRequisicao();
  const int32_t status = pedido_->resposta->status;
  // Recorded headers survive a 429 or an expired-token answer, so they can be replayed by
  // ResetaURLRequisicao; otherwise they are cleared.
  if (status != 429 && !RetornoEhTokenExpirado(status, pedido_->resposta->body))
    LimpaRequestHeaderUltimaRequisicao();
}

// A single send with no protocol option written and no retry. A time-out (12002) closes the
// request and returns false, leaving EnviarRequisicaoStatus at 100; other failures rethrow through
// falhaEnvio, and recorded headers are never cleared here.
bool THTTPComCertificadoBase::EnviouRequisicao() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  EnviarRequisicaoStatus = 100;
  try {
    pedido_->resposta = envia();
  } catch (const EOleException& e) {
    if (e.ErrorCode() != erro_http::kTempoEsgotado) falhaEnvio(e);
    FPossuiRequisicaoAberta = false;
    return false;
  }
  FPossuiRequisicaoAberta = false;
  if (OnAposEnviarRequisicao) OnAposEnviarRequisicao();
  return true;
}

// No answer yet gives an empty string. UTF-8 and unknown charsets go through fromUtf8OrWin1252,
// and the four single-byte names decode as Windows-1252.
std::string THTTPComCertificadoBase::getResponseText() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  if (!pedido_->resposta) return {};
  const HttpResponse& r = *pedido_->resposta;
  const std::string charset = charsetDe(r.contentType);
  if (charset == "utf-8" || charset == "utf8") return fromUtf8OrWin1252(r.body);
  if (charset == "windows-1252" || charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii")
    return fromWin1252(r.body);
  return fromUtf8OrWin1252(r.body);
}

// 0 when the request was opened but no answer has arrived.
int32_t THTTPComCertificadoBase::getStatusCode() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  return pedido_->resposta ? pedido_->resposta->status : 0;
}

std::string THTTPComCertificadoBase::getStatusText() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  if (!pedido_->resposta) return {};
  // "HTTP/1.1 200 OK" -> "OK"
  const std::string& linha = pedido_->resposta->statusLine;
  const auto primeiro = linha.find(' ');
  if (primeiro == std::string::npos) return {};
  // Everything after the second space is the reason, so 'HTTP/1.1 404 Not Found' gives 'Not
  // Found'; a line with a single space gives an empty string.
  const auto segundo = linha.find(' ', primeiro + 1);
  return segundo == std::string::npos ? std::string() : linha.substr(segundo + 1);
}

// Names are compared without case; the first match wins, and a missing header gives an empty
// string.
std::string THTTPComCertificadoBase::getResponseHeader(std::string_view prCampo) {
  exigePedido("Não foi iniciada nenhuma requisição!");
  if (!pedido_->resposta) return {};
  for (const auto& [nome, valor] : pedido_->resposta->headers) {
    if (equalsIgnoreCase(nome, prCampo)) return valor;
  }
  return {};
}

std::string THTTPComCertificadoBase::getResponseStream() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  return pedido_->resposta ? pedido_->resposta->body : std::string();
}

// While a thumbprint is held, returns false and does nothing. Otherwise it loads the PFX, adds it
// to the store unless it is already there with a key, and points CertificadoCliente at it; returns
// true when the thumbprint has the 40 hex characters of SHA-1.
bool THTTPComCertificadoBase::InstalaCertificadoPFX() {
  if (!FImpressaoDigital.empty()) return false;
  if (CertificadoPFX == nullptr) throw Exception("Falta informar o certificado PFX!");
  // Snapshot of every thumbprint in the store before loading; DesinstalaCertificadoPFX leaves any
  // certificate in this list alone.
  FListaCertificadosInstalados.clear();
  std::vector<std::string> comChave;
  for (const auto& e : ambiente_.armazem.enumerar(platform::LocalStore::LocalMachine)) {
    FListaCertificadosInstalados.push_back(impressaoDigital(e.certificado.get()));
    if (e.chave) comChave.push_back(FListaCertificadosInstalados.back());
  }
  platform::EntradaCertificado entrada =
      ambiente_.armazem.carregarPfxDados(base64Decode(CertificadoPFX->PFXBase64()), CertificadoPFX->Senha());
  FImpressaoDigital = impressaoDigital(entrada.certificado.get());
  const std::string cn = CNDoNome(GetSubjectName(entrada.certificado.get()));
  // A certificate already in the store with its key is not added again: the
  // removal leaves it alone, so a copy would stay behind every conversation.
  if (std::find(comChave.begin(), comChave.end(), FImpressaoDigital) == comChave.end())
    ambiente_.armazem.instalar(std::move(entrada));
  // Reinf uses the CN of the loaded certificate with &amp; turned back into &; other portals use
  // the subject name reported by CertificadoPFX.
  const std::string nome = FReinfFiscal ? replaceAll(cn, "&amp;", "&") : CertificadoPFX->SubjectName();
  CertificadoCliente = std::string(kPrefixoSeletor) + nome + ":" +
                       TCNPJ_CPF_CGC_Unificado::SemPontuacao(CertificadoPFX->Documento());
  return FImpressaoDigital.size() == 40;
}

// Always answers true. Nothing is removed when no thumbprint is held, or when the thumbprint was
// already in the store before installation.
bool THTTPComCertificadoBase::DesinstalaCertificadoPFX() {
  if (CertificadoPFX == nullptr) throw Exception("Falta informar o certificado PFX!");
  if (FImpressaoDigital.empty()) return true;
  for (const std::string& antes : FListaCertificadosInstalados) {
    if (antes == FImpressaoDigital) return true;
  }
  for (const auto& e : ambiente_.armazem.enumerar(platform::LocalStore::LocalMachine)) {
    // Only entries with an empty arquivo are candidates; the first one with the same thumbprint is
    // removed.
    if (e.arquivo.empty() && impressaoDigital(e.certificado.get()) == FImpressaoDigital) {
      ambiente_.armazem.desinstalar(e.certificado.get());
      break;
    }
  }
  return true;
}

// The request part comes from the fields recorded by AbrirRequisicao and SetaRequestHeader and
// from FData, so it can be logged before any send. The response part reads the request object.
std::string THTTPComCertificadoBase::getLog(TTypeLog prTipo) {
  std::string s(kCrLf);
  if (prTipo == TTypeLog::tpRequest) {
    s += "======================= [ REQUEST ] =======================";
    s += kCrLf;
    s += "METHOD: " + std::string(getRequisicaoStr(FTIPORequisicaoUltimaRequisicao)) + std::string(kCrLf);
    s += "URL: " + FURLUltimaRequisicao + std::string(kCrLf);
    s += "HTTP VER: HTTP/1.1" + std::string(kCrLf);
    s += kCrLf;
    s += "---------------------- [ HEADERS ] ------------------------";
    s += kCrLf;
    if (FHeadersUltimaRequisicao.empty()) s += "(nenhum cabeçalho retornado)";
    for (const TRequisicao& r : FHeadersUltimaRequisicao) s += r.Campo + ": " + r.Valor + "\r";
    s += kCrLf;
    s += "----------------------- [ BODY ] --------------------------";
    s += kCrLf;
    s += FData;
    s += kCrLf;
    return s;
  }
  // Status is 0 when there is no request object or no answer; the headers are then replaced by a
  // placeholder.
  const int32_t status = pedido_ && pedido_->resposta ? pedido_->resposta->status : 0;
  s += "======================= [ RESPONSE ] ======================";
  s += kCrLf;
  s += "STATUS: " + std::to_string(status) + " " + (pedido_ ? getStatusText() : std::string()) +
       std::string(kCrLf);
  s += kCrLf;
  s += "---------------------- [ HEADERS ] ------------------------";
  s += kCrLf;
  std::string contentType;
  if (status > 0) {
    for (const auto& [nome, valor] : pedido_->resposta->headers) {
      s += nome + ": " + valor + std::string(kCrLf);
      if (equalsIgnoreCase(nome, "Content-Type")) contentType = valor;
    }
  } else {
    s += "(nenhum cabeçalho retornado)";
  }
  s += "\r";
  s += "----------------------- [ BODY ] --------------------------";
  s += kCrLf;
  // The body is printed as text only when getBodyIsText accepts the Content-Type found among the
  // headers; with no headers, the empty type decides.
  s += getBodyIsText(contentType) ? getResponseText() : std::string("[ARQUIVO BINÁRIO]");
  s += kCrLf;
  return s;
}

// Returns prIP unchanged when it is given. Otherwise it GETs the configured page and returns the
// text after 'Meu ip é ' up to the next '<', or an empty string when the marker is missing.
std::string THTTPComCertificadoBase::BuscaIP_INTERNET(std::string_view prIP) {
  if (!prIP.empty()) return std::string(prIP);
  if (ambiente_.portais.paginaIP.empty())
    throw Exception("A página do endereço público não está configurada ([PORTAIS] PAGINA_IP)");
  // Clears the body hook, so a caller's builder neither runs for this GET nor stays installed
  // afterwards.
  OnAntesEnviarRequisicao = nullptr;
  AbrirRequisicao(ambiente_.portais.paginaIP, TTipoRequisicao::tprGet);
  EnviarRequisicao();
  const std::string texto = getResponseText();
  constexpr std::string_view kMarca = "Meu ip é ";
  const auto inicio = texto.find(kMarca);
  if (inicio == std::string::npos) return {};
  const auto depois = inicio + kMarca.size();
  return texto.substr(depois, texto.find('<', depois) - depois);
}

// Parsed once per answer and cached until the next AbrirRequisicao. OnTrataHTMLDocument may
// rewrite the HTML first, and the document is given limiteArvore as its size limit.
THtmlDocument* THTTPComCertificadoBase::getDocument() {
  exigePedido("Não foi iniciada nenhuma requisição!");
  if (!FDocumento) {
    std::string html = getResponseText();
    if (OnTrataHTMLDocument) html = OnTrataHTMLDocument(html);
    FDocumento = std::make_unique<THtmlDocument>(html, ambiente_.portais.limiteArvore);
  }
  return FDocumento.get();
}

}  // namespace zyn::gov_portals
