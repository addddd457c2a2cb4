/*
 * Declares, for each pay-item and entry record, the JSON members and a TDescricaoJson that ties
 * together the class name, the Tjson_php ancestor, a factory, the portal script name and, where
 * the record has them, an export query and an import line. The export queries are plain SQL texts.
 * Several of them read only companies whose BDTALVO flag is TRUE, and each one takes a caller's
 * filter. The health-plan charge overrides two steps. Its import line gains a zero-fee flag after
 * the keys. Its JSON writer rebuilds the marshalled text itself: membrosMarshalled splits the
 * members, empty ones are dropped and the rest are requoted.
 */
#include "hr_payroll/portal_records/registros_lancamento.h"

#include <vector>

#include "common/text/text.h"
#include "hr_payroll/portal_records/registros_comum.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Each array below names the JSON members of one record; a description takes it as its campos.
constexpr CampoJson kVerba[] = {{"empresaId"}, {"verbaId"}, {"nome"}, {"tipo"}, {"tipoVerba"}};
constexpr CampoJson kLancamento[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"competencia"},
    {"verbaId"},
    {"referencia"},
    {"valor"},
};
constexpr CampoJson kCentroCustoLancamento[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"competencia"},
    {"verbaId"},
    {"centroCustoId"},
    {"referencia"},
    {"valor"},
};
constexpr CampoJson kFalta[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"competencia"},
    {"tipo"},
    {"horas"},
    {"tipoFalta"},
    {"tipoReferenciaDsr"},
};
// Deleting an absence needs only the company, the worker and the day, and uses the same script
// name as Tjson_falta_php.
constexpr CampoJson kFaltaExclusao[] = {{"empresaId"}, {"vFuncionarioContribuinteId"}, {"data"}};

constexpr CampoJson kDadoTomador[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"vLancamentoId"},
    {"competencia"},
    {"centroCustoId"},
    {"tipo"},
    {"valor"},
};

constexpr CampoJson kAlvaraJudicial[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"numero"},
    {"descricao"},
    {"indicativoDecisaoId"},
    {"decisaoData"},
    {"montanteDeposito"},
    {"cidadeId"},
    {"varaIdentificacao"},
    {"autoriaId"},
};
// The import reads a value of its own after the entry's id.
constexpr auto kLinhaAlvaraJudicial = linhaDasChaves<13>(kAlvaraJudicial, {}, "lancamentoId");
// Wraps the 13-value line above as the permit's import line: the 12 members of kAlvaraJudicial
// plus the one value read after lancamentoId.
constexpr LinhaImportacao kImportacaoAlvaraJudicial{.valores = kLinhaAlvaraJudicial};

constexpr CampoJson kConvenio[] = {
    {"empresaId"}, {"operadorId"}, {"nomeOperador"}, {"convenioId"}, {"nomeConvenio"}};
constexpr CampoJson kVinculoConvenio[] = {
    {"empresaId"}, {"vFuncionarioContribuinteId"}, {"vDependenteId"}, {"operadorId"}, {"convenioId"}};
constexpr CampoJson kPlanoSaude[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"dependenteId"},
    {"vDependenteId"},
    {"operadorId"},
    {"convenioId"},
    {"referencia"},
    {"mensalidadeValor"},
    {"coparticipacaoValor"},
};

// The members of a marshalled fields text: split at the commas between a
// value's closing quote and the next key's opening quote, so a comma
// inside a value (a decimal comma) stays in it.
std::vector<std::string> membrosMarshalled(std::string_view texto) {
  std::vector<std::string> partes;
  size_t inicio = 0;
  for (size_t i = 1; i + 1 < texto.size(); ++i) {
    // A comma splits only when an unescaped quote comes before it and a quote comes after it. In
    // "a":"1,5","b":"2" the comma in 1,5 sits between digits and stays; the next comma has quotes
    // on both sides and splits. A member whose value is unquoted is not split from the one after
    // it. At i == 1 there is no character at i - 2, hence the i < 2 test.
    const bool entreMembros =
        texto[i] == ',' && texto[i - 1] == '"' && (i < 2 || texto[i - 2] != '\\') && texto[i + 1] == '"';
    if (!entreMembros) continue;
    partes.emplace_back(texto.substr(inicio, i - inicio));
    inicio = i + 1;
  }
  // The tail after the last separator is always kept, so an empty text gives one empty member and
  // a text without separators gives itself.
  partes.emplace_back(texto.substr(inicio));
  return partes;
}

// Trims the surrounding spaces, then removes every double quote, not just the outer ones.
std::string semAspas(std::string_view texto) { return replaceAll(trim(texto), "\"", ""); }

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_verba_php::kDescricao{
    .nomeClasse = "Tjson_verba_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kVerba,
    .criar = criarObjeto<Tjson_verba_php>,
    .jsonName = "json_verba.php",
    .GetSQLDadosR = &Tjson_verba_php::GetSQLDadosR,
};

// The entry records give no GetSQLDadosR; they describe members and an import line only.
const TDescricaoJson Tjson_lancamento_php::kDescricao{
    .nomeClasse = "Tjson_lancamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kLancamento,
    .criar = criarObjeto<Tjson_lancamento_php>,
    .jsonName = "json_lancamento.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_centro_custo_lancamento_php::kDescricao{
    .nomeClasse = "Tjson_centro_custo_lancamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kCentroCustoLancamento,
    .criar = criarObjeto<Tjson_centro_custo_lancamento_php>,
    .jsonName = "json_centro_custo_lancamento.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_falta_php::kDescricao{
    .nomeClasse = "Tjson_falta_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFalta,
    .criar = criarObjeto<Tjson_falta_php>,
    .jsonName = "json_falta.php",
    .importacao = &kLinhaTodasAsChaves,
};

// Shares json_falta.php with Tjson_falta_php; the two differ in their members and in their import
// line.
const TDescricaoJson Tjson_falta_exclusao_php::kDescricao{
    .nomeClasse = "Tjson_falta_exclusao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFaltaExclusao,
    .criar = criarObjeto<Tjson_falta_exclusao_php>,
    .jsonName = "json_falta.php",
    .importacao = &kLinhaSemCodigo,
};

const TDescricaoJson Tjson_dado_tomador_php::kDescricao{
    .nomeClasse = "Tjson_dado_tomador_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kDadoTomador,
    .criar = criarObjeto<Tjson_dado_tomador_php>,
    .jsonName = "json_dado_tomador.php",
    .GetSQLDadosR = &Tjson_dado_tomador_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

// The permit takes its own import line, with the extra value, instead of kLinhaTodasAsChaves.
const TDescricaoJson Tjson_alvara_judicial_php::kDescricao{
    .nomeClasse = "Tjson_alvara_judicial_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAlvaraJudicial,
    .criar = criarObjeto<Tjson_alvara_judicial_php>,
    .jsonName = "json_alvara_judicial.php",
    .importacao = &kImportacaoAlvaraJudicial,
};

// The agreement and enrolment records have an export query but no import line.
const TDescricaoJson Tjson_convenio_php::kDescricao{
    .nomeClasse = "Tjson_convenio_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kConvenio,
    .criar = criarObjeto<Tjson_convenio_php>,
    .jsonName = "json_convenio.php",
    .GetSQLDadosR = &Tjson_convenio_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_vinculo_convenio_php::kDescricao{
    .nomeClasse = "Tjson_vinculo_convenio_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kVinculoConvenio,
    .criar = criarObjeto<Tjson_vinculo_convenio_php>,
    .jsonName = "json_vinculo_convenio.php",
    .GetSQLDadosR = &Tjson_vinculo_convenio_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_plano_saude_php::kDescricao{
    .nomeClasse = "Tjson_plano_saude_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kPlanoSaude,
    .criar = criarObjeto<Tjson_plano_saude_php>,
    .jsonName = "json_plano_saude.php",
    .GetSQLDadosR = &Tjson_plano_saude_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

// --- the health-plan charge ---

std::string Tjson_plano_saude_php::GetStringImportacao() {
  // Whether the monthly fee is zero: a fee that does not read as a number
  // counts as zero; no fee at all does not.
  const std::string_view mensalidade = trim(texto("mensalidadeValor"));
  // Starts as FALSE, so a missing or blank fee is sent as a non-zero fee.
  std::string flag = "FALSE;";
  if (!mensalidade.empty()) {
    // Dots become commas before the regional read. "0.00" becomes "0,00", reads as zero and gives
    // TRUE. "150.5" reads as 150,5 and gives FALSE. "abc" fails to read and gives TRUE.
    const auto valor = lerDecimalRegional(replaceAll(mensalidade, ".", ","));
    if (!valor || valor->zero()) flag = "TRUE;";
  }
  // The flag carries its own closing semicolon and follows the base line unchanged.
  return Tjson_php::GetStringImportacao() + flag;
}

void Tjson_plano_saude_php::TrataParticularidadesNoGetString(std::string& prJSONString) const {
  std::string texto(trim(prJSONString));
  // Every brace goes, including any inside a value, because the members are rebuilt and wrapped in
  // a single new pair.
  texto = replaceAll(replaceAll(texto, "{", ""), "}", "");
  std::vector<std::string> linhas;
  // Trace: {"empresaId":"12","referencia":"","valor":"3,5"} splits into three members. referencia
  // has an empty value and is dropped, and the result is {"empresaId":"12","valor":"3,5"}. A
  // member with no colon is dropped too.
  for (const std::string& parte : membrosMarshalled(texto)) {
    // The first colon ends the key, so a colon inside the value, such as a time 08:00, stays in
    // the value.
    const size_t doisPontos = parte.find(':');
    if (doisPontos == std::string::npos) continue;
    const std::string valor = semAspas(std::string_view(parte).substr(doisPontos + 1));
    if (valor.empty()) continue;
    linhas.push_back("\"" + semAspas(std::string_view(parte).substr(0, doisPontos)) + "\":\"" + valor + "\"");
  }
  prJSONString = "{" + join(linhas, ",") + "}";
}

// --- export queries ---

std::string Tjson_verba_php::GetSQLDados(std::string_view prFiltro) {
  // BDCODEMPTALVO is the company's web code, or its local code when it has none. Item kinds map 0
  // to P, 1 to D and anything else, null included, to O. Only companies whose BDTALVO reads TRUE
  // in any letter case are read.
  return "select coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, vr.BDCODVER, v.BDDESCVER, "
         "vrf.BDTIPOREFVER, "
         "case when vrf.bdtipocodver = 0 then 'P' when vrf.bdtipocodver = 1 then 'D' else 'O' end bdtipover "
         "from VRH_EMP_VERBA_TALVO vr "
         "join VRH_BASE_TVERBAS v on (v.BDCODVER = vr.BDCODVER and strlen(v.BDCLAVER) > 9) "
         "join VW_TVERBAS_REF vrf on (vrf.BDCODVER = v.BDCODVER) "
         "join TEMPRESAS emp on (emp.BDCODEMP = vr.BDCODEMP and upper(emp.BDTALVO) = 'TRUE')" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_dado_tomador_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  // BDTIPO maps null or 0 to DIA, 1 to HORA, 2 to PERCENTUAL and any other value to an empty text.
  // BDORDEMTALVO is always null here. The worker join supplies COL.BDIDTALVO to idCargaInicial.
  return "select coalesce(EMP.BDCODWEB, PREP.BDCODEMP) BDCODEMPTALVO, PREP.BDCODEMP, PREP.BDCODCOL, "
         "cast(null as integer) BDORDEMTALVO, PREP.BDORDEM, PREP.BDDATAENTRADA, PREP.BDCODTPCC, "
         "PREP.BDQTDTEMPO, "
         "case when coalesce(PREP.BDTIPO, 0) = 0 then 'DIA' when PREP.BDTIPO = 1 then 'HORA' "
         "when PREP.BDTIPO = 2 then 'PERCENTUAL' else '' end BDTIPO, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVO") +
         " from VRHF_EMP_TPREPFN PREP "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = PREP.BDCODEMP and COL.BDCODCOL = PREP.BDCODCOL) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = PREP.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_convenio_php::GetSQLDados(std::string_view prFiltro) {
  // An agreement reaches a company through the view that links plan configurations to companies.
  // Only companies with BDTALVO TRUE count, and the operator's description comes from the
  // health-agreement table.
  return "select coalesce(e.BDCODWEB, e.BDCODEMP) BDCODEMPTALVO, e.BDCODEMP, conv.BDCODOPERADORA, "
         "op.BDDESCRICAO BDDESCOPERADORA, conv.BDCODCONVENIO, conv.BDDESCRICAO BDDESCCONVENIO "
         "from VRH_BASE_CONVENIO_OPERADORAS conv "
         "join VRH_BASE_TCONVSAUDE op on (op.BDCODCONVENIO = conv.BDCODOPERADORA) "
         "join VW_VRHF_BASE_TEMPVINC empv on (empv.BDCODPLACONVSAU = conv.BDCODPLACONVSAU) "
         "join TEMPRESAS e on (e.BDCODEMP = empv.BDCODEMP and upper(e.BDTALVO) = 'TRUE')" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_vinculo_convenio_php::GetSQLDados(std::string_view prFiltro, const Clock& prRelogio) {
  // The reference is the clock's month as year*100+month, a yyyymm number. It is read once, so
  // both selects compare against the same value.
  const CivilTime hoje = civil(prRelogio.now());
  const std::string r = std::to_string(hoje.year * 100 + hoje.month);
  // Builds one select over a worker or dependant enrolment table. An enrolment counts when the
  // reference lies between its start and its end, or when the reference is at or past its start
  // and its end is null or 0. The filter is joined with "and" because the where clause already
  // exists.
  const auto select = [&](std::string_view dependente, std::string_view tabela) {
    return "select coalesce(e.BDCODWEB, e.BDCODEMP) BDCODEMPTALVO, e.BDCODEMP, vinc.BDCODCOL, " +
           std::string(dependente) +
           " BDCODDPN, vinc.BDCODPLACONVSAU, vinc.BDCODOPERADORA, vinc.BDCODCONVENIO "
           "from " +
           std::string(tabela) +
           " vinc "
           "join TEMPRESAS e on (e.BDCODEMP = vinc.BDCODEMP and upper(e.BDTALVO) = 'TRUE') "
           "join VW_VRHF_BASE_TEMPVINC EV on ((EV.BDCODEMP = E.BDCODEMP) and "
           "(EV.BDCODPLACONVSAU = VINC.BDCODPLACONVSAU)) "
           "where ((" +
           r + " between vinc.BDREFINI and vinc.BDREFFIM) or ((" + r +
           " >= vinc.BDREFINI) and (coalesce(vinc.BDREFFIM, 0) = 0))) " + filtroSql(" and (", prFiltro);
  };
  // The workers' select puts a typed null in BDCODDPN so the columns of both selects line up;
  // union all keeps any duplicate rows.
  return select("cast(null as integer)", "VRH_EMP_VINC_COL_CONV") + " union all " +
         select("vinc.BDCODDPN", "VRH_EMP_VINC_DEP_CONV");
}

// The six numbers go into the procedure call as decimal literals, so GetSQLDadosR produces a call
// with six zeros.
std::string Tjson_plano_saude_php::GetSQLDados(int32_t prCodEmp, int32_t prCodCol, int32_t prRef,
                                               int32_t prCodPlanoEmp, int32_t prCodOp, int32_t prCodConv,
                                               std::string_view prFiltro, bool prConfigFaixa) {
  // The numbers go in before the filter, which stays as written.
  std::string sql =
      "select '' BDPERSONALIZACAO, A.BDCODEMP, A.BDCODCOL, coalesce(A.BDCODDPN, 0) BDCODDPN, "
      "A.BDCODOPERADORA, "
      "A.BDCODCONVENIO, A.BDREF from SP_VRHM_EMP_VAL_TOD_OP_ATU(" +
      std::to_string(prCodEmp) + ", " + std::to_string(prCodCol) + ", " + std::to_string(prRef) + ", " +
      std::to_string(prCodPlanoEmp) + ", " + std::to_string(prCodOp) + ", " + std::to_string(prCodConv) +
      ") A where ";
  // With prConfigFaixa a charge needs a non-zero co-payment; otherwise a non-zero fee or a
  // non-zero co-payment is enough.
  sql += prConfigFaixa ? "(A.BDVALORCOPAR <> 0) " : "(A.BDVALORMENSALIDADE <> 0 or A.BDVALORCOPAR <> 0) ";
  // An empty filter adds nothing, so the where ends after the value test.
  if (!prFiltro.empty()) sql += "and (" + std::string(prFiltro) + ") ";
  // Grouping on the six key columns gives one row per company, worker, dependant, operator,
  // agreement and reference, however many rows the procedure returns for them.
  return sql + "group by A.BDCODOPERADORA, A.BDCODCONVENIO, A.BDREF, A.BDCODEMP, A.BDCODCOL, A.BDCODDPN";
}

}  // namespace zyn::hr_payroll::portal_records
