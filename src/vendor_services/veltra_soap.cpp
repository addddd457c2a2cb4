/*
 * Writes the SOAP 1.2 request of getMultiValues2022_06_Nivra with pugixml, sends it over
 * HttpClient, and reads the reply back into MultiValues2010. On the writing side, Escritor appends
 * one child element per call under a parent node, so the order of calls is the order on the wire;
 * an escreve overload per item type, together with lista, writes the arrays. On the reading side,
 * carrega checks the tree budget before parsing, corpo and textoFalha locate the Body and any
 * Fault, and Leitor reads fields by local name, ignoring prefixes and namespace URIs, through one
 * le<T> specialization per type. Date-times carry the zone offset that jobs::utcDoLocal gives for
 * that local moment.
 */
#include "vendor_services/veltra_soap.h"

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "common/text/markup_budget.h"
#include "common/text/text.h"
#include "jobs/network_time/hora_rede.h"

namespace zyn::vendor_services {

namespace {

using namespace std::chrono;

// Only Envelope and Body take this prefix, bound to kEnvelopeSoap12; the operation element uses a
// default namespace instead.
constexpr std::string_view kPrefixoEnvelope = "soap12";
constexpr std::chrono::seconds kEsperaPortal{300};
// Connect, send and receive each keep their five minutes.
static_assert(kPortalRequestBound >= 3 * kEsperaPortal);

// ------------------------------------------------------------- writing

// The zone's offset at that local moment, in seconds east of UTC.
long deslocamentoUtc(LocalDateTime momento) {
  // Local minus UTC for the same instant: a local 12:00 that is 15:00 UTC gives -10800 seconds.
  return static_cast<long>(
      duration_cast<seconds>(momento.time_since_epoch() - jobs::utcDoLocal(momento).time_since_epoch())
          .count());
}

// The shortest text that reads back as the same float ("-1", "1234.5").
std::string xsFloat(float valor) {
  char texto[32];
  // Without a format argument, to_chars gives the shortest text that round-trips; a failed
  // conversion writes "0" into the field.
  const auto [fim, erro] = std::to_chars(texto, texto + sizeof texto, valor);
  return erro == std::errc() ? std::string(texto, fim) : std::string("0");
}

// Holds one parent node by value; each method appends a new child, so fields come out in exactly
// the order the caller writes them.
class Escritor {
 public:
  explicit Escritor(pugi::xml_node no) : no_(no) {}

  pugi::xml_node filho(std::string_view nome) { return no_.append_child(std::string(nome).c_str()); }
  void texto(std::string_view nome, std::string_view valor) {
    pugi::xml_node n = filho(nome);
    // An empty value still yields the element, empty, as the wire form requires for empty text.
    if (!valor.empty()) n.text().set(std::string(valor).c_str());
  }
  // A field with the specified flag: only once assigned.
  void especificado(std::string_view nome, const std::optional<std::string>& valor) {
    // A nullopt writes no element at all; texto, by contrast, always writes one.
    if (valor) texto(nome, *valor);
  }
  void inteiro(std::string_view nome, int64_t valor) { texto(nome, std::to_string(valor)); }
  void flag(std::string_view nome, bool valor) { texto(nome, valor ? "true" : "false"); }
  void real(std::string_view nome, float valor) { texto(nome, xsFloat(valor)); }
  void dataHora(std::string_view nome, const std::optional<LocalDateTime>& valor) {
    if (valor) texto(nome, xsDateTime(*valor));
  }

 private:
  pugi::xml_node no_;
};

// Company fields in wire order, with the twelve monthly floats written by the loop as bd01…bd12.
void escreve(Escritor e, const DadosEmpresa& d) {
  e.especificado("cnpj", d.cnpj);
  e.especificado("ie", d.ie);
  e.inteiro("cod_nivra", d.cod_nivra);
  e.inteiro("enquadramento", d.enquadramento);
  e.inteiro("formaTributacao", d.formaTributacao);
  e.especificado("nome", d.nome);
  e.inteiro("situacao", d.situacao);
  e.inteiro("ano", d.ano);
  const float* meses[] = {&d.bd01, &d.bd02, &d.bd03, &d.bd04, &d.bd05, &d.bd06,
                          &d.bd07, &d.bd08, &d.bd09, &d.bd10, &d.bd11, &d.bd12};
  for (int i = 0; i < 12; ++i) {
    char nome[16];
    // i + 1 gives the 1-based, zero-padded names bd01 through bd12.
    std::snprintf(nome, sizeof nome, "bd%02d", i + 1);
    e.real(nome, *meses[i]);
  }
  e.inteiro("bdAMBIENTEESOCIAL", d.bdAMBIENTEESOCIAL);
  e.inteiro("bdGRUPOESOCIAL", d.bdGRUPOESOCIAL);
  e.especificado("bdREFDCTFWEB", d.bdREFDCTFWEB);
  e.especificado("bdUltimoS1299", d.bdUltimoS1299);
  e.dataHora("bdDataUltimoS1299", d.bdDataUltimoS1299);
}

void escreve(Escritor e, const ZYN_Advertencia& a) {
  e.dataHora("data", a.data);
  e.inteiro("codtipo", a.codtipo);
  e.especificado("descricao", a.descricao);
}

void escreve(Escritor e, const NewsLetter& n) {
  e.especificado("NewsNome", n.NewsNome);
  e.especificado("NewsEmail", n.NewsEmail);
  e.especificado("NewsFuncao", n.NewsFuncao);
  e.especificado("NewsMsg", n.NewsMsg);
  e.especificado("NewsFone", n.NewsFone);
  e.inteiro("NewsDDD", n.NewsDDD);
}

template <class T>
void lista(Escritor& e, std::string_view nome, std::string_view item, const std::vector<T>& itens) {
  // The container element is written even for an empty vector; each item becomes one child named
  // `item`.
  Escritor l(e.filho(nome));
  for (const T& i : itens) escreve(Escritor(l.filho(item)), i);
}

// ------------------------------------------------------------- reading

std::string_view nomeLocal(const char* nome) {
  const std::string_view n(nome);
  const size_t doisPontos = n.find(':');
  // "soap:Body" gives "Body"; a name with no colon is returned whole.
  return doisPontos == std::string_view::npos ? n : n.substr(doisPontos + 1);
}

pugi::xml_node filhoLocal(pugi::xml_node no, std::string_view nome) {
  // Returns the first element child whose local name matches, without checking the namespace; an
  // empty node when there is none, which the callers test or pass on.
  for (pugi::xml_node c = no.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && nomeLocal(c.name()) == nome) return c;
  return {};
}

bool nulo(pugi::xml_node no) {
  for (pugi::xml_attribute a = no.first_attribute(); a; a = a.next_attribute())
    if (nomeLocal(a.name()) == "nil") return trim(a.value()) == "true" || trim(a.value()) == "1";
  return false;
}

class Leitor {
 public:
  explicit Leitor(pugi::xml_node no) : no_(no) {}

  std::optional<std::string> texto(std::string_view nome) const {
    const pugi::xml_node n = filhoLocal(no_, nome);
    // Absent and nil both give nullopt, while a present empty element gives "", which keeps the
    // specified-flag distinction.
    if (!n || nulo(n)) return std::nullopt;
    return std::string(n.child_value());
  }
  int32_t inteiro(std::string_view nome) const {
    // Absent, nil, empty or non-numeric text gives 0. from_chars reads a leading number only, so
    // "12abc" gives 12 and "+5" gives 0.
    const std::string t = std::string(trim(texto(nome).value_or("")));
    int32_t valor = 0;
    std::from_chars(t.data(), t.data() + t.size(), valor);
    return valor;
  }
  bool flag(std::string_view nome) const {
    const std::string_view t = trim(texto(nome).value_or(""));
    // Only "true" or "1" count as true; anything else, including absence, is false.
    return t == "true" || t == "1";
  }
  double real(std::string_view nome) const {
    // Parsing stops at the first character that is not part of a number, so "12,5" reads as 12.
    const std::string t = std::string(trim(texto(nome).value_or("")));
    double valor = 0;
    std::from_chars(t.data(), t.data() + t.size(), valor);
    return valor;
  }
  std::optional<LocalDateTime> dataHora(std::string_view nome) const {
    const std::optional<std::string> t = texto(nome);
    // A text that is present but not a date-time also gives nullopt, just like an absent one.
    return t ? leXsDateTime(trim(*t)) : std::nullopt;
  }
  template <class T>
  std::optional<std::vector<T>> lista(std::string_view nome, std::string_view item) const {
    const pugi::xml_node n = filhoLocal(no_, nome);
    // An absent or nil container gives nullopt; a present one gives a vector, possibly empty, and
    // skips children with any other local name.
    if (!n || nulo(n)) return std::nullopt;
    std::vector<T> itens;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && nomeLocal(c.name()) == item) itens.push_back(le<T>(Leitor(c)));
    return itens;
  }

  // Specialized below for each reply type; le<T> is also what lista calls for each of its items.
  template <class T>
  static T le(const Leitor& l);

 private:
  pugi::xml_node no_;
};

template <>
NewsValues Leitor::le<NewsValues>(const Leitor& l) {
  NewsValues n;
  n.hasNewVersion = l.flag("hasNewVersion");
  n.KeyNotice = l.inteiro("KeyNotice");
  n.Title = l.texto("Title");
  n.Call = l.texto("Call");
  n.Integra = l.texto("Integra");
  n.Date = l.texto("Date");
  n.Sistema = l.inteiro("Sistema");
  return n;
}

template <>
PlanosFundo Leitor::le<PlanosFundo>(const Leitor& l) {
  PlanosFundo p;
  p.dataInicio = l.dataHora("dataInicio");
  p.dataFim = l.dataHora("dataFim");
  p.URL = l.texto("URL");
  p.hash = l.texto("hash");
  return p;
}

template <>
Cursos Leitor::le<Cursos>(const Leitor& l) {
  Cursos c;
  c.cursoId = l.inteiro("cursoId");
  c.sistemaId = l.inteiro("sistemaId");
  c.descricao = l.texto("descricao");
  c.dataIni = l.texto("dataIni");
  c.dataFim = l.texto("dataFim");
  c.horaIni = l.texto("horaIni");
  c.horaFim = l.texto("horaFim");
  c.local_ = l.texto("local");
  c.endereco = l.texto("endereco");
  c.cidadeCurso = l.texto("cidadeCurso");
  c.conteudo = l.texto("conteudo");
  c.dataFinalInscricao = l.texto("dataFinalInscricao");
  c.valor = l.real("valor");
  c.doacao = l.texto("doacao");
  c.dataPublicarIni = l.texto("dataPublicarIni");
  c.dataPublicarFim = l.texto("dataPublicarFim");
  c.representanteId1 = l.inteiro("representanteId1");
  c.representanteId2 = l.inteiro("representanteId2");
  c.representanteId3 = l.inteiro("representanteId3");
  c.cidade1 = l.texto("cidade1");
  c.cidade2 = l.texto("cidade2");
  c.cidade3 = l.texto("cidade3");
  c.cidade4 = l.texto("cidade4");
  c.cidade5 = l.texto("cidade5");
  c.cidade6 = l.texto("cidade6");
  c.loginLog = l.texto("loginLog");
  c.vagas = l.inteiro("vagas");
  c.vagasPorCliente = l.inteiro("vagasPorCliente");
  c.cidades = l.texto("cidades");
  c.publico = l.inteiro("publico");
  c.tipo = l.texto("tipo");
  c.estado = l.texto("estado");
  c.DDD = l.inteiro("DDD");
  c.MeuRepresentante = l.inteiro("MeuRepresentante");
  c.MeuUF = l.texto("MeuUF");
  return c;
}

// The list items sit inside containers: NewsValues under News, PlanosFundo under PlanosFundos, and
// Cursos under Cursos, which reuses the same name for its items.
template <>
MultiValues2010 Leitor::le<MultiValues2010>(const Leitor& l) {
  MultiValues2010 m;
  m.Periodicidade = l.inteiro("Periodicidade");
  m.Comentario = l.texto("Comentario");
  m.hasNewVersion = l.flag("hasNewVersion");
  m.prLetterPedirDenovo = l.flag("prLetterPedirDenovo");
  m.News = l.lista<NewsValues>("News", "NewsValues");
  m.Cursos = l.lista<Cursos>("Cursos", "Cursos");
  m.PlanosFundos = l.lista<PlanosFundo>("PlanosFundos", "PlanosFundo");
  m.CidadeCli = l.texto("CidadeCli");
  m.VersaoModulo_Orvel = l.texto("VersaoModulo_Orvel");
  m.VersaoModulo_Controller = l.texto("VersaoModulo_Controller");
  m.VersaoModulo_Patrimonio = l.texto("VersaoModulo_Patrimonio");
  m.VersaoModulo_Lalur = l.texto("VersaoModulo_Lalur");
  m.VersaoModulo_Contabilidade = l.texto("VersaoModulo_Contabilidade");
  m.VersaoModulo_EscritaFiscal = l.texto("VersaoModulo_EscritaFiscal");
  m.VersaoModulo_Folha = l.texto("VersaoModulo_Folha");
  m.SituacaoDesde = l.dataHora("SituacaoDesde");
  m.Situacao = l.texto("Situacao");
  return m;
}

// The Body of an envelope; none when the text is no SOAP envelope.
pugi::xml_node corpo(const pugi::xml_document& doc) {
  const pugi::xml_node envelope = doc.document_element();
  // Only the root's local name is checked, so any prefix or envelope namespace passes.
  if (!envelope || nomeLocal(envelope.name()) != "Envelope") return {};
  return filhoLocal(envelope, "Body");
}

// The Reason text of a SOAP 1.2 fault in the body; none without a fault.
std::optional<std::string> textoFalha(pugi::xml_node body) {
  const pugi::xml_node falha = filhoLocal(body, "Fault");
  if (!falha) return std::nullopt;
  // A Fault with no Reason/Text still counts as a fault, with an empty message, because
  // child_value of an empty node is "".
  return std::string(trim(filhoLocal(filhoLocal(falha, "Reason"), "Text").child_value()));
}

bool carrega(pugi::xml_document& doc, std::string_view texto, size_t limiteArvore) {
  // Raises before parsing when the estimated tree exceeds the limit. parse_ws_pcdata_single keeps
  // whitespace-only text that is an element's only child, so "  " reads as two spaces rather than
  // as empty. Returns false on malformed XML.
  exigeArvoreDentroDoLimite(texto, kCustoPugixml, limiteArvore, "A resposta do portal");
  return static_cast<bool>(doc.load_buffer(
      texto.data(), texto.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8));
}

// Digits of a fixed width at `pos`; none when any is missing.
std::optional<int> digitos(std::string_view t, size_t pos, size_t largura) {
  // For example, digitos("2024-05-01", 5, 2) gives 5; a short text or any non-digit in the span
  // gives none.
  if (pos + largura > t.size()) return std::nullopt;
  int valor = 0;
  for (size_t i = pos; i < pos + largura; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    valor = valor * 10 + (t[i] - '0');
  }
  return valor;
}

}  // namespace

// ------------------------------------------------------------- date-times

std::string xsDateTime(LocalDateTime momento) {
  const CivilTime c = civil(momento);
  // Division truncates toward zero: -11164 s becomes -186 min, written as "-03:06".
  const long deslocamento = deslocamentoUtc(momento) / 60;  // toward zero: whole minutes
  const long absoluto = deslocamento < 0 ? -deslocamento : deslocamento;
  char texto[64];
  int n = std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                        c.minute, c.second);
  // Milliseconds are appended only when nonzero, so a whole second has no fraction.
  if (c.millisecond != 0) n += std::snprintf(texto + n, sizeof texto - n, ".%03d", c.millisecond);
  std::snprintf(texto + n, sizeof texto - n, "%c%02ld:%02ld", deslocamento < 0 ? '-' : '+', absoluto / 60,
                absoluto % 60);
  return texto;
}

std::optional<LocalDateTime> leXsDateTime(std::string_view t) {
  const auto ano = digitos(t, 0, 4), mes = digitos(t, 5, 2), dia = digitos(t, 8, 2);
  // These checks guarantee the text has at least 10 characters before t[4] and t[7] are read; the
  // time part checks 19 in the same way.
  if (!ano || !mes || !dia || t[4] != '-' || t[7] != '-') return std::nullopt;
  int hora = 0, minuto = 0, segundo = 0, milis = 0;
  size_t pos = 10;
  if (pos < t.size() && t[pos] == 'T') {
    const auto h = digitos(t, 11, 2), m = digitos(t, 14, 2), s = digitos(t, 17, 2);
    if (!h || !m || !s || t[13] != ':' || t[16] != ':') return std::nullopt;
    hora = *h, minuto = *m, segundo = *s;
    pos = 19;
    if (pos < t.size() && t[pos] == '.') {
      int casas = 0;
      // Fraction digits past the third are dropped and fewer are scaled up: ".5" gives 500 ms,
      // ".123456" gives 123.
      for (++pos; pos < t.size() && t[pos] >= '0' && t[pos] <= '9'; ++pos, ++casas)
        if (casas < 3) milis = milis * 10 + (t[pos] - '0');
      for (; casas < 3; ++casas) milis *= 10;
    }
  }
  std::optional<LocalDateTime> local = tryMakeDateTime(*ano, *mes, *dia, hora, minuto, segundo, milis);
  // With nothing after the date or time, the wall time is returned as local time without
  // conversion. An impossible date, such as month 13, gives none.
  if (!local || pos == t.size()) return local;
  long deslocamento = 0;
  // "Z" keeps an offset of 0; anything else must be exactly ±HH:MM and must end the text.
  if (t.substr(pos) != "Z") {
    const auto h = digitos(t, pos + 1, 2), m = digitos(t, pos + 4, 2);
    if ((t[pos] != '+' && t[pos] != '-') || !h || !m || t.size() != pos + 6 || t[pos + 3] != ':')
      return std::nullopt;
    // "-03:00" gives -10800, so 10:00-03:00 becomes 13:00 UTC before toLocal converts it.
    deslocamento = (t[pos] == '-' ? -1 : 1) * (*h * 3600L + *m * 60L);
  }
  // The wall time read as if it were UTC, moved by the offset, is the instant.
  const sys_time<milliseconds> instante{local->time_since_epoch() - seconds(deslocamento)};
  return toLocal(time_point_cast<system_clock::duration>(instante));
}

// ------------------------------------------------------------- envelope

std::string envelopeGetMultiValues2022_06_Nivra(const PedidoMultiValues2022_06_Nivra& p) {
  pugi::xml_document doc;
  // pugixml writes this declaration node even with format_no_declaration, which only stops it from
  // adding a default one of its own.
  pugi::xml_node declaracao = doc.append_child(pugi::node_declaration);
  declaracao.append_attribute("version") = "1.0";
  declaracao.append_attribute("encoding") = "utf-8";
  const std::string prefixo(kPrefixoEnvelope);
  pugi::xml_node envelope = doc.append_child((prefixo + ":Envelope").c_str());
  envelope.append_attribute(("xmlns:" + prefixo).c_str()) = std::string(kEnvelopeSoap12).c_str();
  pugi::xml_node body = envelope.append_child((prefixo + ":Body").c_str());
  // Unprefixed and with a default xmlns, so the operation and every parameter below it fall into
  // kNamespaceVeltra.
  pugi::xml_node operacao = body.append_child(std::string(VeltraSoap::kOperacao).c_str());
  operacao.append_attribute("xmlns") = std::string(kNamespaceVeltra).c_str();

  // The order of calls is the order of the 29 parameters on the wire, so inserting one elsewhere
  // shifts the parameter order.
  Escritor e(operacao);
  e.inteiro("prCliente", p.prCliente);
  e.inteiro("prSistema", p.prSistema);
  e.flag("prTodasNoticias", p.prTodasNoticias);
  e.texto("prCurrentVersion", p.prCurrentVersion);
  e.texto("prDesktopAtuPreviousVersion", p.prDesktopAtuPreviousVersion);
  e.inteiro("prDesktopAtuGerencialFlag", p.prDesktopAtuGerencialFlag);
  e.texto("prMaquina", p.prMaquina);
  e.texto("prPersonalizacao", p.prPersonalizacao);
  e.texto("prErrosSistema", p.prErrosSistema);
  lista(e, "prListaNewsLetter", "NewsLetter", p.prListaNewsLetter);
  lista(e, "prAdv", "ZYN_Advertencia", p.prAdv);
  e.flag("prTemOnline", p.prTemOnline);
  e.flag("prTemCadAntigo", p.prTemCadAntigo);
  e.flag("prTemCadNivra", p.prTemCadNivra);
  e.texto("prVersaoOrvel", p.prVersaoOrvel);
  e.texto("VersaoModuloController", p.VersaoModuloController);
  e.texto("VersaoModuloPatrimonio", p.VersaoModuloPatrimonio);
  e.texto("VersaoModuloLalur", p.VersaoModuloLalur);
  e.texto("VersaoModuloContabilidade", p.VersaoModuloContabilidade);
  e.texto("VersaoModuloEscrita", p.VersaoModuloEscrita);
  e.texto("VersaoModuloFolha", p.VersaoModuloFolha);
  e.texto("VersaoModuloRH", p.VersaoModuloRH);
  e.texto("VersaoGerenciador", p.VersaoGerenciador);
  e.texto("NumeroHD", p.NumeroHD);
  lista(e, "dadosEmpresas", "DadosEmpresa", p.dadosEmpresas);
  e.texto("prCaminhoSistema", p.prCaminhoSistema);
  // The company index reuses the ZYN_Advertencia item name.
  lista(e, "prEmpresas", "ZYN_Advertencia", p.prEmpresas);
  e.inteiro("prQtdeEmpresasAtivas", p.prQtdeEmpresasAtivas);
  e.flag("prBaseOficial", p.prBaseOficial);

  std::ostringstream saida;
  doc.save(saida, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return saida.str();
}

MultiValues2010 leRespostaGetMultiValues2022_06_Nivra(std::string_view envelope, size_t limiteArvore) {
  pugi::xml_document doc;
  // A parse failure and a root that is not an envelope both end in the same Exception.
  const pugi::xml_node body = carrega(doc, envelope, limiteArvore) ? corpo(doc) : pugi::xml_node();
  if (!body) throw Exception("A resposta do portal não é um envelope SOAP.");
  // A Fault is checked before the response element, since a faulting body has none.
  if (const auto falha = textoFalha(body)) throw ERemotableException(*falha);
  const pugi::xml_node resposta = filhoLocal(body, "getMultiValues2022_06_NivraResponse");
  if (!resposta) throw Exception("A resposta do portal não traz getMultiValues2022_06_NivraResponse.");
  // A missing Result element gives a null node, which Leitor reads as all fields absent, so the
  // defaults come back rather than an error.
  return Leitor::le<MultiValues2010>(Leitor(filhoLocal(resposta, "getMultiValues2022_06_NivraResult")));
}

// ------------------------------------------------------------- client

MultiValues2010 VeltraSoap::getMultiValues2022_06_Nivra(const PedidoMultiValues2022_06_Nivra& pedido) {
  HttpRequest request;
  request.method = "POST";
  request.url = endereco_;
  request.setHeader("Content-Type", "application/soap+xml; charset=utf-8; action=\"" +
                                        std::string(kNamespaceVeltra) + std::string(kOperacao) + "\"");
  request.body = envelopeGetMultiValues2022_06_Nivra(pedido);
  request.proxy = proxy;
  // The portal assembles its answer slowly; its call has always waited five
  // minutes to connect and to receive, and ends within the three phases.
  request.connectTimeout = kEsperaPortal;
  request.stallTimeout = kEsperaPortal;
  request.kind = RequestKind::Portal;
  // The calling thread's stop_token ends the request when a stop is requested.
  request.stop = parada;
  // The before-logger sees the exact request body; the after-logger at the end is called only once
  // a reply has arrived.
  if (antesDeExecutar) antesDeExecutar(kOperacao, request.body);
  HttpResponse resposta;
  try {
    resposta = http_.send(request);
  } catch (const EIdHTTPProtocolException& e) {
    pugi::xml_document doc;
    // An error text too large to read as a fault leaves the HTTP error as it is.
    if (estimaArvore(e.ErrorMessage(), kCustoPugixml) <= limiteArvore &&
        carrega(doc, e.ErrorMessage(), limiteArvore)) {
      if (const pugi::xml_node body = corpo(doc))
        if (const auto falha = textoFalha(body)) throw ERemotableException(*falha);
    }
    throw;
  }
  if (depoisDeExecutar) depoisDeExecutar(kOperacao, resposta.body);
  // The reply goes through the same tree limit as an error body.
  return leRespostaGetMultiValues2022_06_Nivra(resposta.body, limiteArvore);
}

VeltraSoap GetVeltraSoap(std::string_view endereco, HttpClient& http) {
  // A whitespace-only address counts as empty; the client stores the trimmed address.
  if (trim(endereco).empty()) throw Exception("Endereço do portal não configurado ([VELTRA] URL).");
  return VeltraSoap(http, std::string(trim(endereco)));
}

}  // namespace zyn::vendor_services
