/*
 * Describes the time-card records: punch entries and their deletion, holiday deletion, and the
 * time calculation with its status. The calculation record holds three nested item objects,
 * horarios, verbas and totais. Each one accumulates JSON in its arrayStr over repeated GetString
 * calls, and its description keeps arrayStr when the item is cleared. When the record writes its
 * JSON, the base writer runs first. Each item's placeholder is then cut out and replaced by the
 * accumulated list, which is cleared, so the items' GetString calls must come before the record's
 * writer. Last, a few members lose their quotes.
 */
#include "hr_payroll/portal_records/registros_ponto.h"

#include "common/text/text.h"
#include "hr_payroll/portal_records/registros_comum.h"

namespace zyn::hr_payroll::portal_records {
namespace {

constexpr CampoJson kCartaoPonto[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"tipoQuadroHorario"},
    {"hora"},
    {"diaria"},
    {"observacao"},
    {"referencia"},
    {"tipoFalta"},
};
// The import line lists the card's members in a different order, with diaria and observacao before
// tipoQuadroHorario and hora, so it is written out here rather than taken from kCartaoPonto.
constexpr ValorImportacao kLinhaCartaoPonto[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"diaria"},
    {"observacao"},
    {"tipoQuadroHorario"},
    {"hora"},
    {"referencia"},
    {"tipoFalta"},
};
constexpr LinhaImportacao kImportacaoCartaoPonto{.valores = kLinhaCartaoPonto};

constexpr CampoJson kCartaoPontoExclusao[] = {
    {"empresaId"}, {"vFuncionarioContribuinteId"}, {"data"}, {"referencia"}};
constexpr CampoJson kFeriadoExclusao[] = {{"empresaId"}, {"data"}};

constexpr CampoJson kHorarios[] = {{"hora"}, {"arrayStr"}};
constexpr CampoJson kVerbas[] = {
    {"verbaId"},      {"descricao"},  {"tipo"}, {"tipoVerba"},
    {"tipoApuracao"}, {"quantidade"}, {"hora"}, {"arrayStr"},
};
// totalColuna holds NAME=VALUE lines and verbasAgrupadas holds id;value lines;
// TTotaisApuracaoPonto::GetString reads both.
constexpr CampoJson kTotais[] = {
    {.nome = "totalColuna", .tipo = TipoCampo::ListaTextos},
    {.nome = "verbasAgrupadas", .tipo = TipoCampo::ListaTextos},
    {"arrayStr"},
};
// arrayStr is kept when an item is cleared, and the pay-item lines also keep hora.
// TTotaisApuracaoPonto reuses the first list.
constexpr std::string_view kMantidosHorarios[] = {"arrayStr"};
constexpr std::string_view kMantidosVerbas[] = {"hora", "arrayStr"};

// The last three members are nested objects; the record's writer later replaces their text with
// the accumulated lists.
constexpr CampoJson kApuracao[] = {
    {"empresaId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"referencia"},
    {"observacao"},
    {"oficial"},
    {.nome = "horarios", .tipo = TipoCampo::Objeto, .classe = &THorariosApuracaoPonto::kDescricao},
    {.nome = "verbas", .tipo = TipoCampo::Objeto, .classe = &TVerbasApuracaoPonto::kDescricao},
    {.nome = "totais", .tipo = TipoCampo::Objeto, .classe = &TTotaisApuracaoPonto::kDescricao},
};

constexpr CampoJson kApuracaoStatus[] = {
    {"empresaId"}, {"vFuncionarioContribuinteId"}, {"referencia"}, {"oficial"}};

// membro("hora", "08:00", true) gives "hora":"08:00"; membro("verbaId", "15", false) gives
// "verbaId":15.
std::string membro(std::string_view nome, std::string_view valor, bool aspas) {
  const std::string v = aspas ? "\"" + std::string(valor) + "\"" : std::string(valor);
  return "\"" + std::string(nome) + "\":" + v;
}

// Adds a comma only between items, so the first item goes in bare.
void acrescenta(std::string& lista, const std::string& item) {
  if (!lista.empty()) lista += ',';
  lista += item;
}

// Drops the trailing comma left by the last "{...}," block; an empty text stays empty.
std::string semUltimo(const std::string& texto) {
  return texto.substr(0, texto.empty() ? 0 : texto.size() - 1);
}

// A total as the portal reads it: nothing for a zero time, the time itself,
// or a quantity with two decimals.
std::string valorDeTempo(const std::string& v) {
  // Both zero spellings give nothing, so the caller leaves the member out. Any other text with a
  // colon is a time. Everything else must read as a regional decimal, or EConvertError is thrown.
  if (v == "00:00" || v == "0,00") return {};
  if (v.find(':') != std::string::npos) return membro("hora", v, true);
  const auto numero = lerDecimalRegional(v);
  if (!numero) throw EConvertError("'" + v + "' is not a valid floating point value");
  return membro("quantidade", numero->comDuasCasas(), true);
}

// The value of a NAME=VALUE line of that name (letter case aside); "" when
// there is none.
std::string valorDaLista(const std::vector<std::string>& linhas, std::string_view nome) {
  // The first matching line wins; a line without = is skipped.
  for (const std::string& linha : linhas) {
    const size_t igual = linha.find('=');
    if (igual != std::string::npos && equalsIgnoreCase(std::string_view(linha).substr(0, igual), nome))
      return linha.substr(igual + 1);
  }
  return {};
}

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_cartao_ponto_php::kDescricao{
    .nomeClasse = "Tjson_cartao_ponto_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCartaoPonto,
    .criar = criarObjeto<Tjson_cartao_ponto_php>,
    .jsonName = "json_cartao_ponto.php",
    .importacao = &kImportacaoCartaoPonto,
};

const TDescricaoJson Tjson_cartao_ponto_exclusao_php::kDescricao{
    .nomeClasse = "Tjson_cartao_ponto_exclusao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCartaoPontoExclusao,
    .criar = criarObjeto<Tjson_cartao_ponto_exclusao_php>,
    .jsonName = "json_cartao_ponto.php",
    .importacao = &kLinhaSemCodigo,
};

const TDescricaoJson Tjson_feriado_exclusao_php::kDescricao{
    .nomeClasse = "Tjson_feriado_exclusao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFeriadoExclusao,
    .criar = criarObjeto<Tjson_feriado_exclusao_php>,
    .jsonName = "json_feriado.php",
    .importacao = &kLinhaSemCodigo,
    .clearComum = true,
};

// The item descriptions have no ancestor and no script name; they serve only as nested objects of
// the calculation record.
const TDescricaoJson THorariosApuracaoPonto::kDescricao{
    .nomeClasse = "THorariosApuracaoPonto",
    .ancestral = nullptr,
    .campos = kHorarios,
    .criar = criarObjeto<THorariosApuracaoPonto>,
    .mantidosNoClear = kMantidosHorarios,
};

const TDescricaoJson TVerbasApuracaoPonto::kDescricao{
    .nomeClasse = "TVerbasApuracaoPonto",
    .ancestral = nullptr,
    .campos = kVerbas,
    .criar = criarObjeto<TVerbasApuracaoPonto>,
    .mantidosNoClear = kMantidosVerbas,
};

const TDescricaoJson TTotaisApuracaoPonto::kDescricao{
    .nomeClasse = "TTotaisApuracaoPonto",
    .ancestral = nullptr,
    .campos = kTotais,
    .criar = criarObjeto<TTotaisApuracaoPonto>,
    .mantidosNoClear = kMantidosHorarios,
};

const TDescricaoJson Tjson_Apuracao_ponto_php::kDescricao{
    .nomeClasse = "Tjson_Apuracao_ponto_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kApuracao,
    .criar = criarObjeto<Tjson_Apuracao_ponto_php>,
    .jsonName = "json_apuracao.php",
    .GetSQLDadosR = &Tjson_Apuracao_ponto_php::GetSQLDadosR,
    .clearComum = true,
};

const TDescricaoJson Tjson_Apuracao_ponto_status_php::kDescricao{
    .nomeClasse = "Tjson_Apuracao_ponto_status_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kApuracaoStatus,
    .criar = criarObjeto<Tjson_Apuracao_ponto_status_php>,
    .jsonName = "json_apuracao.php",
    .clearComum = true,
};

// --- the calculation's items ---

std::string THorariosApuracaoPonto::GetString() {
  // Each call with a non-empty hora adds it to the list and returns the whole list. Setting 08:00
  // and calling, then setting 12:00 and calling, yields "08:00","12:00". An empty hora adds
  // nothing.
  const std::string& hora = texto("hora");
  if (!hora.empty()) acrescenta(arrayStr(), "\"" + hora + "\"");
  return arrayStr();
}

std::string TVerbasApuracaoPonto::GetString() {
  static constexpr struct {
    std::string_view chave;
    bool aspas;
  } kMembros[] = {{"verbaId", false},      {"descricao", true},  {"tipo", false}, {"tipoVerba", true},
                  {"tipoApuracao", false}, {"quantidade", true}, {"hora", true}};
  std::string membros;
  for (const auto& m : kMembros) {
    const std::string& valor = texto(m.chave);
    // Empty values and 0.00 are left out. verbaId, tipo and tipoApuracao go out bare, and the
    // other members go out quoted.
    if (!valor.empty() && valor != "0.00") acrescenta(membros, membro(m.chave, valor, m.aspas));
  }
  // Each call appends one object with a trailing comma, even when no member made it in, which
  // gives {},. GetStringArray drops only the final comma.
  arrayStr() += "{" + membros + "},";
  return arrayStr();
}

std::string TVerbasApuracaoPonto::GetStringArray() const { return semUltimo(arrayStr()); }

std::string TTotaisApuracaoPonto::GetString() {
  std::string membros;
  for (std::string_view coluna : {"horaExtraNormal", "horaExtraNoturna", "faltasHora", "faltasDia"}) {
    // Each of the four columns is looked up in totalColuna, and a column that is zero is left out.
    // The line horaExtraNormal=02:30 becomes "horaExtraNormal":{"hora":"02:30"}.
    const std::string valor = valorDeTempo(valorDaLista(totalColuna(), coluna));
    if (!valor.empty()) acrescenta(membros, "\"" + std::string(coluna) + "\":{" + valor + "}");
  }
  std::string grupos;
  for (const std::string& linha : verbasAgrupadas()) {
    const size_t separador = linha.find(';');
    const std::string id = linha.substr(0, separador);
    const std::string valor =
        valorDeTempo(separador == std::string::npos ? std::string() : linha.substr(separador + 1));
    acrescenta(grupos, "{" + membro("verbaId", id, true) + (valor.empty() ? "" : "," + valor) + "}");
  }
  // The group list appears only when at least one line exists; the totals object itself is always
  // appended, possibly as {}.
  if (!grupos.empty()) acrescenta(membros, "\"verbasAgrupadas\":[" + grupos + "]");
  arrayStr() += "{" + membros + "},";
  return arrayStr();
}

std::string TTotaisApuracaoPonto::GetStringArray() const { return semUltimo(arrayStr()); }

// --- the calculation record ---

void Tjson_Apuracao_ponto_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  // The base writer runs first; the replacements below work on its output.
  Tjson_php::TrataParticularidadesNoGetString(prJSONString);
  static constexpr struct {
    std::string_view campo;
    std::string_view marcaFim;  // the item's last text, its fields and itself, then more
    bool colchetes;
  } kItens[] = {{"horarios", "\"}}", true}, {"verbas", "\"}}", true}, {"totais", "\"}}}", false}};
  for (const auto& item : kItens) {
    // The items are objects of their own, not part of the record's state:
    // writing the record's JSON consumes what they accumulated.
    auto& acumulado =
        const_cast<TItemApuracaoPonto&>(static_cast<const TItemApuracaoPonto&>(objeto(item.campo)));
    const std::string tipo = std::string(kUnidade) + "." + std::string(acumulado.ClassName());
    // An item is replaced only when its qualified class name, kUnidade, a dot and ClassName,
    // appears in the text the base wrote.
    if (prJSONString.find(tipo) == std::string::npos) continue;
    const std::string chave = "\"" + std::string(item.campo) + "\":";
    const size_t inicio = prJSONString.find(chave);
    if (inicio == std::string::npos) continue;
    // The cut always ends three characters past the marker's start, so with the four-character
    // marker of totais its last brace stays in the text.
    const size_t fim = prJSONString.find(item.marcaFim, inicio);
    if (fim == std::string::npos) continue;
    const std::string antigo = prJSONString.substr(inicio, fim + 3 - inicio);
    // With brackets the new text is at least [], so only totais can come out empty and keep its
    // old text.
    const std::string novo =
        item.colchetes ? "[" + acumulado.GetStringArray() + "]" : acumulado.GetStringArray();
    // Cleared once the placeholder is found, whether or not it is replaced, so a later write
    // starts from an empty list.
    acumulado.ClearArray();
    if (!novo.empty()) prJSONString = replaceAll(prJSONString, antigo, chave + novo);
  }
  // The company and the worker as numbers, `oficial` as a literal.
  static constexpr std::pair<std::string_view, std::string_view> kSemAspas[] = {
      {"\",\"vFuncionarioContribuinteId\":\"", ",\"vFuncionarioContribuinteId\":"},
      {"\"empresaId\":\"", "\"empresaId\":"},
      {"\",\"data\":", ",\"data\":"},
      {"\"oficial\":\"", "\"oficial\":"},
      {"\",\"horarios\":", ",\"horarios\":"},
  };
  // These patterns depend on the member order of kApuracao.
  // "empresaId":"5","vFuncionarioContribuinteId":"9","data": becomes
  // "empresaId":5,"vFuncionarioContribuinteId":9,"data":. oficial loses its closing quote because
  // horarios follows it.
  for (const auto& [antigo, novo] : kSemAspas) prJSONString = replaceAll(prJSONString, antigo, novo);
}

std::string Tjson_Apuracao_ponto_php::GetSQLDados(int32_t, bool, bool, std::string_view prFiltro) {
  // The three leading parameters are unused. A null BDTALVO reads as FALSE, so only companies
  // flagged TRUE are read. The registration number falls back to BDMATRICULASEMVINC, then to an
  // empty text.
  return "select coalesce(EMP.BDCODWEB, COL.BDCODEMP) BDCODEMPTALVO, COL.BDCODEMP, COL.BDCODCOL, "
         "coalesce(COL.BDMATRICULA, COL.BDMATRICULASEMVINC, '') BDMATRICULA "
         "from VRH_EMP_TCOLCON COL "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = COL.BDCODEMP) "
         "where (Upper(coalesce(EMP.BDTALVO, 'FALSE')) = 'TRUE')" +
         filtroSql(" and (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
