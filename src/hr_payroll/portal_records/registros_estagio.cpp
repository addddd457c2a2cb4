/*
 * Describes the portal records of internship institutions, integration agents, internship
 * contracts, work schedules and job functions, and builds their export SQL. Each CampoJson list
 * gives a record's keys, and its TDescricaoJson ties them to the class, JSON endpoint, creator and
 * registered export query. Some descriptions also give an import row: a tailored ValorImportacao
 * list or kLinhaTodasAsChaves. Export queries are text assembled from fixed SQL, column variants
 * chosen by flags and a caller filter added through filtroSql. Schedules and functions are read
 * from stored procedures whose arguments are spliced in as text.
 */
#include "hr_payroll/portal_records/registros_estagio.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Keys of an educational institution record; the import row below holds the same twelve keys, only
// reordered.
constexpr CampoJson kInstituicao[] = {
    {"estagioInstituicaoEnsinoId"},
    {"vEstagioInstituicaoEnsinoId"},
    {"cnpj"},
    {"nome"},
    {"nomeConvenio"},
    {"endereco"},
    {"enderecoCEP"},
    {"enderecoLogradouroId"},
    {"enderecoNumero"},
    {"enderecoComplemento"},
    {"enderecoBairro"},
    {"enderecoCidadeId"},
};
// The agreement's name goes last, unlike its place among the keys.
constexpr ValorImportacao kLinhaInstituicao[] = {
    {"estagioInstituicaoEnsinoId"},
    {"vEstagioInstituicaoEnsinoId"},
    {"cnpj"},
    {"nome"},
    {"endereco"},
    {"enderecoCEP"},
    {"enderecoLogradouroId"},
    {"enderecoNumero"},
    {"enderecoComplemento"},
    {"enderecoBairro"},
    {"enderecoCidadeId"},
    {"nomeConvenio"},
};
// The institution's description points here instead of at kLinhaTodasAsChaves, so its import
// follows the reordered row.
constexpr LinhaImportacao kImportacaoInstituicao{.valores = kLinhaInstituicao};

// Eleven keys: the institution's set without nomeConvenio; its description imports through
// kLinhaTodasAsChaves, with no tailored row.
constexpr CampoJson kAgente[] = {
    {"estagioAgenteIntegracaoId"},
    {"vEstagioAgenteIntegracaoId"},
    {"cnpj"},
    {"nome"},
    {"endereco"},
    {"enderecoCEP"},
    {"enderecoLogradouroId"},
    {"enderecoNumero"},
    {"enderecoComplemento"},
    {"enderecoBairro"},
    {"enderecoCidadeId"},
};

// Nineteen keys of an internship contract; the institution, agent and worker each appear as a pair
// of keys, one plain and one v-prefixed.
constexpr CampoJson kEstagio[] = {
    {"empresaId"},
    {"estagioId"},
    {"vEstagioId"},
    {"estagioInstituicaoEnsinoId"},
    {"vEstagioInstituicaoEnsinoId"},
    {"estagioAgenteIntegracaoId"},
    {"vEstagioAgenteIntegracaoId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"inicioData"},
    {"natureza"},
    {"grauId"},
    {"atuacaoArea"},
    {"apoliceSeguroNumero"},
    {"bolsaValor"},
    {"diaEstagioQuantidade"},
    {"fimDataPrevisao"},
    {"coordenadorCPF"},
    {"coordenadorNome"},
};

// Fourteen keys per schedule row: company, description, schedule id and weekday, eight time slots
// hora1 to hora8, the flexible-hours flag and ativo.
constexpr CampoJson kQuadroHorario[] = {
    {"empresaId"}, {"descricao"}, {"quadroHorarioId"}, {"diaSemana"}, {"hora1"},
    {"hora2"},     {"hora3"},     {"hora4"},           {"hora5"},     {"hora6"},
    {"hora7"},     {"hora8"},     {"horarioFlexivel"}, {"ativo"},
};
constexpr CampoJson kFuncao[] = {{"empresaId"}, {"funcaoId"}, {"funcao"}, {"cboId"}, {"cbo"}, {"ativo"}};
// The one key that both the schedule and the function descriptions give as their mantidosNoClear
// list.
constexpr std::string_view kMantidosAtivo[] = {"ativo"};

}  // namespace

// --- descriptions ---

const TDescricaoJson Tjson_estagio_instituicao_ensino_php::kDescricao{
    .nomeClasse = "Tjson_estagio_instituicao_ensino_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kInstituicao,
    .criar = criarObjeto<Tjson_estagio_instituicao_ensino_php>,
    .jsonName = "json_estagio_instituicao_ensino.php",
    .GetSQLDadosR = &Tjson_estagio_instituicao_ensino_php::GetSQLDadosR,
    .importacao = &kImportacaoInstituicao,
};

const TDescricaoJson Tjson_estagio_agente_integracao_php::kDescricao{
    .nomeClasse = "Tjson_estagio_agente_integracao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kAgente,
    .criar = criarObjeto<Tjson_estagio_agente_integracao_php>,
    .jsonName = "json_estagio_agente_integracao.php",
    .GetSQLDadosR = &Tjson_estagio_agente_integracao_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

// Its registered query is GetSQLDados(false, false, ""): ids read from the tables and the
// company's portal code.
const TDescricaoJson Tjson_estagio_php::kDescricao{
    .nomeClasse = "Tjson_estagio_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kEstagio,
    .criar = criarObjeto<Tjson_estagio_php>,
    .jsonName = "json_estagio.php",
    .GetSQLDadosR = &Tjson_estagio_php::GetSQLDadosR,
    .importacao = &kLinhaTodasAsChaves,
};

const TDescricaoJson Tjson_quadro_horario_php::kDescricao{
    .nomeClasse = "Tjson_quadro_horario_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kQuadroHorario,
    .criar = criarObjeto<Tjson_quadro_horario_php>,
    .jsonName = "json_quadro_horario.php",
    .GetSQLDadosR = &Tjson_quadro_horario_php::GetSQLDadosR,
    .mantidosNoClear = kMantidosAtivo,
};

// Like the schedule, it names kMantidosAtivo as mantidosNoClear and has no importacao entry; its
// registered query passes zeros for every number and no filter.
const TDescricaoJson Tjson_funcao_php::kDescricao{
    .nomeClasse = "Tjson_funcao_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kFuncao,
    .criar = criarObjeto<Tjson_funcao_php>,
    .jsonName = "json_funcao.php",
    .GetSQLDadosR = &Tjson_funcao_php::GetSQLDadosR,
    .mantidosNoClear = kMantidosAtivo,
};

// --- export queries ---

std::string Tjson_estagio_instituicao_ensino_php::GetSQLDados(bool prDadosIniciais,
                                                              std::string_view prFiltro) {
  // Every institution row comes out, since both joins are left outer: a row with no city gives a
  // null BDCODCID, and a street name with no upper-cased match in BDDESCBUSCALOGR gives BDIDLOGR
  // 1. In initial-data mode the last column is a null integer still named BDIDTALVO, so both modes
  // give the same columns.
  return std::string(
             "select INSTEST.BDCODINSTEST, INSTEST.BDCNPJINSTEST, INSTEST.BDNOMEINSTEST, "
             "INSTEST.BDLOGRINSTEST, "
             "INSTEST.BDENDINSTEST, INSTEST.BDNUMINSTEST, INSTEST.BDBAIINSTEST, INSTEST.BDCEPINSTEST, "
             "INSTEST.BDCOMPLINSTEST, INSTEST.BDSEMFINSLUCRATIVOS, CID.BDCODIBGE BDCODCID, "
             "COALESCE(LOGR.BDCODLOGR, 1) BDIDLOGR") +
         (prDadosIniciais ? ", CAST(null as integer) BDIDTALVO " : ", INSTEST.BDIDTALVO ") +
         "from VRH_BASE_TINST_ESTAGIO INSTEST "
         "left outer join TCIDADE CID on (CID.BDCODCID = INSTEST.BDCODCID) "
         "left outer join TLOGRADOURO LOGR on (LOGR.BDDESCBUSCALOGR = Upper(INSTEST.BDLOGRINSTEST))" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_estagio_agente_integracao_php::GetSQLDados(bool prDadosIniciais,
                                                             std::string_view prFiltro) {
  // Same shape as the institution query without BDSEMFINSLUCRATIVOS: the city's BDCODIBGE, street
  // type 1 when no match, BDIDTALVO null in initial-data mode.
  return std::string(
             "select AGEEST.BDCODAGENTEEST, AGEEST.BDCNPJAGENTEEST, AGEEST.BDNOMEAGENTEEST, "
             "AGEEST.BDLOGRAGENTEEST, AGEEST.BDENDAGENTEEST, AGEEST.BDNUMAGENTEEST, AGEEST.BDBAIAGENTEEST, "
             "AGEEST.BDCEPAGENTEEST, AGEEST.BDCOMPLAGENTEEST, CID.BDCODIBGE BDCODCID, "
             "COALESCE(LOGR.BDCODLOGR, 1) BDIDLOGR") +
         (prDadosIniciais ? " ,CAST(null as integer) BDIDTALVO " : " ,AGEEST.BDIDTALVO ") +
         "from VRH_BASE_TAGENTE_ESTAGIO AGEEST "
         "left outer join TCIDADE  CID on (CID.BDCODCID = AGEEST.BDCODCID) "
         "left outer join TLOGRADOURO LOGR on (LOGR.BDDESCBUSCALOGR = Upper(AGEEST.BDLOGRAGENTEEST))" +
         filtroSql(" where (", prFiltro);
}

std::string Tjson_estagio_php::GetSQLDados(bool prDadosIniciais, bool prSomenteLeitura,
                                           std::string_view prFiltro) {
  // Built in four appends: company code, contract and supervisor columns, identifier columns
  // chosen by prDadosIniciais, then the joins; the filter goes last.
  std::string sql = "select";
  // E.g. company 12 with BDCODWEB 340 gives 340, and without BDCODWEB gives 12; with
  // prSomenteLeitura it is 12 either way.
  sql += prSomenteLeitura ? " ESTAGIO.BDCODEMP BDCODEMPTALVO,"
                          : " COALESCE(EMP.BDCODWEB, ESTAGIO.BDCODEMP) BDCODEMPTALVO,";
  // When both supervisor codes are null, the code, name and CPF columns are all null. A partner's
  // BDCGCCEISOC and a worker's BDCPFCOL share BDCPFSUP, so the row does not say which kind of
  // supervisor it holds.
  sql +=
      " ESTAGIO.BDCODEMP, ESTAGIO.BDCODCOL, ESTAGIO.BDCODEST, ESTAGIO.BDCODINSTEST, ESTAGIO.BDDATAEST,"
      " ESTAGIO.BDNATEST, ESTAGIO.BDNIVELEST, ESTAGIO.BDAREATUEST, ESTAGIO.BDAPOLICEEST, "
      "ESTAGIO.BDVLRBOLSAEST,"
      " ESTAGIO.BDDIASEST, ESTAGIO.BDDATATERMEST, ESTAGIO.BDCPFCOORDEST, ESTAGIO.BDNOMCOORDEST,"
      " ESTAGIO.BDCODAGENTEEST,"
      // The supervisor: the partner when named, else the worker.
      " COALESCE(ESTAGIO.BDCODSOCSUP, ESTAGIO.BDCODCOLSUP) BDCODCOLSUP,"
      " CASE WHEN ESTAGIO.BDCODSOCSUP IS NOT NULL THEN LF_SOC.BDNOMSOC"
      " WHEN ESTAGIO.BDCODCOLSUP IS NOT NULL THEN COLSUPCAD.BDNOMCOL END BDNOMCOLSUP,"
      " CASE WHEN ESTAGIO.BDCODSOCSUP IS NOT NULL THEN LF_SOC.BDCGCCEISOC"
      " WHEN ESTAGIO.BDCODCOLSUP IS NOT NULL THEN COLSUP.BDCPFCOL END BDCPFSUP,";
  // Flags are compared upper-cased with null read as 'FALSE', so 'true' counts and a missing flag
  // does not. Initial data still emits all four identifier columns, and three of them are always
  // null, so both modes give the same column names.
  sql +=
      prDadosIniciais
          // Only a company new on the portal whose initial data went out
          // sends the worker's portal id.
          ? " CAST(null as integer) BDIDTALVO,"
            " CASE WHEN upper(coalesce(EMP.BDNOVOTALVOSOCIAL, 'FALSE')) = 'TRUE'"
            " and upper(coalesce(EMP.BDEXPDINITALVO, 'FALSE')) = 'TRUE' THEN COL.BDIDTALVO END BDIDTALVOCOL,"
            " CAST(null as integer) BDIDTALVOIE, CAST(null as integer) BDIDTALVOAI"
          : " ESTAGIO.BDIDTALVO, COL.BDIDTALVO BDIDTALVOCOL, INSTEST.BDIDTALVO BDIDTALVOIE,"
            " AGEEST.BDIDTALVO BDIDTALVOAI";
  // Inner joins drop an internship whose worker or company row is missing. The left outer joins
  // keep one with no supervisor, institution or agent, with nulls in those columns. No portal flag
  // is tested here; only prFiltro narrows the companies.
  sql +=
      " from VRH_EMP_TCOLCON_ESTAGIO ESTAGIO"
      " join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = ESTAGIO.BDCODEMP and COL.BDCODCOL = ESTAGIO.BDCODCOL)"
      " join TEMPRESAS EMP on (EMP.BDCODEMP = ESTAGIO.BDCODEMP)"
      " left outer join VRH_EMP_TCOLCON COLSUP on"
      " (COLSUP.BDCODEMP = ESTAGIO.BDCODEMP and COLSUP.BDCODCOL = ESTAGIO.BDCODCOLSUP)"
      " left outer join VRH_BASE_TINST_ESTAGIO INSTEST on (INSTEST.BDCODINSTEST = ESTAGIO.BDCODINSTEST)"
      " left outer join VRH_BASE_TAGENTE_ESTAGIO AGEEST on (AGEEST.BDCODAGENTEEST = ESTAGIO.BDCODAGENTEEST)"
      " left outer join VW_VRH_EMP_TCOLCON_CAD COLSUPCAD on"
      " (COLSUPCAD.BDCODEMP = ESTAGIO.BDCODEMP and COLSUPCAD.BDCODCOL = ESTAGIO.BDCODCOLSUP)"
      " left outer join VW_EMPRESAS_TSOC_REF LF_SOC on"
      " (LF_SOC.BDCODEMP = ESTAGIO.BDCODEMP and LF_SOC.BDCODSOC = ESTAGIO.BDCODSOCSUP)";
  return sql + filtroSql(" where (", prFiltro);
}

std::string Tjson_quadro_horario_php::GetSQLDados(bool prDadosIniciais, std::string_view prFiltro,
                                                  std::string_view prFiltroAlternativo,
                                                  bool prInativarFuncoes) {
  // The procedure gets five arguments: the three in prFiltro, then 1 or 0 for initial data and 1
  // or 0 for inactivating functions. E.g. prFiltro "12, null, null" with initial data and no
  // inactivation gives SP_VRH_MONTAQUADROHORAS(12, null, null, 1, 0). prFiltro is spliced as text,
  // so it has to hold exactly three comma-separated values.
  return "select * from SP_VRH_MONTAQUADROHORAS(" +
         std::string(prFiltro.empty() ? "null, null, null" : prFiltro) +
         (prDadosIniciais ? ", 1, " : ", 0, ") + (prInativarFuncoes ? "1)" : "0)") +
         filtroSql(" where (", prFiltroAlternativo);
}

std::string Tjson_funcao_php::GetSQLDados(int32_t prRefAtual, std::string_view prFiltro, int32_t prEmpresa,
                                          int32_t prPlano, int32_t prFuncao) {
  // The order is company, plan, current reference, the fixed 1, function. E.g. company 5, plan 2,
  // reference 202 and function 0 call SP_FUNCOES_PLANO_EMP(5, 2, 202, 1, 0); GetSQLDadosR gives
  // (0, 0, 0, 1, 0).
  return "select BDCODEMPTALVO, BDCODEMP, BDCODPLAFUC, BDCODTFUC, BDCODCBO, BDDESCCBO, BDDESCTFUC, "
         "BDCODCBOTSIN, "
         "BDATIVO from SP_FUNCOES_PLANO_EMP(" +
         std::to_string(prEmpresa) + ", " + std::to_string(prPlano) + ", " + std::to_string(prRefAtual) +
         ", 1, " + std::to_string(prFuncao) + ") " + filtroSql(" where (", prFiltro);
}

std::string Tjson_funcao_php::GetSQLDadosInativar(int32_t prCodEmp, int32_t prPlano) {
  // One condition serves both halves of the union below. E.g. company 7 and plan 3 give where
  // BDCODEMP = 7 and BDCODPLAFUC <> 3, with both codes not null, so pairs with a null plan or
  // function never count.
  const std::string condicao = " where BDCODEMP = " + std::to_string(prCodEmp) +
                               " and BDCODPLAFUC is not null and BDCODTFUC is not null and BDCODPLAFUC <> " +
                               std::to_string(prPlano);
  // The union all can repeat a pair found in both tables; the group by keeps each company, plan
  // and function once. Left joins keep a pair with no function row, with nulls in the function and
  // CBO columns. Only portal companies pass (BDTALVO 'TRUE' after trim and upper-casing), each row
  // with BDATIVO 'nao'. The columns have GetSQLDados' names in another order.
  return "select coalesce(EMP.BDCODWEB, EMP.BDCODEMP) BDCODEMPTALVO, EMP.BDCODEMP, FUCS.BDCODPLAFUC, "
         "FUCS.BDCODTFUC, FUC.BDCODCBO, FUC.BDDESCTFUC, FUC.BDCODCBOTSIN, CBO.BDDESCCBO, 'nao' BDATIVO "
         "from (select PARES.BDCODEMP, PARES.BDCODPLAFUC, PARES.BDCODTFUC from ("
         "select BDCODEMP, BDCODPLAFUC, BDCODTFUC from VRH_EMP_TCOL_VINCDIA" +
         condicao +
         " union all "
         "select BDCODEMP, BDCODPLAFUC, BDCODTFUC from VRH_EMP_TCOLCON_PARTIDA" +
         condicao +
         ") PARES group by PARES.BDCODEMP, PARES.BDCODPLAFUC, PARES.BDCODTFUC) FUCS "
         "join TEMPRESAS EMP on (EMP.BDCODEMP = FUCS.BDCODEMP) "
         "left outer join VRH_FUNCOES_TFUC FUC on (FUC.BDCODPLAFUC = FUCS.BDCODPLAFUC and FUC.BDCODTFUC = "
         "FUCS.BDCODTFUC) "
         "left outer join VRH_BASE_TCBO CBO on (CBO.BDCODCBO = FUC.BDCODCBO) "
         "left outer join VRH_BASE_CBO_TSIN CBOSIN on (CBOSIN.BDCODCBOTSIN = FUC.BDCODCBOTSIN) "
         "where upper(trim(coalesce(EMP.BDTALVO, 'FALSE'))) = 'TRUE' ";
}

}  // namespace zyn::hr_payroll::portal_records
