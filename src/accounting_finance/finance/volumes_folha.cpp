// Only the empty list drops the company filter: any other text, blanks
// included, goes between the parentheses as it came. The server does not
// parse the list, so a list beyond what the engine takes in an "in" fails
// where the client runs the text.
//
// References are yyyymm integers. Where the counted events carry a date,
// its month is the date's text form cut to year and month, compared with
// the references and returned as the reference column.

#include "accounting_finance/finance/volumes_folha.h"

#include <functional>
#include <string_view>
#include <vector>

#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

std::string numero(int32_t v) { return std::to_string(v); }

// The lower bound always; the upper one only when above 0.
std::string faixa(std::string_view coluna, int32_t prRefIni, int32_t prRefFin) {
  // The trailing space lets the next clause follow directly. Example: faixa("BDREFFN", 202401,
  // 202403) gives "BDREFFN >= 202401 and BDREFFN <= 202403 ", while prRefFin 0 gives only "BDREFFN
  // >= 202401 ", a range open upward.
  std::string s = std::string(coluna) + " >= " + numero(prRefIni) + " ";
  if (prRefFin > 0) s += "and " + std::string(coluna) + " <= " + numero(prRefFin) + " ";
  return s;
}

// The month comes from fixed character positions of the cast text: for a date whose text form is
// 2024-03-15, characters 1 to 4 give 2024 and 6 to 7 give 03, joined into 202403. The date
// expression is written twice, so it must be a plain column or expression with no side effects.
std::string referenciaDe(std::string_view data) {
  const std::string d(data);
  return "SUBSTRING(CAST(" + d + " AS VARCHAR(10)) FROM 1 FOR 4)||SUBSTRING(CAST(" + d +
         " AS VARCHAR(10)) FROM 6 FOR 2)";
}

// "<prefixo> in (<lista>) ", or nothing for the empty list.
std::string filtro(std::string_view prefixo, const std::string& prListaClientes) {
  // prefixo carries its own "and" or "where", so the caller picks the joining word by whether a
  // where clause is already open.
  if (prListaClientes.empty()) return {};
  return std::string(prefixo) + " in (" + prListaClientes + ") ";
}

// Opens every count. Example: cabecalho("FN.BDCODEMP", 11, "BDREFFN") gives "select FN.BDCODEMP,
// (11) BDCODCOBSERV, COUNT(*) BDQUANTIDADE, BDREFFN ". referencia may carry an alias, as in
// GetSqlQtdAdmitidos, and the caller must close with a group by on the company and that reference.
std::string cabecalho(std::string_view empresa, int codigo, std::string_view referencia) {
  return "select " + std::string(empresa) + ", (" + std::to_string(codigo) +
         ") BDCODCOBSERV, COUNT(*) BDQUANTIDADE, " + std::string(referencia) + " ";
}

// The rows of two calculation tables in the range, the second's reference
// under the first's column name.
std::string uniao(std::string_view tabela1, std::string_view ref1, std::string_view tabela2,
                  std::string_view ref2, int32_t prRefIni, int32_t prRefFin) {
  // Each branch gets its own range filter. Union all keeps every row, so a collaborator with a row
  // in both tables in one month adds 2 to that month's count. The result is aliased FN, the name
  // the joins and conditions of contaCalculos use.
  return "from (select BDCODEMP, BDCODCOL, " + std::string(ref1) + " from " + std::string(tabela1) +
         " where " + faixa(ref1, prRefIni, prRefFin) + "union all select BDCODEMP, BDCODCOL, " +
         std::string(ref2) + " from " + std::string(tabela2) + " where " + faixa(ref2, prRefIni, prRefFin) +
         ") FN ";
}

// Normal and tomador payroll rows under BDREFFN, the common source of kinds 11 to 14.
std::string calculosNormais(int32_t prRefIni, int32_t prRefFin) {
  return uniao("VRHF_EMP_TFOLHANORMAL", "BDREFFN", "VRHF_EMP_TFOLHATOMADOR", "BDREFTOMADOR", prRefIni,
               prRefFin);
}

// A left join, so calculation rows with no collaborator record still reach the where clause, where
// COALESCE turns the missing BDCONTRCOL into 0.
constexpr std::string_view kColaborador =
    "left outer join VRH_EMP_TCOLCON C on (C.BDCODEMP = FN.BDCODEMP and C.BDCODCOL = FN.BDCODCOL) ";
// BDCONTRCOL 0, or no record at all, selects the rows counted as employees; kind 12 takes value 1
// instead.
constexpr std::string_view kEmpregado = "COALESCE(C.BDCONTRCOL, 0) = 0 ";

// A count over calculation rows joined to their collaborators.
std::string contaCalculos(int codigo, std::string_view referencia, const std::string& origem,
                          std::string_view juncoes, const std::string& condicao,
                          const std::string& prListaClientes) {
  // origem must end in the alias FN, and condicao opens the where clause, so the company filter is
  // joined with "and". The reference is grouped by the same text that is selected; for kind 14
  // that is the termination's column rather than FN's.
  return cabecalho("FN.BDCODEMP", codigo, referencia) + origem + std::string(juncoes) + "where " + condicao +
         filtro("and FN.BDCODEMP", prListaClientes) + "group by FN.BDCODEMP, " + std::string(referencia) +
         " ";
}

// A count over a derived table FN that holds the range and the source's own
// condition; the company filter stays outside.
std::string contaDerivada(int codigo, std::string_view referencia, const std::string& derivada,
                          const std::string& prListaClientes) {
  // The derived table already holds the range and its own condition, so the company filter is the
  // only outer clause and opens the where itself. referencia must be a column the derived table
  // exposes, such as BDREF from porMes.
  return cabecalho("FN.BDCODEMP", codigo, referencia) + "from (" + derivada + ") FN " +
         filtro("where FN.BDCODEMP", prListaClientes) + "group by FN.BDCODEMP, " + std::string(referencia) +
         " ";
}

// Events with a date: company, collaborator, the date and its month as BDREF.
std::string porMes(std::string_view colunas, std::string_view data, std::string_view origem,
                   std::string_view condicao, int32_t prRefIni, int32_t prRefFin) {
  // The month expression is built once and used both in the range filter and as the BDREF column.
  // condicao follows the range directly, so it must be empty or start with "and".
  const std::string ref = referenciaDe(data);
  return "select " + std::string(colunas) + ", " + std::string(data) + ", " + ref + " BDREF from " +
         std::string(origem) + " where " + faixa(ref, prRefIni, prRefFin) + std::string(condicao);
}

// Events with a reference of their own.
std::string porReferencia(std::string_view tabela, std::string_view referencia, std::string_view condicao,
                          int32_t prRefIni, int32_t prRefFin) {
  // condicao follows the range directly, so it is empty or starts with "and".
  return "select BDCODEMP, BDCODCOL, " + std::string(referencia) + " from " + std::string(tabela) +
         " where " + faixa(referencia, prRefIni, prRefFin) + std::string(condicao);
}

std::string flagIgual(std::string_view coluna, std::string_view valor) {
  // A null flag counts as FALSE, so with valor "FALSE" null rows match too. Example:
  // flagIgual("BDCOLETIVASFE", "TRUE") gives "and UPPER(COALESCE(BDCOLETIVASFE, 'FALSE')) = 'TRUE'
  // ".
  return "and UPPER(COALESCE(" + std::string(coluna) + ", 'FALSE')) = '" + std::string(valor) + "' ";
}

// --- admissions and terminations ---

std::string GetSqlQtdAdmitidos(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                               int32_t prRefFin, int32_t prContrCol) {
  // Counts by admission month: kind 3 when prContrCol is 0, otherwise 7. Only collaborators whose
  // BDCONTRCOL equals prContrCol count, with null taken as 0. The reference gets the alias BDREF,
  // which the group by names.
  const std::string ref = referenciaDe("COL.BDDATAADMCOL");
  return cabecalho("COL.BDCODEMP", prContrCol == 0 ? 3 : 7, ref + " BDREF") + "from VRH_EMP_TCOLCON COL " +
         "where " + faixa(ref, prRefIni, prRefFin) +
         "and COALESCE(COL.BDCONTRCOL, 0) = " + numero(prContrCol) + " " +
         filtro("and COL.BDCODEMP", prListaClientes) + "group by COL.BDCODEMP, BDREF ";
}

std::string GetSqlQtdDemitidos(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                               int32_t prRefFin, int32_t prContrCol) {
  // Kind 4 when prContrCol is 0, otherwise 8, grouped by the termination's own reference. The join
  // is a left join, so a termination with no collaborator row gets BDCONTRCOL 0 through COALESCE
  // and counts under kind 4.
  return cabecalho("RESC.BDCODEMP", prContrCol == 0 ? 4 : 8, "RESC.BDREFRESCISAO") +
         "from VRH_EMP_TRESCISAO RESC " +
         "left outer join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = RESC.BDCODEMP and COL.BDCODCOL = "
         "RESC.BDCODCOL) " +
         "where " + faixa("RESC.BDREFRESCISAO", prRefIni, prRefFin) +
         "and COALESCE(COL.BDCONTRCOL, 0) = " + numero(prContrCol) + " " +
         filtro("and RESC.BDCODEMP", prListaClientes) + "group by RESC.BDCODEMP, RESC.BDREFRESCISAO ";
}

// --- calculations ---

std::string GetSqlQtdCalcColaboradores(TFinanceiroMetodos&, const std::string& prListaClientes,
                                       int32_t prRefIni, int32_t prRefFin) {
  // Kind 11: employee calculation rows per company and payroll reference.
  return contaCalculos(11, "BDREFFN", calculosNormais(prRefIni, prRefFin), kColaborador,
                       std::string(kEmpregado), prListaClientes);
}

std::string GetSqlQtdCalcProLabore(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                                   int32_t prRefFin) {
  // Kind 12: the same source, restricted to collaborators whose BDCONTRCOL is 1.
  return contaCalculos(12, "BDREFFN", calculosNormais(prRefIni, prRefFin), kColaborador,
                       "COALESCE(C.BDCONTRCOL, 0) = 1 ", prListaClientes);
}

std::string GetSqlQtdCalcEstagiarios(TFinanceiroMetodos&, const std::string& prListaClientes,
                                     int32_t prRefIni, int32_t prRefFin) {
  // Kind 13 reaches the class through the link view. A row with no class has a null group, which
  // never equals 5, so such rows drop out even though the joins are left joins.
  return contaCalculos(
      13, "BDREFFN", calculosNormais(prRefIni, prRefFin),
      "left outer join VW_VRH_EMP_TCOLCON_VINC C on (C.BDCODEMP = FN.BDCODEMP and C.BDCODCOL = "
      "FN.BDCODCOL) "
      "left outer join VRH_BASE_TCLASSE CLA on (CLA.BDCODCLA = C.BDCODCLA) ",
      "CLA.BDGRUPOCLA = 5 ", prListaClientes);
}

// The calculations of the range of every employee terminated in the range,
// counted under the termination's reference.
std::string GetSqlQtdCalcRescisoes(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                                   int32_t prRefFin) {
  // Every calculation row of a terminated employee is counted, so an employee with three
  // calculations in the range adds 3 to the month of the termination. The range applies twice: to
  // the calculation references inside FN and to RESC.BDREFRESCISAO.
  return contaCalculos(14, "RESC.BDREFRESCISAO", calculosNormais(prRefIni, prRefFin),
                       std::string(kColaborador) +
                           "left outer join VRH_EMP_TRESCISAO RESC on (RESC.BDCODEMP = FN.BDCODEMP and "
                           "RESC.BDCODCOL = FN.BDCODCOL) ",
                       std::string(kEmpregado) + "and " + faixa("RESC.BDREFRESCISAO", prRefIni, prRefFin),
                       prListaClientes);
}

std::string GetSqlQtdCalcAutonomos(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                                   int32_t prRefFin) {
  // Kind 15 reads third-party calculations. BDCODTER is selected, but only the company and
  // BDREFINSSSERV feed the count, so each row counts once.
  return contaDerivada(15, "BDREFINSSSERV",
                       "select BDCODEMP, BDCODTER, BDREFINSSSERV from VRHF_BASE_CALC_TERC where " +
                           faixa("BDREFINSSSERV", prRefIni, prRefFin),
                       prListaClientes);
}

std::string ferias(int codigo, std::string_view coletivas, const std::string& prListaClientes,
                   int32_t prRefIni, int32_t prRefFin) {
  // Vacation rows grouped by the month of their payment date. coletivas is the flag value to
  // match, so kind 16 counts TRUE and kind 17 counts FALSE or null.
  return contaDerivada(codigo, "BDREF",
                       porMes("BDCODEMP, BDCODCOL", "BDDATAPAGFE", "VRH_EMP_TFERIAS",
                              flagIgual("BDCOLETIVASFE", coletivas), prRefIni, prRefFin),
                       prListaClientes);
}

std::string GetSqlQtdCalcFeriasColetivas(TFinanceiroMetodos&, const std::string& prListaClientes,
                                         int32_t prRefIni, int32_t prRefFin) {
  return ferias(16, "TRUE", prListaClientes, prRefIni, prRefFin);
}

std::string GetSqlQtdCalcFeriasIndividual(TFinanceiroMetodos&, const std::string& prListaClientes,
                                          int32_t prRefIni, int32_t prRefFin) {
  return ferias(17, "FALSE", prListaClientes, prRefIni, prRefFin);
}

std::string GetSqlQtdCalcAdiantamentoSalarial(TFinanceiroMetodos&, const std::string& prListaClientes,
                                              int32_t prRefIni, int32_t prRefFin) {
  // Kind 18: salary advances by the month of BDDATAAD, with no further condition.
  return contaDerivada(18, "BDREF",
                       porMes("BDCODEMP, BDCODCOL", "BDDATAAD", "VRHF_EMP_TADSAL", "", prRefIni, prRefFin),
                       prListaClientes);
}

std::string GetSqlQtdCalcFolhaComplementar(TFinanceiroMetodos&, const std::string& prListaClientes,
                                           int32_t prRefIni, int32_t prRefFin) {
  // Kind 19: both complementary tables name their reference BDREFCOMP, so the union's column and
  // the grouped reference agree; employees only.
  return contaCalculos(
      19, "BDREFCOMP",
      uniao("VRHF_EMP_TFOLHACOMP", "BDREFCOMP", "VRHF_EMP_TFOLTOMCOMP", "BDREFCOMP", prRefIni, prRefFin),
      kColaborador, std::string(kEmpregado), prListaClientes);
}

// Separate calculations whose type is profit sharing.
std::string GetSqlQtdCalcPLR(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                             int32_t prRefFin) {
  // Kind 20: the join keeps only rows whose calculation type has BDCODCTP 7. Columns are qualified
  // because porMes sees two tables here.
  return contaDerivada(20, "BDREF",
                       porMes("FA.BDCODEMP, FA.BDCODCOL", "FA.BDDATAFA",
                              "VRHF_EMP_TFOLHAAVULSA FA join VRH_BASE_TTIPOCALCAVUL TCA on (TCA.BDCODTCA = "
                              "FA.BDCODTCA)",
                              "and TCA.BDCODCTP = 7 ", prRefIni, prRefFin),
                       prListaClientes);
}

std::string GetSqlQtdCalcAdiantamento13Salario(TFinanceiroMetodos&, const std::string& prListaClientes,
                                               int32_t prRefIni, int32_t prRefFin) {
  // Kinds 21 and 22 group by the table's own reference, so no month is cut from a date.
  return contaDerivada(21, "BDREFA13", porReferencia("VRHF_EMP_TA13SAL", "BDREFA13", "", prRefIni, prRefFin),
                       prListaClientes);
}

std::string GetSqlQtdCalc13Salario(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prRefIni,
                                   int32_t prRefFin) {
  return contaDerivada(22, "BDREF13", porReferencia("VRHF_EMP_T13SAL", "BDREF13", "", prRefIni, prRefFin),
                       prListaClientes);
}

// Complements not paid in the payroll.
std::string GetSqlQtdCalcComplemento13Salario(TFinanceiroMetodos&, const std::string& prListaClientes,
                                              int32_t prRefIni, int32_t prRefFin) {
  // Kind 23: rows whose BDPAGOFNC13 is FALSE or null.
  return contaDerivada(
      23, "BDREFC13",
      porReferencia("VRHF_EMP_TC13SAL", "BDREFC13", flagIgual("BDPAGOFNC13", "FALSE"), prRefIni, prRefFin),
      prListaClientes);
}

// --- collaborator lists: one row per collaborator with the admission and
// termination references ---

std::string listaColaboradores(std::string_view juncoes, const std::string& condicao,
                               const std::string& prListaClientes, std::string_view condicaoFinal) {
  // Lists instead of counting, so the client works out activity from bdrefadm and bdrefrescisao.
  // The left join keeps collaborators without a termination, with a null bdrefrescisao; one with
  // several termination rows appears once per row. condicaoFinal follows the company filter, so it
  // must be empty or start with "and".
  return "select c.bdcodemp, c.bdcodcol, " + referenciaDe("c.bddataadmcol") +
         " bdrefadm, r.bdrefrescisao "
         "from vrh_emp_tcolcon c "
         "left outer join vrh_emp_trescisao r on (r.bdcodemp = c.bdcodemp and r.bdcodcol = c.bdcodcol) " +
         std::string(juncoes) + "where " + condicao + filtro("and c.BDCODEMP", prListaClientes) +
         std::string(condicaoFinal) + "order by c.BDCODEMP, c.BDCODCOL ";
}

// The class comes through the link view and the categories through the FGTS/GPS view. Both are
// left joins, so a collaborator missing from either still reaches the conditions, where COALESCE
// gives 0.
constexpr std::string_view kClasseECategoria =
    "left outer join VW_VRH_EMP_TCOLCON_VINC COLVINC on (COLVINC.BDCODEMP = c.BDCODEMP and COLVINC.BDCODCOL "
    "= "
    "c.BDCODCOL) "
    "left outer join VRH_BASE_TCLASSE CLA on (CLA.BDCODCLA = COLVINC.BDCODCLA) "
    "left outer join VW_VRHF_EMP_TCOLCON_FGTSGPS COLFGTS on (COLFGTS.BDCODEMP = c.BDCODEMP and "
    "COLFGTS.BDCODCOL = c.BDCODCOL) ";

std::string GetSqlQtdAtivos(TFinanceiroMetodos&, const std::string& prListaClientes, int32_t prContrCol) {
  // No extra joins: every collaborator whose BDCONTRCOL matches is listed, terminated ones
  // included, together with the termination reference.
  return listaColaboradores("", "coalesce(c.bdcontrcol, 0) = " + numero(prContrCol) + " ", prListaClientes,
                            "");
}

// Employees outside the intern and class-8 groups, except those of
// category 4 that are also of eSocial category 111.
std::string GetSqlQtdColaboradoresNormaisAtivos(TFinanceiroMetodos&, const std::string& prListaClientes) {
  // The three branches amount to "not both category 4 and eSocial 111". Example: category 4 with
  // eSocial 101 passes, category 2 with 111 passes, and category 4 with 111 is left out. Missing
  // categories count as 0 and pass.
  return listaColaboradores(
      kClasseECategoria, "coalesce(c.bdcontrcol, 0) = 0 ", prListaClientes,
      "and coalesce(CLA.BDGRUPOCLA, 0) not in (5, 8) and "
      "((coalesce(COLFGTS.BDCATEGORIACOL, 0) = 4 and coalesce(COLFGTS.BDCATEGORIAESOCIAL, 0) <> 111) or "
      "(coalesce(COLFGTS.BDCATEGORIACOL, 0) <> 4 and coalesce(COLFGTS.BDCATEGORIAESOCIAL, 0) = 111) or "
      "(coalesce(COLFGTS.BDCATEGORIACOL, 0) <> 4 and coalesce(COLFGTS.BDCATEGORIAESOCIAL, 0) <> 111)) ");
}

std::string GetSqlQtdCalcEstagiariosAtivos(TFinanceiroMetodos&, const std::string& prListaClientes) {
  // Group 5 only; a collaborator with no class gets group 0 and is left out.
  return listaColaboradores(kClasseECategoria, "coalesce(c.bdcontrcol, 0) = 0 ", prListaClientes,
                            "and coalesce(CLA.BDGRUPOCLA, 0) = 5 ");
}

}  // namespace

std::string GetSqlCalcQtdSerFix(TFinanceiroMetodos& /*m*/, const std::string& /*prListaClientes*/,
                                const std::string& /*prListaEmpAdm*/, TSQLConnectionZYN* /*prConnection*/,
                                int32_t /*prCodSer*/) {
  return {};
}

void registraVolumesFolha(rpc::ClassRegistry& registry) {
  // Shared parameter names of the thirteen period counts, in the order of their parameters after
  // TFinanceiroMetodos&.
  const std::vector<std::string> periodo = {"prListaClientes", "prRefIni", "prRefFin"};
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("GetSqlQtdAdmitidos", &GetSqlQtdAdmitidos,
              {"prListaClientes", "prRefIni", "prRefFin", "prContrCol"})
      .method("GetSqlQtdDemitidos", &GetSqlQtdDemitidos,
              {"prListaClientes", "prRefIni", "prRefFin", "prContrCol"})
      .method("GetSqlQtdAtivos", &GetSqlQtdAtivos, {"prListaClientes", "prContrCol"})
      .method("GetSqlQtdColaboradoresNormaisAtivos", &GetSqlQtdColaboradoresNormaisAtivos,
              {"prListaClientes"})
      .method("GetSqlQtdCalcEstagiariosAtivos", &GetSqlQtdCalcEstagiariosAtivos, {"prListaClientes"})
      .method("GetSqlQtdCalcColaboradores", &GetSqlQtdCalcColaboradores, periodo)
      .method("GetSqlQtdCalcProLabore", &GetSqlQtdCalcProLabore, periodo)
      .method("GetSqlQtdCalcEstagiarios", &GetSqlQtdCalcEstagiarios, periodo)
      .method("GetSqlQtdCalcRescisoes", &GetSqlQtdCalcRescisoes, periodo)
      .method("GetSqlQtdCalcAutonomos", &GetSqlQtdCalcAutonomos, periodo)
      .method("GetSqlQtdCalcFeriasColetivas", &GetSqlQtdCalcFeriasColetivas, periodo)
      .method("GetSqlQtdCalcFeriasIndividual", &GetSqlQtdCalcFeriasIndividual, periodo)
      .method("GetSqlQtdCalcAdiantamentoSalarial", &GetSqlQtdCalcAdiantamentoSalarial, periodo)
      .method("GetSqlQtdCalcFolhaComplementar", &GetSqlQtdCalcFolhaComplementar, periodo)
      .method("GetSqlQtdCalcPLR", &GetSqlQtdCalcPLR, periodo)
      .method("GetSqlQtdCalcAdiantamento13Salario", &GetSqlQtdCalcAdiantamento13Salario, periodo)
      .method("GetSqlQtdCalc13Salario", &GetSqlQtdCalc13Salario, periodo)
      .method("GetSqlQtdCalcComplemento13Salario", &GetSqlQtdCalcComplemento13Salario, periodo)
      // No connection travels: the published form takes any JSON value (null
      // included) in its place and ignores it, as the call ignores the
      // connection.
      .method("GetSqlCalcQtdSerFix",
              std::function<std::string(TFinanceiroMetodos&, const std::string&, const std::string&,
                                        const JsonValue&, int32_t)>(
                  [](TFinanceiroMetodos& m, const std::string& prListaClientes,
                     const std::string& prListaEmpAdm, const JsonValue& /*prConnection*/, int32_t prCodSer) {
                    return GetSqlCalcQtdSerFix(m, prListaClientes, prListaEmpAdm, nullptr, prCodSer);
                  }),
              {"prListaClientes", "prListaEmpAdm", "prConnection", "prCodSer"});
}

}  // namespace zyn::accounting_finance
