#pragma once
// The rule engine of the online account-configuration grid: one changed
// field of one configuration line is judged against the accounting entries
// already generated from the configuration and, when it may be made, turned
// into the SQL statements that apply it (the change, the reference row it
// needs, the copy of a title account's configuration and of the
// configurations linked to it, the re-pointing of the entries, the paired
// field of the account's nature). It only reads; the grid methods
// (grade_contas_online.h) run the statements of all fields in one script.
//
// It takes server objects (a connection, a statement list), so it stays a
// server-side call of TZYNMetodos and is never published.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TField;
}  // namespace zyn
namespace zyn::remote_methods {
class TZYNMetodos;
}

namespace zyn::accounting_finance {

// One changed field, with the parameters' names of the operation.
struct AlteracaoContaLinha {
  int32_t prPlano = 0;
  int32_t prChave = 0;
  std::string prCampo;  // a column of TCONF_CONTAS_ONLINE_REF
  int32_t prValorNovo = 0;
  int32_t prValorAnt = 0;  // not used
  int32_t prDeb = 0;
  int32_t prCred = 0;
  int32_t prHist = 0;  // not used
  std::string prClassiNatPrazo;
  // The line's classifications: the account's own first, then the order in
  // which a title account is searched for.
  std::vector<std::string> prListaClassficacoes;
  bool prAlterandoDebECred = false;
  int32_t prReferencia = 0;  // yyyymm; 0 = from the start
  bool prPrimeiraAlteracao = false;
  bool prCopiarFilhos = false;  // accepted, not used here
};

// Empty when the change is accepted (its statements appended to
// `prListaSQL`); otherwise the refusal text, and nothing is appended. Every
// read runs on `prConnection`; a read or the competence procedure that fails
// raises.
std::string internal_Executa_UpdateContaLine(remote_methods::TZYNMetodos& metodos,
                                             const AlteracaoContaLinha& alteracao,
                                             TSQLConnectionZYN& prConnection,
                                             std::vector<std::string>& prListaSQL);

// --- the row copy (contas_online_copia.cpp) ---

// A field of the current row as an SQL literal, by its column type: texts
// quoted with apostrophes doubled (null as ''), INTEGER as decimal with 0 and
// null as null, the other integers as decimal, dates and times as quoted ISO
// literals, decimals with a point.
std::string literalSql(const TField& campo);

// The base values: the names of the columns of one row and their literals,
// in column order.
struct CamposBase {
  std::vector<std::string> wArrayCampoBase;
  std::vector<std::string> wArrayValueBase;
};
CamposBase CarregaCamposBase(const TSQLQueryZYN& linha);

// "(" columns ") values (" values ")" of an INSERT copying the current row of
// `prDao`: a column of `prCampos` takes its `prValues` item; else, when
// `prCamposConfig` is not empty and does not name it, a column of the base
// takes the base's value; else the row's own literal.
std::string GetStrInsert(const TSQLQueryZYN& prDao, const std::vector<std::string>& prCampos,
                         const std::vector<std::string>& prValues,
                         const std::vector<std::string>& prCamposConfig, const CamposBase& base);

// The quoted LIKE patterns of a classification: C%, and when C holds an
// upper-case "A" also C with every "A" as "T", and as "T%.A", each with "%".
std::vector<std::string> padroesClassificacao(std::string_view classificacao);
// " or <coluna> like " between the patterns.
std::string juntaPadroes(const std::vector<std::string>& padroes, std::string_view coluna);

// Copies every configuration linked to the title (`wChaveTit`) so that the
// copies hang from the edited configuration, with their cost centres and
// reference rows, and re-points their entries under the edited account;
// appends the statements to `wStrings`. Nothing when the title is 0 or the
// edited configuration itself.
void CopiaConfiguracaoF2eCC(int32_t prPlano, int32_t prChave, const std::string& wClassificacao,
                            int32_t wChaveTit, TSQLConnectionZYN& prConnection, TSQLQueryZYN& wSqlAux,
                            const CamposBase& base, std::vector<std::string>& wStrings);

}  // namespace zyn::accounting_finance
