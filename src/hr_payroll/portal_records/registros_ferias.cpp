/*
 * Describes the portal records of open vacation periods, granted vacations, vacation and
 * 13th-salary schedules, termination reasons, dismissals, terminations and lawsuits, and builds
 * the export SQL for those that register one. Each TDescricaoJson ties a CampoJson key list to its
 * class, JSON endpoint and creator; some add an import row, an export query or the clearComum
 * flag. The vacation, dismissal and lawsuit queries join TEMPRESAS to keep companies by their
 * flags and emit the company's portal code, BDCODWEB or else the local code. The caller's filter
 * goes last through filtroSql.
 */
#include "hr_payroll/portal_records/registros_ferias.h"

#include "hr_payroll/portal_records/registros_comum.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Eight keys of an open acquisition period with its balance and deadlines; its description
// registers neither an export query nor an import row.
constexpr CampoJson kFeriasAbertas[] = {
    {"empresaId"},
    {"vFuncionarioContribuinteId"},
    {"inicioAquisitivo"},
    {"fimAquisitivo"},
    {"saldo"},
    {"vencimento"},
    {"ultimoPrazo"},
    {"falta"},
};

// Fifteen keys. The import row below reads only eight of them: the company, the worker's two ids
// and the scheduling keys from lancamentoId on.
constexpr CampoJson kFerias[] = {
    {"empresaId"},
    {"vFuncionarioContribuinteId"},
    {"inicioAquisitivo"},
    {"fimAquisitivo"},
    {"inicioGozo"},
    {"fimGozo"},
    {"diasFerias"},
    {"diasAbono"},
    {"coletiva"},
    {"funcionarioContribuinteId"},
    {"lancamentoId"},
    {"periodoGozoInicio"},
    {"periodoGozoFim"},
    {"diasPeriodoAbono"},
    {"adiantamento13Calcular"},
};
// The same eight keys, in the same order, as the whole of kAgendamentoFerias.
constexpr ValorImportacao kLinhaFerias[] = {
    {"empresaId"},        {"funcionarioContribuinteId"}, {"vFuncionarioContribuinteId"},
    {"lancamentoId"},     {"periodoGozoInicio"},         {"periodoGozoFim"},
    {"diasPeriodoAbono"}, {"adiantamento13Calcular"},
};
constexpr LinhaImportacao kImportacaoFerias{.valores = kLinhaFerias};

constexpr CampoJson kAgendamentoFerias[] = {
    {"empresaId"},        {"funcionarioContribuinteId"}, {"vFuncionarioContribuinteId"},
    {"lancamentoId"},     {"periodoGozoInicio"},         {"periodoGozoFim"},
    {"diasPeriodoAbono"}, {"adiantamento13Calcular"},
};

constexpr CampoJson kSalario13Agendamento[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"tipo"},
    {"competencia"},
    {"proporcionalidadeTipoId"},
    {"percentual"},
};

// Five keys, as many as the columns the reason query selects.
constexpr CampoJson kMotivoRescisao[] = {
    {"motivoId"}, {"descricao"}, {"iniciativa"}, {"estabilidade"}, {"tipoAviso"}};

constexpr CampoJson kDesligamento[] = {
    {"clienteId"}, {"empresaId"},       {"funcionarioId"}, {"dataDesligamento"}, {"motivoId"},
    {"sistemaId"}, {"avisoPrevioData"}, {"rescisaoData"},  {"projecaoAviso"},
};

// Sixteen keys. The import row below also moves notificacaoData after vagaReposta and the three
// day counts to the end.
constexpr CampoJson kRescisao[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"motivoId"},
    {"centroCustoId"},
    {"avisoPrevioData"},
    {"notificacaoData"},
    {"rescisaoData"},
    {"vagaReposta"},
    {"quantidadeDiaAviso"},
    {"quantidadeDiaAvisoTrabalhado"},
    {"quantidadeDiaAvisoIndenizado"},
    {"projecaoAvisoData"},
    {"pagamentoData"},
    {"projecaoAviso"},
};
// The import reads the projected notice date, not the projection.
constexpr ValorImportacao kLinhaRescisao[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"motivoId"},
    {"centroCustoId"},
    {"avisoPrevioData"},
    {"rescisaoData"},
    {"vagaReposta"},
    {"notificacaoData"},
    {"projecaoAvisoData"},
    {"pagamentoData"},
    {"quantidadeDiaAviso"},
    {"quantidadeDiaAvisoTrabalhado"},
    {"quantidadeDiaAvisoIndenizado"},
};
constexpr LinhaImportacao kImportacaoRescisao{.valores = kLinhaRescisao};

constexpr CampoJson kReclamatoria[] = {
    {"empresaId"},   {"vFuncionarioContribuinteId"}, {"processo"}, {"admissao"}, {"rescisao"},
    {"avisoPrevio"}, {"projecaoAvisoData"},          {"motivoId"},
};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_ferias_abertas_php::kDescricao{
    .nomeClasse = "Tjson_ferias_abertas_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFeriasAbertas,
    .criar = criarObjeto<Tjson_ferias_abertas_php>,
    .jsonName = "json_ferias_abertas.php",
};

// The registered query is GetSQLDados(false, ""), without the collective-vacation join; the import
// uses the eight-value row.
const TDescricaoJson Tjson_ferias_php::kDescricao{
    .nomeClasse = "Tjson_ferias_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFerias,
    .criar = criarObjeto<Tjson_ferias_php>,
    .jsonName = "json_ferias.php",
    .GetSQLDadosR = &Tjson_ferias_php::GetSQLDadosR,
    .importacao = &kImportacaoFerias,
};

// No export query is registered; the schedule imports through kLinhaTodasAsChaves, as the
// 13th-salary schedule below does.
const TDescricaoJson Tjson_agendamento_ferias_php::kDescricao{
    .nomeClasse = "Tjson_agendamento_ferias_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAgendamentoFerias,
    .criar = criarObjeto<Tjson_agendamento_ferias_php>,
    .jsonName = "json_agendamento_ferias.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_salario13_agendamento_php::kDescricao{
    .nomeClasse = "Tjson_salario13_agendamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kSalario13Agendamento,
    .criar = criarObjeto<Tjson_salario13_agendamento_php>,
    .jsonName = "json_salario13_agendamento.php",
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_motivo_rescisao_php::kDescricao{
    .nomeClasse = "Tjson_motivo_rescisao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kMotivoRescisao,
    .criar = criarObjeto<Tjson_motivo_rescisao_php>,
    .jsonName = "json_motivo_rescisao.php",
    .GetSQLDadosR = &Tjson_motivo_rescisao_php::GetSQLDadosR,
};

const TDescricaoJson Tjson_desligamento_php::kDescricao{
    .nomeClasse = "Tjson_desligamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kDesligamento,
    .criar = criarObjeto<Tjson_desligamento_php>,
    .jsonName = "json_desligamento.php",
    .GetSQLDadosR = &Tjson_desligamento_php::GetSQLDadosR,
};

// Import only: the tailored fifteen-value row, with no export query registered.
const TDescricaoJson Tjson_rescisao_php::kDescricao{
    .nomeClasse = "Tjson_rescisao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kRescisao,
    .criar = criarObjeto<Tjson_rescisao_php>,
    .jsonName = "json_rescisao.php",
    .importacao = &kImportacaoRescisao,
};

// The only description here with clearComum set.
const TDescricaoJson Tjson_reclamatoria_php::kDescricao{
    .nomeClasse = "Tjson_reclamatoria_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kReclamatoria,
    .criar = criarObjeto<Tjson_reclamatoria_php>,
    .jsonName = "json_reclamatoria.php",
    .GetSQLDadosR = &Tjson_reclamatoria_php::GetSQLDadosR,
    .clearComum = true,
};

// --- export queries ---

std::string Tjson_ferias_php::GetSQLDados(bool prColetivas, std::string_view prFiltro) {
  // The join keeps only companies whose BDTALVO upper-cased is 'TRUE', so a null flag drops the
  // row. Null day counts become 0. The collective flag becomes 'S' for 'TRUE' in any letter case
  // and 'N' otherwise, null included.
  std::string sql =
      "select coalesce(EMP.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, EMP.BDCODEMP, FER.BDCODCOL, "
      "FER.BDINIPERAQUISFE, "
      "FER.BDCODFE, FER.BDFIMPERAQUISFE, FER.BDINIPERGOZOFE, FER.BDFIMPERGOZOFE, "
      "coalesce(FER.BDQTDGOZOFE, 0) BDQTDGOZOFE, coalesce(FER.BDQTDABONOFE, 0) BDQTDABONOFE, "
      "case when upper(coalesce(FER.BDCOLETIVASFE, 'FALSE')) = 'TRUE' then 'S' else 'N' end BDCOLETIVASFE "
      "from VRH_EMP_TFERIAS FER "
      "join TEMPRESAS EMP on (EMP.BDCODEMP = FER.BDCODEMP and upper(EMP.BDTALVO) = 'TRUE')";
  // A left outer join on company, worker, acquisition start and vacation code: it drops no
  // vacation, so only a filter on FERC columns narrows the rows.
  if (prColetivas)
    sql +=
        " left outer join VRH_EMP_TFERIAS_COLETIVAS FERC on (FERC.BDCODEMP = FER.BDCODEMP and "
        "FERC.BDCODCOL = FER.BDCODCOL and FERC.BDINIPERAQUISFE = FER.BDINIPERAQUISFE and "
        "FERC.BDCODFE = FER.BDCODFE)";
  return sql + filtroSql(" where (", prFiltro);
}

std::string Tjson_motivo_rescisao_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  // Both variants inner-join on BDCODPRES, so the code is the same value either way;
  // prDadosIniciais only changes which table drives the select.
  std::string sql = prDadosIniciais ? "select talvo.BDCODPRES" : "select pr.BDCODPRES";
  // The flags are inverted for the portal. BDINIPRES 1 gives 0, and any other value, null
  // included, gives 1. BDESTPRES 'TRUE' gives 'FALSE', and anything else, null or 'true' included,
  // gives 'TRUE'.
  sql +=
      ", pr.BDDESCPRES, case when pr.BDINIPRES = 1 then 0 else 1 end BDINIPRES, "
      "case when pr.BDESTPRES = 'TRUE' then 'FALSE' else 'TRUE' end BDESTPRES, pr.BDAVPREPRES ";
  sql += prDadosIniciais ? "from VRH_BASE_TMOTRESC_TALVO TALVO "
                           "join VRH_BASE_TPREPRESC pr on (TALVO.BDCODPRES = pr.BDCODPRES)"
                         : "from VRH_BASE_TPREPRESC pr "
                           "join VRH_BASE_TMOTRESC_TALVO MRESC on (MRESC.BDCODPRES = pr.BDCODPRES)";
  return sql + filtroSql(" where (", prFiltro);
}

std::string Tjson_desligamento_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  // A company qualifies when BDTALVO or BDZYNREPORT_COL is 'TRUE' after upper-casing. The worker
  // join is left outer, so a termination with no worker row still comes out. The identifier column
  // is built by idCargaInicial from prDadosIniciais.
  return "select coalesce(EMP.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, RESC.BDCODCOL, "
         "RESC.BDCODPRES, "
         "RESC.BDDATAAVPREVIO, RESC.BDDATARESCISAO, RESC.BDPROJECAOAVISO, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVO") +
         " from VRH_EMP_TRESCISAO RESC "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = RESC.BDCODEMP and ((upper(EMP.BDTALVO) = 'TRUE') or "
         "(upper(EMP.BDZYNREPORT_COL) = 'TRUE'))) "
         "left outer join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = RESC.BDCODEMP and COL.BDCODCOL = "
         "RESC.BDCODCOL)" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_reclamatoria_php::GetSQLDados(std::string_view prFiltro, bool prExclusao) {
  // The company column holds the portal code under the name BDCODEMP. The notice date goes out
  // twice, the second time as BDPROAVISO. TEMPRESAS is left-joined, but the where test on BDTALVO,
  // with null read as 'FALSE', also drops rows with no company.
  std::string sql =
      "select coalesce(EMP.BDCODWEB, EMPREC.BDCODEMP) BDCODEMP, EMPREC.BDCODCOL, BREC.BDNUMEROPROCESSO, "
      "ADM.BDDATAADM, RESC.BDDATARESCISAO, RESC.BDDATAAVPREV, RESC.BDDATAAVPREV BDPROAVISO, RESC.BDCODPRES, "
      "BREC.BDCODRT "
      "from VRH_BASE_TRECLAMATORIA BREC "
      "join VRH_EMP_TRECLAMATORIA EMPREC on (BREC.BDCODRT = EMPREC.BDCODRT) "
      "join VRH_EMP_TRECLAMATORIA_VINC VINC on (VINC.BDCODEMP = EMPREC.BDCODEMP and VINC.BDCHAVE = "
      "EMPREC.BDCHAVE) "
      "left outer join VRH_EMP_TRECLAMATORIA_ADM ADM on (ADM.BDCODEMP = VINC.BDCODEMP and "
      "ADM.BDCHAVE = VINC.BDCHAVE and ADM.BDCODVINC = VINC.BDCODVINC) "
      "left outer join VRH_EMP_TRECLAMATORIA_RESC RESC on (RESC.BDCODEMP = VINC.BDCODEMP and "
      "RESC.BDCHAVE = VINC.BDCHAVE and RESC.BDCODVINC = VINC.BDCODVINC) "
      "left outer join TEMPRESAS EMP on (EMP.BDCODEMP = EMPREC.BDCODEMP) "
      "where (upper(coalesce(EMP.BDTALVO, 'FALSE')) = 'TRUE') ";
  if (!prExclusao)
    sql +=
        "and ((ADM.BDDATAADM is not null or RESC.BDDATARESCISAO is not null) and "
        "(VINC.BDCODCONTRATO in (2,3,4))) ";
  // The where clause is already open, so the filter is joined to it with and.
  return sql + filtroSql(" and (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
