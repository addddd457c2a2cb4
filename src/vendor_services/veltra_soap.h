#pragma once
// The maker's web-portal SOAP service (VeltraSoap, an ASMX-style service):
// the remotable types of its one operation this server calls,
// getMultiValues2022_06_Nivra, and the call itself, written by hand as SOAP
// 1.2 document/literal over the server's HttpClient.
//
// Wire form (docs/protocol.md, "The vendor portal's SOAP call"): every
// element inside the Body is in the services' placeholder namespace
// "http://tempuri.org/"; the parameters go in order, an empty text as an
// empty element; numbers in XSD form, flags "true"/"false", date-times with
// the zone's offset cut to whole minutes. The reply is read by local names.
//
// The remotable classes' specified flag: a text or array field is written
// only once assigned (std::optional here); numbers and flags always; a
// date-time object only when it exists.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"

namespace zyn::vendor_services {

// A SOAP fault of the portal: the message is its Reason text.
ZYN_DECLARE_EXCEPTION(ERemotableException, Exception);

inline constexpr std::string_view kNamespaceVeltra = "http://tempuri.org/";
inline constexpr std::string_view kEnvelopeSoap12 = "http://www.w3.org/2003/05/soap-envelope";

// One news item of a reply.
struct NewsValues {
  bool hasNewVersion = false;
  int32_t KeyNotice = 0;
  std::optional<std::string> Title;
  std::optional<std::string> Call;
  std::optional<std::string> Integra;
  std::optional<std::string> Date;
  int32_t Sistema = 0;
};

// A background plan (never read by the server).
struct PlanosFundo {
  std::optional<LocalDateTime> dataInicio;
  std::optional<LocalDateTime> dataFim;
  std::optional<std::string> URL;
  std::optional<std::string> hash;
};

// One course offer; `local_` is the element "local".
struct Cursos {
  int32_t cursoId = 0;
  int32_t sistemaId = 0;
  std::optional<std::string> descricao, dataIni, dataFim, horaIni, horaFim, local_, endereco, cidadeCurso,
      conteudo, dataFinalInscricao;
  double valor = 0;
  std::optional<std::string> doacao, dataPublicarIni, dataPublicarFim;
  int32_t representanteId1 = 0, representanteId2 = 0, representanteId3 = 0;
  std::optional<std::string> cidade1, cidade2, cidade3, cidade4, cidade5, cidade6, loginLog;
  int32_t vagas = 0, vagasPorCliente = 0;
  std::optional<std::string> cidades;  // several cities separated by ";"
  int32_t publico = 0;
  std::optional<std::string> tipo, estado;
  int32_t DDD = 0, MeuRepresentante = 0;
  std::optional<std::string> MeuUF;
};

// The reply of getMultiValues2022_06_Nivra. `VersaoModulo_Orvel` is the
// version of the product line this server does not serve (never read).
struct MultiValues2010 {
  int32_t Periodicidade = 0;
  std::optional<std::string> Comentario;
  bool hasNewVersion = false;
  bool prLetterPedirDenovo = false;
  std::optional<std::vector<NewsValues>> News;
  std::optional<std::vector<vendor_services::Cursos>> Cursos;
  std::optional<std::vector<PlanosFundo>> PlanosFundos;
  std::optional<std::string> CidadeCli;
  std::optional<std::string> VersaoModulo_Orvel;
  std::optional<std::string> VersaoModulo_Controller, VersaoModulo_Patrimonio, VersaoModulo_Lalur,
      VersaoModulo_Contabilidade, VersaoModulo_EscritaFiscal, VersaoModulo_Folha;
  std::optional<LocalDateTime> SituacaoDesde;
  std::optional<std::string> Situacao;
};

// One company of a request. The five codes of the company in the maker's
// other product lines are not declared: this server never fills them.
struct DadosEmpresa {
  std::optional<std::string> cnpj;
  std::optional<std::string> ie;
  int32_t cod_nivra = 0;
  int32_t enquadramento = 0;
  int32_t formaTributacao = 0;
  std::optional<std::string> nome;
  int32_t situacao = 0;
  int32_t ano = 0;
  float bd01 = 0, bd02 = 0, bd03 = 0, bd04 = 0, bd05 = 0, bd06 = 0, bd07 = 0, bd08 = 0, bd09 = 0, bd10 = 0,
        bd11 = 0, bd12 = 0;
  int32_t bdAMBIENTEESOCIAL = 0;
  int32_t bdGRUPOESOCIAL = 0;
  std::optional<std::string> bdREFDCTFWEB;
  std::optional<std::string> bdUltimoS1299;
  std::optional<LocalDateTime> bdDataUltimoS1299;
};

// A dated item; the company index of a request.
struct ZYN_Advertencia {
  std::optional<LocalDateTime> data;
  int32_t codtipo = 0;
  std::optional<std::string> descricao;
};

// A newsletter contact; the server always sends an empty list.
struct NewsLetter {
  std::optional<std::string> NewsNome, NewsEmail, NewsFuncao, NewsMsg, NewsFone;
  int32_t NewsDDD = 0;
};

// The 29 parameters of getMultiValues2022_06_Nivra, in order. Parameter 13
// is the element "prTemCadAntigo" and parameter 15 "prVersaoOrvel".
struct PedidoMultiValues2022_06_Nivra {
  int32_t prCliente = 0;
  int32_t prSistema = 0;
  bool prTodasNoticias = false;
  std::string prCurrentVersion;
  std::string prDesktopAtuPreviousVersion;
  int32_t prDesktopAtuGerencialFlag = 0;
  std::string prMaquina;
  std::string prPersonalizacao;
  std::string prErrosSistema;
  std::vector<NewsLetter> prListaNewsLetter;
  std::vector<ZYN_Advertencia> prAdv;
  bool prTemOnline = false;
  bool prTemCadAntigo = false;
  bool prTemCadNivra = false;
  std::string prVersaoOrvel;
  std::string VersaoModuloController;
  std::string VersaoModuloPatrimonio;
  std::string VersaoModuloLalur;
  std::string VersaoModuloContabilidade;
  std::string VersaoModuloEscrita;
  std::string VersaoModuloFolha;
  std::string VersaoModuloRH;
  std::string VersaoGerenciador;
  std::string NumeroHD;
  std::vector<DadosEmpresa> dadosEmpresas;
  std::string prCaminhoSistema;
  std::vector<ZYN_Advertencia> prEmpresas;
  int32_t prQtdeEmpresasAtivas = 0;
  bool prBaseOficial = false;
};

// The request's SOAP 1.2 envelope, UTF-8 with its declaration.
std::string envelopeGetMultiValues2022_06_Nivra(const PedidoMultiValues2022_06_Nivra& pedido);
// [SERVER] ARVORE_XML_LIMITE_MB as it stands by default, in bytes.
inline constexpr size_t kLimiteArvorePadrao = size_t{settings::kArvoreXmlLimiteMb.defaultValue} << 20;

// The reply read from an envelope. A Fault raises ERemotableException with
// its Reason text; an envelope without getMultiValues2022_06_NivraResponse,
// or text that is no XML, raises Exception; an envelope whose tree would
// pass `limiteArvore` bytes raises EArvoreGrandeDemais before it is parsed.
MultiValues2010 leRespostaGetMultiValues2022_06_Nivra(std::string_view envelope,
                                                      size_t limiteArvore = kLimiteArvorePadrao);

// XSD forms of the wire: a date-time with the zone's offset as of that
// moment, cut to whole minutes ("1899-12-30T00:00:00-03:06"); milliseconds
// only when there are some. Reading, "Z" or an offset turns the moment into
// local time; a text without one is local already. None when the text is
// no date-time.
std::string xsDateTime(LocalDateTime momento);
std::optional<LocalDateTime> leXsDateTime(std::string_view texto);

// The client of the service at one address: the proxy of a pass and the
// debug loggers (called with the operation's name and the request or reply
// text) are set before the call.
class VeltraSoap {
 public:
  static constexpr std::string_view kOperacao = "getMultiValues2022_06_Nivra";

  VeltraSoap(HttpClient& http, std::string endereco) : http_(http), endereco_(std::move(endereco)) {}

  std::optional<RProxy> proxy;
  // The largest tree of an answer ([SERVER] ARVORE_XML_LIMITE_MB).
  size_t limiteArvore = kLimiteArvorePadrao;
  std::function<void(std::string_view metodo, std::string_view texto)> antesDeExecutar;
  std::function<void(std::string_view metodo, std::string_view texto)> depoisDeExecutar;
  // The stop of the thread that calls: the call ends when it is asked.
  std::stop_token parada;

  // Transport failures raise the HTTP client's classes; an HTTP error whose
  // body holds a SOAP fault raises ERemotableException with its Reason text.
  MultiValues2010 getMultiValues2022_06_Nivra(const PedidoMultiValues2022_06_Nivra& pedido);

 private:
  HttpClient& http_;
  std::string endereco_;
};

// The portal's client at the address ([VELTRA] URL, a full URL). An empty
// address fails before any request.
VeltraSoap GetVeltraSoap(std::string_view endereco, HttpClient& http);

}  // namespace zyn::vendor_services
