/*
 * Automates the DCTFWeb portal on top of THTTPComCertificadoBase. Execute logs in with the
 * certificate, switches to an attorney role when the holder is another company, filters the
 * declaration list by Referencia, picks the matching row, transmits it when the row offers that,
 * and downloads the payment guide PDF into FArquivoPDF. Each step reads the page the previous one
 * left as the base's answer, scraping the ASP.NET hidden fields into members that the body
 * builders post back, so the order Logar, FiltrarGuia, SelecionarGuia, DownloadGuia is required.
 * Transmission hands the page's signing data to a local Java program over a loopback TCP line
 * protocol.
 */
#include "gov_portals/http_dctfweb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/config/server_config.h"
#include "common/text/json_helper.h"
#include "common/text/percent_encoding.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "platform/process.h"

namespace zyn::gov_portals {

namespace {

constexpr std::string_view kMensagemCertificadoAlheio =
    "O certificado configurado não pertence à empresa ou não possui procuração para a mesma";
constexpr std::string_view kMensagemSemJava =
    "Não foi encontrada a instalação do JAVA, verifique se está instalado e configurado corretamente";
constexpr std::string_view kMensagemSemAssinador =
    "Não foi possível se conectar ao serviço AssinadocZYN, a instalação de JAVA é necessária";
constexpr std::string_view kMensagemConexao =
    "Não foi possível enviar o evento, verifique sua conexão com a internet!";

// Reply codes of the signing program; 101 is always followed by a length-prefixed message.
constexpr int32_t kCodigoPronto = 100;
constexpr int32_t kCodigoErro = 101;

constexpr std::string_view kListaDctfs = "/AplicacoesWeb/DCTFWeb/Paginas/ListaDctfs.aspx";
constexpr std::string_view kPrefixoBotao = "ctl00$cphConteudo$tabelaListagemDctf$GridViewDctfs$ctl";

std::string baseUrl(const std::string& host) {
  std::string base = host.find("://") == std::string::npos ? "https://" + host : host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The text after `marca` up to `fim`; empty when the marker is missing.
std::string entre(std::string_view texto, std::string_view marca, std::string_view fim) {
  const auto inicio = texto.find(marca);
  if (inicio == std::string_view::npos) return {};
  const auto de = inicio + marca.size();
  const auto ate = texto.find(fim, de);
  // A missing end marker takes the rest of the text.
  return std::string(texto.substr(de, ate == std::string_view::npos ? std::string_view::npos : ate - de));
}

// Matches a hidden input written exactly as id="..." value="; other attribute order or spacing is
// not found and gives an empty value.
std::string marcador(std::string_view campo) { return "id=\"" + std::string(campo) + "\" value=\""; }

std::string campoDaPagina(std::string_view pagina, std::string_view campo) {
  return entre(pagina, marcador(campo), "\"");
}

// Drops '.', '/' and '-', so a formatted CNPJ and a plain one compare equal.
std::string semPontuacaoCnpj(std::string_view cnpj) {
  std::string limpo;
  for (const char c : cnpj) {
    if (c != '.' && c != '/' && c != '-') limpo += c;
  }
  return limpo;
}

// The CNPJ after `rotulo` and one separator, without its punctuation.
std::string cnpjApos(std::string_view pagina, std::string_view rotulo) {
  const auto pos = pagina.find(rotulo);
  if (pos == std::string_view::npos) return {};
  // Takes 18 characters, the length of a punctuated CNPJ, clamped at the end of the page.
  return semPontuacaoCnpj(pagina.substr(std::min(pagina.size(), pos + rotulo.size() + 1), 18));
}

// What follows the first `marca` (and `extra` more characters); empty when missing.
std::string_view aposMarca(std::string_view texto, std::string_view marca, size_t extra = 0) {
  const auto pos = texto.find(marca);
  if (pos == std::string_view::npos) return {};
  const size_t de = pos + marca.size() + extra;
  // A start at or past the end yields an empty view rather than throwing.
  return de >= texto.size() ? std::string_view() : texto.substr(de);
}

}  // namespace

// Percent-encodes a value for a form body; the scraped hidden fields pass through it before being
// posted.
std::string enc(std::string_view x) { return percentEncode(x); }

// Host names are trimmed; the signer wait is read as seconds, and the retry count is used as is by
// IniciarTransmissao.
ConfiguracaoDCTFWeb ConfiguracaoDCTFWeb::ler(ServerConfig& config) {
  ConfiguracaoDCTFWeb c;
  c.hostEcac = std::string(trim(config.read(settings::kDctfWebHostEcac)));
  c.hostDctfWeb = std::string(trim(config.read(settings::kDctfWebHostDctfWeb)));
  c.websocketAssinador = std::string(trim(config.read(settings::kDctfWebWebsocketAssinador)));
  c.portaAssinador = config.read(settings::kDctfWebPortaAssinador);
  c.java = config.read(settings::kDctfWebJava);
  c.esperaAssinador = std::chrono::seconds(config.read(settings::kDctfWebEsperaAssinador));
  c.tentativasAssinador = config.read(settings::kDctfWebTentativasAssinador);
  return c;
}

// The TCP client of the signing program's line protocol.
class THTTPDCTFWeb::ClienteAssinador {
 public:
  // Holds one socket at a time; the destructor closes it.
  ClienteAssinador(int32_t porta, std::chrono::seconds espera) : porta_(porta), espera_(espera) {}
  ~ClienteAssinador() { desconecta(); }

  // False when nothing listens.
  bool conecta() {
    // Reconnecting always closes the previous socket first.
    desconecta();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    timeval tv{};
    // The wait bounds each send and each receive; a reply slower than that makes leBytes raise.
    tv.tv_sec = static_cast<time_t>(espera_.count());
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(static_cast<uint16_t>(porta_));
    // Always the loopback interface, at the configured port.
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
      desconecta();
      return false;
    }
    return true;
  }

  void desconecta() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Each message is a line ending in CRLF. Partial sends are continued and EINTR is retried;
  // MSG_NOSIGNAL turns a closed peer into an exception instead of SIGPIPE.
  void enviaLinha(std::string_view linha) {
    const std::string dados = std::string(linha) + "\r\n";
    size_t enviado = 0;
    while (enviado < dados.size()) {
      const ssize_t n = ::send(fd_, dados.data() + enviado, dados.size() - enviado, MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        throw Exception("Falha na comunicação com o serviço AssinadocZYN");
      }
      enviado += static_cast<size_t>(n);
    }
  }

  // Codes and lengths arrive as 4-byte big-endian integers.
  int32_t leCodigo() {
    uint32_t valor = 0;
    leBytes(reinterpret_cast<char*>(&valor), sizeof valor);
    return static_cast<int32_t>(ntohl(valor));
  }

  std::string leTexto() {
    const int32_t tamanho = leCodigo();
    // Rejects negative lengths and anything above 64 << 20 = 67108864 bytes before allocating.
    if (tamanho < 0 || tamanho > (64 << 20))
      throw Exception("Falha na comunicação com o serviço AssinadocZYN");
    std::string bytes(static_cast<size_t>(tamanho), '\0');
    leBytes(bytes.data(), bytes.size());
    return fromUtf8OrWin1252(bytes);
  }

 private:
  // Reads exactly tamanho bytes; a closed peer, a time-out or another error raises.
  void leBytes(char* destino, size_t tamanho) {
    size_t lido = 0;
    while (lido < tamanho) {
      const ssize_t n = ::recv(fd_, destino + lido, tamanho - lido, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Exception("Falha na comunicação com o serviço AssinadocZYN");
      lido += static_cast<size_t>(n);
    }
  }

  int32_t porta_;
  std::chrono::seconds espera_;
  int fd_ = -1;
};

THTTPDCTFWeb::THTTPDCTFWeb(AmbienteHTTPCertificado ambiente, AmbienteDCTFWeb dctf)
    : THTTPComCertificadoBase(std::move(ambiente)), dctf_(std::move(dctf)) {}

THTTPDCTFWeb::~THTTPDCTFWeb() = default;

std::string THTTPDCTFWeb::urlEcac(std::string_view caminho) const {
  return baseUrl(dctf_.config.hostEcac) + std::string(caminho);
}
std::string THTTPDCTFWeb::urlDctf(std::string_view caminho) const {
  return baseUrl(dctf_.config.hostDctfWeb) + std::string(caminho);
}

// Opens, sets headers and sends. The body builder is a member function bound to this, removed on
// both the normal and the throwing path so it never feeds a later request; passing nullptr leaves
// the hook empty.
void THTTPDCTFWeb::requisita(const std::string& url, TTipoRequisicao tipo, Construtor construtor,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
  if (construtor != nullptr)
    OnAntesEnviarRequisicao = [this, construtor](std::string& d) { (this->*construtor)(d); };
  try {
    AbrirRequisicao(url, tipo);
    for (const auto& [campo, valor] : headers) SetaRequestHeader(campo, valor);
    EnviarRequisicao();
  } catch (...) {
    OnAntesEnviarRequisicao = nullptr;
    throw;
  }
  OnAntesEnviarRequisicao = nullptr;
}

void THTTPDCTFWeb::Execute() {
  FMensagemErro.clear();
  FArquivoPDF.clear();
  try {
    // With no CertificadoObj the selector is only the prefix, whose empty rest matches any
    // subject, so the first store entry with a key is used.
    CertificadoCliente = std::string(kPrefixoSeletor) + (CertificadoObj ? CertificadoObj->SubjectName() : "");
    Logar();
    FiltrarGuia();
    SelecionarGuia();
    DownloadGuia();
  } catch (const std::exception& e) {
    // EnviarRequisicaoStatus holds the number of the last failed send, or 100 when the failure
    // came from parsing or the signer. 12157, 12027, 12007 and 12029 get kMensagemProxy, with the
    // original text logged; 12159 gets kMensagemConexao; anything else keeps the exception's text.
    switch (EnviarRequisicaoStatus) {
      case 12157:
      case 12027:
      case 12007:
      case 12029:
        FMensagemErro = std::string(kMensagemProxy);
        if (dctf_.logMensagem) dctf_.logMensagem("DCTFWeb (" + CNPJ + "): " + e.what());
        break;
      case 12159: FMensagemErro = std::string(kMensagemConexao); break;
      default: FMensagemErro = e.what();
    }
    // An exception with an empty message still leaves a text for the caller.
    if (FMensagemErro.empty()) FMensagemErro = std::string(kMensagemFalhaGeral);
    FArquivoPDF.clear();
  }
}

// Reads the five hidden fields from the current answer; a field missing from the page becomes
// empty.
void THTTPDCTFWeb::ExtrairParametros() {
  const std::string pagina = getResponseText();
  FEventTarget = campoDaPagina(pagina, "__EVENTTARGET");
  FEventArgument = campoDaPagina(pagina, "__EVENTARGUMENT");
  FViewState = campoDaPagina(pagina, "__VIEWSTATE");
  FViewStateGenerator = campoDaPagina(pagina, "__VIEWSTATEGENERATOR");
  FEventValidation = campoDaPagina(pagina, "__EVENTVALIDATION");
}

void THTTPDCTFWeb::Logar() {
  requisita(urlEcac("/autenticacao/Login/Certificado/"), TTipoRequisicao::tprGet, nullptr,
            {{"User-Agent", kUserAgent}});
  // The holder's CNPJ is read from the login answer and compared without punctuation.
  const std::string titular = cnpjApos(getResponseText(), "Titular do Certificado:");
  const std::string empresa = semPontuacaoCnpj(CNPJ);
  // A different holder switches to the attorney role and must then appear as 'Procurador de:' the
  // company on the e-CAC page, or Execute reports kMensagemCertificadoAlheio.
  if (titular != empresa) {
    requisita(urlEcac("/autenticacao/api/mudarpapel/procuradorpj/"), TTipoRequisicao::tprPOST,
              &THTTPDCTFWeb::AlteraPerfil, {{"Content-Type", kContentType}});
    requisita(urlEcac("/ecac/"), TTipoRequisicao::tprGet, nullptr, {});
    if (cnpjApos(getResponseText(), "Procurador de:") != empresa)
      throw Exception(std::string(kMensagemCertificadoAlheio));
  }
  // Leaves the DCTFWeb start page as the answer whose hidden fields FiltrarGuia posts back.
  requisita(urlDctf("/aplicacoesweb/DCTFWeb/Default.aspx"), TTipoRequisicao::tprGet, nullptr,
            {{"User-Agent", kUserAgent}});
}

// Role-change body: '=' followed by the unpunctuated CNPJ.
void THTTPDCTFWeb::AlteraPerfil(std::string& prData) { prData = "=" + semPontuacaoCnpj(CNPJ); }

void THTTPDCTFWeb::FiltrarGuia() {
  ExtrairParametros();
  // The resulting list page is what SelecionarGuia parses.
  requisita(urlDctf(kListaDctfs), TTipoRequisicao::tprPOST, &THTTPDCTFWeb::OnFiltrar,
            {{"Content-Type", kContentType}, {"Accept", kAccept}, {"User-Agent", kUserAgent}});
}

// Referencia is read as YYYYMM: 202403 gives ano 2024 and mes 03, so both dates become
// 01%2F03%2F2024. Fewer than 6 digits leave mes empty.
void THTTPDCTFWeb::OnFiltrar(std::string& prData) {
  const std::string ref = std::to_string(Referencia);
  const std::string mes = ref.size() >= 6 ? ref.substr(4, 2) : "";
  const std::string ano = ref.substr(0, std::min<size_t>(4, ref.size()));
  prData = "__EVENTTARGET=ctl00%24cphConteudo%24btnFiltar&__EVENTARGUMENT=&__LASTFOCUS=&__VIEWSTATE=" +
           enc(FViewState) + "&" + "__VIEWSTATEGENERATOR=" + enc(FViewStateGenerator) + "&" +
           "__EVENTVALIDATION=" + enc(FEventValidation) + "&" + "ctl00%24cphConteudo%24txtDataInicio=01%2F" +
           mes + "%2F" + ano + "&" + "ctl00%24cphConteudo%24txtDataFinal=01%2F" + mes + "%2F" + ano + "&" +
           "ctl00%24cphConteudo%24ddlCategoriaDeclaracao=0&" + "ctl00%24cphConteudo%24txtNumeroRecibo=&" +
           "ctl00%24cphConteudo%24chkEmAndamento=on&" + "ctl00%24cphConteudo%24chkAtiva=on&" +
           "ctl00%24cphConteudo%24chkTransmitidaHoje=on&" + "ctl00%24cphConteudo%24chkSaldoPagar=on";
}

void THTTPDCTFWeb::SelecionarGuia() {
  const std::string pagina = getResponseText();
  // Moves past the grid's id and the next '>', then cuts 10 characters before the first </div>, or
  // everything when it is nearer than that.
  std::string_view resto = aposMarca(pagina, "\"ctl00_cphConteudo_tabelaListagemDctf_GridViewDctfs\"", 1);
  resto = aposMarca(resto, ">", 1);
  const auto fimDiv = resto.find("</div>");
  if (fimDiv != std::string_view::npos) resto = resto.substr(0, fimDiv >= 10 ? fimDiv - 10 : 0);
  std::string linhas;
  for (const char c : resto) {
    if (c != '\t' && c != '\r' && c != '\n') linhas += c;
  }
  // Skips up to the first </tr>, the header row.
  std::string atual(aposMarca(linhas, "</tr>"));
  FGuia.reset();
  // contador numbers the rows' controls: the first data row gets 02, the next 03, printed as two
  // digits of contador % 100.
  for (int contador = 2; atual.find("<tr") != std::string::npos; ++contador) {
    // The buttons sit after the row's inner table; 'TRANSMITIR' anywhere there, compared without
    // case, means the row can be transmitted.
    std::string_view botoes = aposMarca(atual, "</table>", 1);
    botoes = botoes.substr(0, botoes.find("</tr>"));
    const bool transmite = upperLatin(botoes).find("TRANSMITIR") != std::string::npos;

    std::string celula = replaceAll(atual, "<tr>", "");
    celula = celula.substr(0, celula.find("</td>"));
    // The period is the text after the first cell's second '>' up to '<'.
    std::string_view periodo = trim(aposMarca(celula, ">"));
    periodo = aposMarca(periodo, ">");
    periodo = periodo.substr(0, periodo.find('<'));
    int32_t referencia = 0;
    // '03/2024' becomes '2024' + '03' = 202403; short or non-numeric text gives 0.
    if (periodo.size() >= 7) {
      try {
        referencia =
            parseWholeInteger<int32_t>(std::string(periodo.substr(3, 4)) + std::string(periodo.substr(0, 2)));
      } catch (const EConvertError&) {
        referencia = 0;
      }
    }
    if (referencia == Referencia) {
      char nn[8];
      std::snprintf(nn, sizeof nn, "%02d", contador % 100);
      FGuia = std::make_unique<TGuia>();
      FGuia->Referencia = referencia;
      if (transmite) FGuia->BotaoTransmissao = std::string(kPrefixoBotao) + nn + "$lkbTransmitir";
      FGuia->BotaoVisualizarDCTF = std::string(kPrefixoBotao) + nn + "$lbkVisualizarDctf";
      break;
    }
    // Advances past this row's inner table and its closing </tr> to the next row.
    atual = std::string(aposMarca(aposMarca(atual, "</table>", 1), "</tr>"));
  }
  if (!FGuia) throw Exception("Guia não encontrada!");

  // Targets the transmit button; a row without one leaves the target empty, and the method returns
  // before any transmission.
  FEventTarget = FGuia->BotaoTransmissao;
  FEventArgument = campoDaPagina(pagina, "__EVENTARGUMENT");
  FLastFocus = campoDaPagina(pagina, "__LASTFOCUS");
  FViewState = campoDaPagina(pagina, "__VIEWSTATE");
  FViewStateGenerator = campoDaPagina(pagina, "__VIEWSTATEGENERATOR");
  FEventValidation = campoDaPagina(pagina, "__EVENTVALIDATION");
  if (FEventTarget.empty()) return;

  const auto java = platform::findProgram(dctf_.config.java, platform::currentEnvironment());
  std::error_code ec;
  // Transmission needs the configured Java program to resolve to an executable regular file.
  if (!java || !std::filesystem::is_regular_file(*java, ec) || ::access(java->c_str(), X_OK) != 0)
    throw Exception(std::string(kMensagemSemJava));
  // Clicks the transmit button; its answer is the page IniciarTransmissao reads.
  requisita(urlDctf(kListaDctfs), TTipoRequisicao::tprPOST, &THTTPDCTFWeb::MontaRequisicaoTransmissao,
            {{"User-Agent", kUserAgent}, {"Content-Type", kContentType}, {"Accept", kAccept}});
  IniciarTransmissao();
}

// Transmit postback: the scraped fields with the row's button as target, empty dates and every
// status box on.
void THTTPDCTFWeb::MontaRequisicaoTransmissao(std::string& prData) {
  prData = "__EVENTTARGET=" + enc(FEventTarget) + "&" + "__EVENTARGUMENT=" + enc(FEventArgument) + "&" +
           "__LASTFOCUS=" + enc(FLastFocus) + "&" + "__VIEWSTATE=" + enc(FViewState) + "&" +
           "__VIEWSTATEGENERATOR=" + enc(FViewStateGenerator) + "&" +
           "__EVENTVALIDATION=" + enc(FEventValidation) + "&" + "ctl00%24cphConteudo%24txtDataInicio=&" +
           "ctl00%24cphConteudo%24txtDataFinal=&" + "ctl00%24cphConteudo%24ddlCategoriaDeclaracao=0&" +
           "ctl00%24cphConteudo%24txtNumeroRecibo=&" + "ctl00%24cphConteudo%24chkEmAndamento=on&" +
           "ctl00%24cphConteudo%24chkAtiva=on&" + "ctl00%24cphConteudo%24chkTransmitidaHoje=on&" +
           "ctl00%24cphConteudo%24chkSaldoPagar=on";
}

void THTTPDCTFWeb::iniciaAssinador() {
  const std::string base = ambiente().baseDir.string();
  platform::ProcessOptions opcoes;
  // java -jar with the jar from the base folder, then that folder with a trailing '/'.
  opcoes.arguments = {dctf_.config.java, "-jar", base + "/AssinadocSocket.jar", base + "/"};
  // Left running: the signing program serves the later conversations too.
  dctf_.processos.start(opcoes);
}

// Talks to the signer in three exchanges. 100 waits for readiness, 200 sends the page's signing
// data, and 300 sends the proxy and websocket settings and receives the signed document and its
// hash.
void THTTPDCTFWeb::IniciarTransmissao() {
  ExtrairParametros();
  const std::string pagina = getResponseText();
  iniciaAssinador();
  assinador_ = std::make_unique<ClienteAssinador>(dctf_.config.portaAssinador, dctf_.config.esperaAssinador);
  ClienteAssinador& a = *assinador_;
  if (!a.conecta()) throw Exception(std::string(kMensagemSemAssinador));

  std::string ultimoErro;
  bool pronto = false;
  // Each round sends 100. A 101 reply carries a message that is acknowledged with ok, and the
  // connection is reopened for the next round. After tentativasAssinador rounds without 100, or
  // none when it is 0 or less, the last message or kMensagemSemAssinador is raised.
  for (int tentativa = 0; tentativa < dctf_.config.tentativasAssinador; ++tentativa) {
    a.enviaLinha("100");
    const int32_t codigo = a.leCodigo();
    if (codigo == kCodigoPronto) {
      pronto = true;
      break;
    }
    if (codigo == kCodigoErro) {
      ultimoErro = a.leTexto();
      a.enviaLinha("ok");
    }
    if (!a.conecta()) throw Exception(std::string(kMensagemSemAssinador));
  }
  if (!pronto) throw Exception(ultimoErro.empty() ? std::string(kMensagemSemAssinador) : ultimoErro);

  std::string chave;
  // The key comes from the JSON object after 'var resultado =' up to the first '}'; an absent or
  // unparsable object sends an empty line.
  const std::string_view resultado = aposMarca(pagina, "var resultado =", 1);
  if (const auto fim = resultado.find('}'); fim != std::string_view::npos) {
    if (const auto json = JsonValue::parse(resultado.substr(0, fim + 1)); json && json->isObject()) {
      if (const JsonValue* v = json->find("ChaveAutenticacao"); v && v->isString()) chave = v->text();
    }
  }
  a.enviaLinha("200");
  a.enviaLinha(chave);
  // Each value is the text between a JavaScript assignment and its closing quote; a missing one is
  // sent as an empty line.
  a.enviaLinha(entre(pagina, "var documento = '", "'"));
  a.enviaLinha(entre(pagina, "var encoding = '", "'"));
  a.enviaLinha(entre(pagina, "var thumbprint = '", "'"));
  a.enviaLinha(entre(pagina, "var tipoCustomizacao = '", "'"));
  // Any reply other than 101 goes on to the 300 exchange.
  if (a.leCodigo() == kCodigoErro) {
    const std::string erro = a.leTexto();
    a.enviaLinha("ok");
    throw Exception(erro);
  }

  a.enviaLinha("300");
  a.enviaLinha(ProxyHost());
  a.enviaLinha(std::to_string(ProxyPorta()));
  a.enviaLinha(dctf_.config.websocketAssinador);
  a.enviaLinha(ambiente().baseDir.string() + "/");
  // On 100, the signed document and hash are read, the hash doubles as the authentication key, and
  // the form is posted before the ok. A code other than 100 or 101 ends the method without
  // posting.
  const int32_t codigo = a.leCodigo();
  if (codigo == kCodigoPronto) {
    FDocumentoAssinado = a.leTexto();
    FHashDocumento = a.leTexto();
    FChaveAutenticacao = FHashDocumento;
    requisita(urlDctf("/AplicacoesWeb/DCTFWeb/Paginas/Assinadoc/Assinadoc.aspx"), TTipoRequisicao::tprPOST,
              &THTTPDCTFWeb::MontaRequisicaoFinalTransmissao,
              {{"User-Agent", kUserAgent}, {"Content-Type", kContentType}, {"Accept", kAccept}});
    a.enviaLinha("ok");
  } else if (codigo == kCodigoErro) {
    const std::string erro = a.leTexto();
    a.enviaLinha("ok");
    throw Exception(erro);
  }
}

// Final postback with an empty event target, carrying the signer's document, hash and key in the
// hidden fields.
void THTTPDCTFWeb::MontaRequisicaoFinalTransmissao(std::string& prData) {
  prData = "__EVENTTARGET=&__EVENTARGUMENT=" + enc(FEventArgument) + "&" + "__VIEWSTATE=" + enc(FViewState) +
           "&" + "__VIEWSTATEGENERATOR=" + enc(FViewStateGenerator) + "&" +
           "__EVENTVALIDATION=" + enc(FEventValidation) + "&" +
           "ctl00%24cphConteudo%24hdDocumentoAssinado=" + enc(FDocumentoAssinado) + "&" +
           "ctl00%24cphConteudo%24hdHashDocumento=" + enc(FHashDocumento) + "&" +
           "ctl00%24cphConteudo%24hdChaveAutenticacao=" + enc(FChaveAutenticacao);
}

// Clicks the row's visualize button, then emits the full DARF from the linkage page, then fetches
// the PDF by GET.
void THTTPDCTFWeb::DownloadGuia() {
  ExtrairParametros();
  FEventTarget = FGuia ? FGuia->BotaoVisualizarDCTF : std::string();
  requisita(urlDctf(kListaDctfs), TTipoRequisicao::tprPOST, &THTTPDCTFWeb::VisualizarDCTF,
            {{"User-Agent", kUserAgent}, {"Accept", kAccept}, {"Content-Type", kContentType}});
  ExtrairParametros();
  // Already percent-encoded, since DownloadDARF inserts FEventTarget without enc.
  FEventTarget = "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24LinkEmitirDARFIntegral";
  requisita(urlDctf("/AplicacoesWeb/DCTFWeb/Paginas/ResumoVinculacoes/VinculacoesCompleta.aspx"),
            TTipoRequisicao::tprPOST, &THTTPDCTFWeb::DownloadDARF,
            {{"User-Agent", kUserAgent}, {"Accept", kAccept}, {"Content-Type", kContentType}});
  requisita(urlDctf("/AplicacoesWeb/DCTFWeb/Paginas/GuiaPagamento/DownloadPdfGuiaPagamento.aspx"),
            TTipoRequisicao::tprGet, nullptr, {});
  std::string corpo = getResponseStream();
  // A page (an expired session, an error) must never become the guide.
  if (!corpo.starts_with("%PDF-")) throw Exception(std::string(kMensagemSemPdf));
  FArquivoPDF = std::move(corpo);
}

// Asynchronous postback (__ASYNCPOST=true) with the ctl04 row checkbox ticked and the other DARF
// fields empty or -1.
void THTTPDCTFWeb::DownloadDARF(std::string& prData) {
  prData =
      "ctl00%24ctl24=ctl00%24cphConteudo%24TabelaVinculacoesDARF%24upBarraBotoes%7Cctl00%24cphConteudo%"
      "24TabelaVinculacoesDARF%24LinkEmitirDARFIntegral&__EVENTTARGET=" +
      FEventTarget + "&" + "__EVENTARGUMENT=" + enc(FEventArgument) + "&" + "__VIEWSTATE=" + enc(FViewState) +
      "&" + "__VIEWSTATEGENERATOR=" + enc(FViewStateGenerator) + "&" +
      "__EVENTVALIDATION=" + enc(FEventValidation) + "&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24GridViewVinculacoes%24ctl04%24chkEmitirGuiaPagamento="
      "on&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdGrupoTributario=-1&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdCodigoReceita=&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdCno=&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24hdCnpjPrestador=&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24modalEmissaoGuiaPagamento%24txtDataAcolhimento%"
      "24txtBSCaixaTexto=&" +
      "ctl00%24cphConteudo%24TabelaVinculacoesDARF%24modalAbaterPagamentosAnteriores%24txtNumeroGuiaAbater="
      "&" +
      "__ASYNCPOST=true&";
}

}  // namespace zyn::gov_portals
