#pragma once
// The DCTFWeb client: for one company and one period it logs in on e-CAC
// with the company's certificate (or the accountant's, then acting for the
// company), lists the company's declarations, has a declaration still
// waiting for transmission signed by the local signing program and
// transmitted, and downloads its payment guide (DARF) as a PDF. Every page
// is an ASP.NET web form whose hidden state fields travel back with each
// postback. Nothing is written to the database here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "gov_portals/http_com_certificado.h"

namespace zyn::platform {
class ProcessRegistry;
}

namespace zyn::gov_portals {

// [DCTFWEB]: the portal's hosts and the local signing program.
struct ConfiguracaoDCTFWeb {
  // "https://host[:port]"; a host without a scheme is taken as https.
  std::string hostEcac;
  std::string hostDctfWeb;
  // The government signing websocket ("wss://.../server/socket").
  std::string websocketAssinador;
  int32_t portaAssinador = settings::kDctfWebPortaAssinador.defaultValue;
  std::string java{settings::kDctfWebJava.defaultValue};
  // The longest a read from the signing program may wait.
  std::chrono::seconds esperaAssinador{settings::kDctfWebEsperaAssinador.defaultValue};
  // Readiness attempts before the signing program's last error is raised.
  int32_t tentativasAssinador = settings::kDctfWebTentativasAssinador.defaultValue;

  static ConfiguracaoDCTFWeb ler(ServerConfig& config);
  // Whether the three addresses are configured.
  bool completa() const { return !hostEcac.empty() && !hostDctfWeb.empty() && !websocketAssinador.empty(); }
};

struct AmbienteDCTFWeb {
  ConfiguracaoDCTFWeb config;
  platform::ProcessRegistry& processos;
  // The service's message log: the real cause behind the proxy text.
  std::function<void(std::string_view)> logMensagem;
};

// The declaration row found in the list.
class TGuia {
 public:
  int32_t Referencia = 0;  // YYYYMM
  std::string BotaoVisualizarDCTF;
  std::string BotaoTransmissao;  // empty: nothing to transmit
};

// x with every UTF-8 byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper case).
std::string enc(std::string_view x);

class THTTPDCTFWeb : public THTTPComCertificadoBase {
 public:
  static constexpr std::string_view kUserAgent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/67.0.3396.99 Safari/537.36";
  static constexpr std::string_view kContentType = "application/x-www-form-urlencoded";
  static constexpr std::string_view kAccept =
      "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8";
  static constexpr std::string_view kMensagemProxy =
      "Proxy não informado! Verifique se há proxy configurado em: Gerenciador ZYN/Configurações/Configurar "
      "proxy.";
  static constexpr std::string_view kMensagemSemPdf = "O portal não devolveu a guia em PDF.";
  static constexpr std::string_view kMensagemFalhaGeral = "Falha na comunicação com o portal DCTFWeb.";

  THTTPDCTFWeb(AmbienteHTTPCertificado ambiente, AmbienteDCTFWeb dctf);
  ~THTTPDCTFWeb() override;

  // The whole conversation; ends with MensagemErro or ArquivoPDF.
  void Execute();

  void Logar();
  void FiltrarGuia();
  void SelecionarGuia();
  void IniciarTransmissao();
  void DownloadGuia();
  void ExtrairParametros();

  // The body builders.
  void AlteraPerfil(std::string& prData);
  void OnFiltrar(std::string& prData);
  void MontaRequisicaoTransmissao(std::string& prData);
  void MontaRequisicaoFinalTransmissao(std::string& prData);
  void VisualizarDCTF(std::string& prData) { MontaRequisicaoTransmissao(prData); }
  void DownloadDARF(std::string& prData);

  TObjCertificado* CertificadoObj = nullptr;  // not owned
  int32_t Referencia = 0;
  const std::string& MensagemErro() const { return FMensagemErro; }
  // The guide's bytes.
  const std::string& ArquivoPDF() const { return FArquivoPDF; }
  const TGuia* Guia() const { return FGuia.get(); }

  std::string FEventTarget;
  std::string FEventArgument;
  std::string FLastFocus;
  std::string FViewState;
  std::string FViewStateGenerator;
  std::string FEventValidation;
  std::string FDocumentoAssinado;
  std::string FHashDocumento;
  std::string FChaveAutenticacao;

 private:
  class ClienteAssinador;
  using Construtor = void (THTTPDCTFWeb::*)(std::string&);

  // One exchange: the builder fills the body, the headers go in order.
  void requisita(const std::string& url, TTipoRequisicao tipo, Construtor construtor,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> headers);
  std::string urlEcac(std::string_view caminho) const;
  std::string urlDctf(std::string_view caminho) const;
  void iniciaAssinador();

  AmbienteDCTFWeb dctf_;
  std::string FMensagemErro;
  std::unique_ptr<TGuia> FGuia;
  std::string FArquivoPDF;
  std::unique_ptr<ClienteAssinador> assinador_;
};

}  // namespace zyn::gov_portals
