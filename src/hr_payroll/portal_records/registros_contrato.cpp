/*
 * Registers the contract-change, warning, suspension, committee-mandate and lock records. Each
 * TDescricaoJson ties a class to its key list, factory, portal script name and, where present, an
 * export query builder and an import line. The key lists give the record's member order; an import
 * line either names keys in its own order, is built from the keys by linhaDasChaves at compile
 * time, or takes every key. The export builders only assemble SQL text, and the daily-row queries
 * share the reason join kMotivoDoDia and the first-date subquery primeiraData, both written
 * against the aliases TFUC and VD.
 */
#include "hr_payroll/portal_records/registros_contrato.h"

#include "hr_payroll/portal_records/registros_comum.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// The record's key order; the salary import line below reorders these and leaves out "data".
constexpr CampoJson kAlteracaoSalarial[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"valor"},
    {"motivo"},
    {"lancamentoId"},
    {"inicioData"},
    {"percentual"},
    {"tipo"},
    {"funcaoIdNova"},
};
// Ten of the eleven keys in an order of its own, so it is written out rather than built by
// linhaDasChaves, which keeps key order.
constexpr ValorImportacao kLinhaAlteracaoSalarial[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"lancamentoId"},
    {"inicioData"},
    {"percentual"},
    {"valor"},
    {"tipo"},
    {"motivo"},
    {"funcaoIdNova"},
};
constexpr LinhaImportacao kImportacaoAlteracaoSalarial{.valores = kLinhaAlteracaoSalarial};

constexpr CampoJson kAlteracaoQuadroHorario[] = {
    {"empresaId"},    {"vFuncionarioContribuinteId"}, {"inicioData"},    {"quadroHorarioNovoId"},
    {"motivo"},       {"funcionarioContribuinteId"},  {"tipoJornadaId"}, {"regimeJornadaTrabalhoId"},
    {"tipoEscalaId"}, {"horarioNoturnoNovoId"},
};
// The same ten keys as the record, in the import's order: motivo comes before quadroHorarioNovoId,
// and regimeJornadaTrabalhoId before tipoJornadaId.
constexpr ValorImportacao kLinhaAlteracaoQuadroHorario[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"inicioData"},
    {"motivo"},
    {"quadroHorarioNovoId"},
    {"horarioNoturnoNovoId"},
    {"regimeJornadaTrabalhoId"},
    {"tipoJornadaId"},
    {"tipoEscalaId"},
};
constexpr LinhaImportacao kImportacaoAlteracaoQuadroHorario{.valores = kLinhaAlteracaoQuadroHorario};

constexpr CampoJson kAlteracaoFuncao[] = {{"empresaId"},
                                          {"funcionarioContribuinteId"},
                                          {"vFuncionarioContribuinteId"},
                                          {"inicioData"},
                                          {"funcaoIdNova"},
                                          {"motivo"}};
// All six keys; only motivo and funcaoIdNova trade places.
constexpr ValorImportacao kLinhaAlteracaoFuncao[] = {{"empresaId"},
                                                     {"funcionarioContribuinteId"},
                                                     {"vFuncionarioContribuinteId"},
                                                     {"inicioData"},
                                                     {"motivo"},
                                                     {"funcaoIdNova"}};
constexpr LinhaImportacao kImportacaoAlteracaoFuncao{.valores = kLinhaAlteracaoFuncao};

// No line of its own: the descriptor takes kLinhaTodasAsChaves.
constexpr CampoJson kMandatoCipa[] = {{"empresaId"},
                                      {"funcionarioContribuinteId"},
                                      {"vFuncionarioContribuinteId"},
                                      {"inicioData"},
                                      {"fimData"}};

constexpr CampoJson kAdvertencia[] = {
    {"empresaId"}, {"vFuncionarioContribuinteId"}, {"notificacaoData"}, {"motivo"}, {"testemunhas"}};
// The import reads a value of its own after the company.
constexpr auto kLinhaAdvertencia = linhaDasChaves<6>(kAdvertencia, {}, "empresaId");
// linhaDasChaves<6> walks the five keys and adds an empty value after empresaId, giving empresaId,
// empty, vFuncionarioContribuinteId, notificacaoData, motivo, testemunhas. Being constexpr, a
// count other than six throws during constant evaluation and so fails the build.
constexpr LinhaImportacao kImportacaoAdvertencia{.valores = kLinhaAdvertencia};

constexpr CampoJson kSuspensao[] = {
    {"empresaId"},        {"vFuncionarioContribuinteId"}, {"notificacaoData"}, {"inicioSuspensao"},
    {"suspensaoPeriodo"}, {"suspensaoRetorno"},           {"descricao"},       {"testemunhas"},
};
// Eight keys plus the empty value after empresaId make the nine.
constexpr auto kLinhaSuspensao = linhaDasChaves<9>(kSuspensao, {}, "empresaId");
constexpr LinhaImportacao kImportacaoSuspensao{.valores = kLinhaSuspensao};

// The lock record has an export query but no import line in its descriptor.
constexpr CampoJson kBloqueio[] = {{"empresaId"}, {"telaId"}, {"data"}};

// The reason for a change, read from the daily row of its date.
constexpr std::string_view kMotivoDoDia =
    " left outer join VRH_EMP_TCOLCON_CALCDIA CD on (CD.BDCODEMP = TFUC.BDCODEMP and CD.BDCODCOL = "
    "TFUC.BDCODCOL "
    "and CD.BDDATACOL = TFUC.BDDATACOL) "
    "left outer join VRH_BASE_TMOTAUMSAL MOT on (MOT.BDCODMAS = CD.BDCODMAS) ";

// The first date of a daily row of the worker with the same `coluna` and
// date.
std::string primeiraData(std::string_view coluna) {
  // The alias BDDATACOL lets the outer select read this value under the daily row's own column
  // name. The copy to std::string lets the column name join the concatenation.
  const std::string c(coluna);
  return "(select min(D.BDDATACOL) from VRH_EMP_TCOL_VINCDIA D where D.BDCODEMP = VD.BDCODEMP and "
         "D.BDCODCOL = VD.BDCODCOL and D." +
         c + " = VD." + c + " and D.BDDATACOL = VD.BDDATACOL) BDDATACOL";
}

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_alteracao_salarial_php::kDescricao{
    .nomeClasse = "Tjson_alteracao_salarial_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAlteracaoSalarial,
    .criar = criarObjeto<Tjson_alteracao_salarial_php>,
    .jsonName = "json_alteracao_salarial.php",
    .GetSQLDadosR = &Tjson_alteracao_salarial_php::GetSQLDadosR,
    .importacao = &kImportacaoAlteracaoSalarial,
};

const TDescricaoJson Tjson_alteracao_quadro_horario_php::kDescricao{
    .nomeClasse = "Tjson_alteracao_quadro_horario_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAlteracaoQuadroHorario,
    .criar = criarObjeto<Tjson_alteracao_quadro_horario_php>,
    .jsonName = "json_alteracao_quadro_horario.php",
    .GetSQLDadosR = &Tjson_alteracao_quadro_horario_php::GetSQLDadosR,
    .importacao = &kImportacaoAlteracaoQuadroHorario,
};

const TDescricaoJson Tjson_alteracao_funcao_php::kDescricao{
    .nomeClasse = "Tjson_alteracao_funcao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAlteracaoFuncao,
    .criar = criarObjeto<Tjson_alteracao_funcao_php>,
    .jsonName = "json_alteracao_funcao.php",
    .GetSQLDadosR = &Tjson_alteracao_funcao_php::GetSQLDadosR,
    .importacao = &kImportacaoAlteracaoFuncao,
};

const TDescricaoJson Tjson_mandato_cipa_php::kDescricao{
    .nomeClasse = "Tjson_mandato_cipa_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kMandatoCipa,
    .criar = criarObjeto<Tjson_mandato_cipa_php>,
    .jsonName = "json_mandato_cipa.php",
    .GetSQLDadosR = &Tjson_mandato_cipa_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

// Warnings and suspensions have no export query in their descriptors, only import lines; their
// witnesses come in through SetaTestemunha.
const TDescricaoJson Tjson_advertencia_lancamento_php::kDescricao{
    .nomeClasse = "Tjson_advertencia_lancamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAdvertencia,
    .criar = criarObjeto<Tjson_advertencia_lancamento_php>,
    .jsonName = "json_advertencia_lancamento.php",
    .importacao = &kImportacaoAdvertencia,
};

const TDescricaoJson Tjson_suspensao_lancamento_php::kDescricao{
    .nomeClasse = "Tjson_suspensao_lancamento_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kSuspensao,
    .criar = criarObjeto<Tjson_suspensao_lancamento_php>,
    .jsonName = "json_suspensao_lancamento.php",
    .importacao = &kImportacaoSuspensao,
};

const TDescricaoJson Tjson_bloqueio_php::kDescricao{
    .nomeClasse = "Tjson_bloqueio_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kBloqueio,
    .criar = criarObjeto<Tjson_bloqueio_php>,
    .jsonName = "json_bloqueio.php",
    .GetSQLDadosR = &Tjson_bloqueio_php::GetSQLDadosR,
};

// --- witnesses ---

void Tjson_advertencia_lancamento_php::SetaTestemunha(std::string_view prJSONString) {
  // Copies the testemunhas member of the received text into this record; with no testemunhas in
  // the text, the record keeps its value.
  setaMembroArray(*this, "testemunhas", prJSONString);
}

// The same copy as the warning's, for the suspension record.
void Tjson_suspensao_lancamento_php::SetaTestemunha(std::string_view prJSONString) {
  setaMembroArray(*this, "testemunhas", prJSONString);
}

// --- export queries ---

std::string Tjson_alteracao_salarial_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro,
                                                      std::string_view prFiltro2) {
  // Builds one branch of the union. salario and data pick the source columns, and tabela the table
  // aliased CD. empresa adds a test to the company join, and condicao follows the test that keeps
  // rows whose worker has BDCONTRCOL null or 0.
  const auto select = [&](std::string_view salario, std::string_view data, std::string_view tabela,
                          std::string_view empresa, std::string_view condicao) {
    return "select coalesce(Emp.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, CD.BDCODCOL, " +
           std::string(salario) + " BDSALBASECOL, CD.BDCODMAS, MOT.BDDESCMAS, " + std::string(data) +
           " BDDATACOL, " + idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVO") + " from " +
           std::string(tabela) +
           " CD "
           "left outer join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = CD.BDCODEMP and COL.BDCODCOL = "
           "CD.BDCODCOL) "
           "left outer join VRH_BASE_TMOTAUMSAL MOT on (MOT.BDCODMAS = CD.BDCODMAS) "
           "join TEMPRESAS EMP on (EMP.BDCODEMP = CD.BDCODEMP" +
           std::string(empresa) + ") where COALESCE(COL.BDCONTRCOL, 0) = 0 " + std::string(condicao);
  };
  // The history branch tests the company flag in the where clause, reading a null flag as FALSE,
  // and takes prFiltro; the daily branch tests it in the join and takes prFiltro2. The outer
  // distinct drops a row that both branches return alike.
  return "select distinct * from (" +
         select("CD.BDSALBASEHAUM", "CD.BDDATAHAUM", "VRH_EMP_THIST_AUM", "",
                "and (Upper(coalesce(EMP.BDTALVO, 'FALSE')) = 'TRUE') " + filtroSql(" and (", prFiltro)) +
         " union all " +
         select("CD.BDSALBASECOL", "CD.BDDATACOL", "VRH_EMP_TCOLCON_CALCDIA",
                " and (Upper(EMP.BDTALVO) = 'TRUE')", filtroSql(" and (", prFiltro2)) +
         ")";
}

// The inner distinct query reads daily rows of workers with BDCONTRCOL 0 in companies flagged
// TRUE, under the caller's filter; the outer one adds the reason and keeps schedule codes above 0.
// BDINDHORARIONOT 2 gives 0, 1 gives 1, anything else 2. A null BDREGJORTRAB gives 1. BDTIPOESCALA
// is 3 when the journey type, null read as 1, is 0, 1, 2, 4, 5 or 6, else the scale plus 1, so
// type 3 with a null scale gives 1.
std::string Tjson_alteracao_quadro_horario_php::GetSQLDados(std::string_view prFiltro) {
  return "select TFUC.BDCODEMPTALVO, TFUC.BDCODEMP, TFUC.BDCODCOL, TFUC.BDCODPQUA, TFUC.BDCODQH, "
         "TFUC.BDDATACOL, "
         "MOT.BDDESCMAS, TFUC.BDINDHORARIONOT, TFUC.BDTIPOJORNADA, TFUC.BDREGJORTRAB, TFUC.BDTIPOESCALA "
         "from (select distinct coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, "
         "VD.BDCODCOL, "
         "VD.BDCODPQUA, VD.BDCODQH, " +
         primeiraData("BDCODQH") +
         ", case when VD.BDINDHORARIONOT = 2 then 0 when VD.BDINDHORARIONOT = 1 then 1 else 2 end "
         "BDINDHORARIONOT, "
         "coalesce(VD.BDREGJORTRAB, 0) + 1 BDREGJORTRAB, coalesce(VD.BDTIPOJORNADA, 0) BDTIPOJORNADA, "
         "case when coalesce(VD.BDTIPOJORNADA, 1) in (0, 1, 2, 4, 5, 6) then 3 "
         "else coalesce(VD.BDTIPOESCALA, 0) + 1 end BDTIPOESCALA "
         "from VRH_EMP_TCOL_VINCDIA VD "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = VD.BDCODEMP and COL.BDCODCOL = VD.BDCODCOL and "
         "COL.BDCONTRCOL = 0) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = VD.BDCODEMP and (Upper(EMP.BDTALVO) = 'TRUE'))" +
         filtroSql(" where (", prFiltro) + ") TFUC" + std::string(kMotivoDoDia) + "where BDCODQH > 0";
}

// The worker join is outer here, so daily rows without a contract row stay, unlike in the schedule
// query. The inner query carries BDIDTALVO and the company columns because the outer select sees
// the companies only through TFUC; for that reason idCargaInicial gets TFUC where the other
// queries pass EMP.
std::string Tjson_alteracao_funcao_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro,
                                                    bool prExclusao) {
  return "select TFUC.BDCODEMPTALVO, TFUC.BDCODEMP, TFUC.BDCODCOL, TFUC.BDCODPLAFUC, " +
         std::string(prExclusao ? "TFUC.BDDATACOL, TFUC.BDCODTFUC ," : "TFUC.BDCODTFUC,  TFUC.BDDATACOL,") +
         " MOT.BDDESCMAS, " + idCargaInicial(prDadosIniciais, "TFUC", "TFUC.BDIDTALVO", "BDIDTALVO") +
         " from (select distinct coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, VD.BDCODEMP, "
         "VD.BDCODCOL, "
         "COL.BDIDTALVO, VD.BDCODPLAFUC, VD.BDCODTFUC, EMP.BDNOVOTALVOSOCIAL, " +
         primeiraData("BDCODTFUC") +
         ", EMP.BDEXPDINITALVO "
         "from VRH_EMP_TCOL_VINCDIA VD "
         "left outer join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = VD.BDCODEMP and COL.BDCODCOL = VD.BDCODCOL) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = VD.BDCODEMP and (Upper(EMP.BDTALVO) = 'TRUE'))" +
         filtroSql(" where (", prFiltro) + ") TFUC" + std::string(kMotivoDoDia) + "where TFUC.BDCODTFUC > 0 ";
}

// Inner joins drop a mandate whose worker row is absent or whose company is not flagged TRUE.
// There is no BDCONTRCOL test, so contributors' mandates go too.
std::string Tjson_mandato_cipa_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro) {
  return "select distinct coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, MC.BDCODEMP, MC.BDCODCIPA, "
         "MC.BDCODCOL, MC.BDINICIPA, MC.BDFIMCIPA, " +
         idCargaInicial(prDadosIniciais, "EMP", "COL.BDIDTALVO", "BDIDTALVO") +
         " from VRH_EMP_TMANDCIPA MC "
         "join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = MC.BDCODEMP and COL.BDCODCOL = MC.BDCODCOL) "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = MC.BDCODEMP and (Upper(EMP.BDTALVO) = 'TRUE'))" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_bloqueio_php::GetSQLDados(std::string_view prFiltro) {
  // BDTIPO and BDREFERENCIA come unqualified from the lock table b; emp is joined only for the two
  // company codes.
  return "select coalesce(emp.BDCODWEB, emp.BDCODEMP) BDCODEMPTALVO, emp.BDCODEMP, BDTIPO, BDREFERENCIA "
         "from VRH_TALVO_TBLOQUEIO b "
         "join TEMPRESAS emp on (emp.BDCODEMP = b.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
