// The row copy of the online account configuration. Literals follow the
// column's type so that a copied row reads back as it was: dates as quoted
// ISO literals and decimals with a point (a bare 05/03/2024 fails in a DATE
// column, a "2,50" splits into two values), texts of every kind quoted. A
// text null becomes '' in the copy, as the copies always made it.

#include <algorithm>
#include <cstdio>

#include "accounting_finance/accounting/contas_online.h"
#include "common/text/text.h"
#include "database/sql_query.h"

namespace zyn::accounting_finance {

namespace {

// The account and history columns a copied linked configuration keeps as
// its own.
const std::vector<std::string> kCamposConfig = {"BDCONTADEBPROV",    "BDCONTACREDPROV",  "BDCONTADEBPGTO",
                                                "BDCONTACREDPGTO",   "BDCODHISTPROV",    "BDCODHISTPGTO",
                                                "BDCODCOMPHISTPGTO", "BDCODCOMPHISTPROV"};

// Renders bytes as a hex literal with two upper-case digits per byte: bytes 0x0A and 0xFF give
// x'0AFF', and no bytes give x''.
std::string hexBinario(std::string_view bytes) {
  std::string hex = "x'";
  char par[3];
  for (unsigned char b : bytes) {
    // The three-char buffer holds the two digits and the terminator, and reading through unsigned
    // char keeps bytes above 0x7F from printing as negative values.
    std::snprintf(par, sizeof par, "%02X", b);
    hex += par;
  }
  return hex + "'";
}

// Column names are compared ignoring case, so an upper-case list matches whatever case the query
// reports.
bool contemNome(const std::vector<std::string>& nomes, std::string_view nome) {
  return std::any_of(nomes.begin(), nomes.end(),
                     [&](const std::string& n) { return equalsIgnoreCase(n, nome); });
}

// Returns the index of the first case-insensitive match, or -1; GetStrInsert uses it to pick the
// item at the same index of a parallel value list.
ptrdiff_t posicaoNome(const std::vector<std::string>& nomes, std::string_view nome) {
  const auto it = std::find_if(nomes.begin(), nomes.end(),
                               [&](const std::string& n) { return equalsIgnoreCase(n, nome); });
  return it == nomes.end() ? -1 : it - nomes.begin();
}

// Appends, for each row the select answers, an insert copying it with the
// copy's key (X) and the row's own reference.
void copiaLinhas(TSQLQueryZYN& wSqlCC, const std::string& select, std::string_view insert,
                 const std::string& chaveCopia, const CamposBase& base, std::vector<std::string>& wStrings) {
  // The query is shared by both calls for each linked configuration, so it is closed before it
  // takes the new select and again after the loop.
  wSqlCC.Close();
  wSqlCC.setSQL(select);
  wSqlCC.openOrRaise();
  for (; !wSqlCC.Eof(); wSqlCC.Next()) {
    const std::string referencia = std::to_string(wSqlCC.FieldByName("BDREFCTA").asInt64().value_or(0));
    // With an empty config list the base never applies here: every column except the key and the
    // reference keeps the copied row's own literal, and a null reference is written as 0.
    wStrings.push_back(std::string(insert) +
                       GetStrInsert(wSqlCC, {"BDCHAVE", "BDREFCTA"}, {chaveCopia, referencia}, {}, base) +
                       ";");
  }
  wSqlCC.Close();
}

}  // namespace

std::string literalSql(const TField& campo) {
  using fb::ColumnType;
  const fb::Column& coluna = campo.column();
  const bool texto = coluna.type == ColumnType::Char || coluna.type == ColumnType::VarChar ||
                     (coluna.type == ColumnType::Blob && coluna.subType == 1);
  // Binary is tested before text, so a column that isBinary reports becomes a hex literal rather
  // than a quoted string, and a null one becomes null.
  if (coluna.isBinary()) {
    const auto bytes = coluna.type == ColumnType::Blob ? campo.asBlob() : campo.asString();
    return bytes ? hexBinario(*bytes) : "null";
  }
  if (texto)
    return quotedSql((coluna.type == ColumnType::Blob ? campo.asBlob() : campo.asString()).value_or(""));
  if (campo.IsNull()) return "null";
  switch (coluna.type) {
    case ColumnType::Integer:
      // An unscaled INTEGER of 0 is written as null, so a copied 0 reads back as null while 42
      // stays 42.
      if (coluna.scale == 0) {
        const int64_t valor = campo.asInt64().value_or(0);
        return valor == 0 ? "null" : std::to_string(valor);
      }
      return *campo.asString();
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::Timestamp: return quotedSql(*campo.asString());
    default: return *campo.asString();  // the other numbers, booleans
  }
}

// Names and literals are pushed together, so index i of both vectors describes the row's i-th
// column.
CamposBase CarregaCamposBase(const TSQLQueryZYN& linha) {
  CamposBase base;
  for (size_t i = 0; i < linha.FieldCount(); ++i) {
    const TField campo = linha.Fields(i);
    base.wArrayCampoBase.push_back(campo.FieldName());
    base.wArrayValueBase.push_back(literalSql(campo));
  }
  return base;
}

// Each column takes its value from the first source that applies, in the row's column order. For
// example, prCampos {BDCHAVE, BDREFCTA} with values {X, "202401"} sets those two, and every other
// column comes from the base or from the row.
std::string GetStrInsert(const TSQLQueryZYN& prDao, const std::vector<std::string>& prCampos,
                         const std::vector<std::string>& prValues,
                         const std::vector<std::string>& prCamposConfig, const CamposBase& base) {
  std::string campos;
  std::string valores;
  for (size_t i = 0; i < prDao.FieldCount(); ++i) {
    const TField campo = prDao.Fields(i);
    const std::string& nome = campo.FieldName();
    std::string valor;
    if (const ptrdiff_t p = posicaoNome(prCampos, nome); p >= 0) {
      valor = prValues.at(static_cast<size_t>(p));
    } else if (const ptrdiff_t b = posicaoNome(base.wArrayCampoBase, nome);
               b >= 0 && !prCamposConfig.empty() && !contemNome(prCamposConfig, nome)) {
      // The base value is used only for a column the base has, and only when a config list is
      // given that does not name it. A copy therefore keeps its own accounts and histories and
      // takes its other base columns from the edited line.
      valor = base.wArrayValueBase[static_cast<size_t>(b)];
    } else {
      valor = literalSql(campo);
    }
    if (i > 0) {
      campos += ",";
      valores += ",";
    }
    campos += nome;
    valores += valor;
  }
  return "(" + campos + ") values (" + valores + ")";
}

// "1.A" gives '1.A%', '1.T%' and '1.T%.A%', while "1.2" gives only '1.2%'. The search for "A" is
// case-sensitive.
std::vector<std::string> padroesClassificacao(std::string_view classificacao) {
  std::vector<std::string> padroes{quotedSql(std::string(classificacao) + "%")};
  if (classificacao.find('A') != std::string_view::npos) {
    padroes.push_back(quotedSql(replaceAll(classificacao, "A", "T") + "%"));
    padroes.push_back(quotedSql(replaceAll(classificacao, "A", "T%.A") + "%"));
  }
  return padroes;
}

// Only the separator joins the patterns, so the caller writes the first "like" itself: two
// patterns give '1.A%' or bdclassifbusca like '1.T%'.
std::string juntaPadroes(const std::vector<std::string>& padroes, std::string_view coluna) {
  return join(padroes, " or " + std::string(coluna) + " like ");
}

void CopiaConfiguracaoF2eCC(int32_t prPlano, int32_t prChave, const std::string& wClassificacao,
                            int32_t wChaveTit, TSQLConnectionZYN& prConnection, TSQLQueryZYN& wSqlAux,
                            const CamposBase& base, std::vector<std::string>& wStrings) {
  // When the title is 0, or is the edited configuration, the function returns before any read;
  // when no linked row is found, it returns with nothing appended.
  if (wChaveTit == 0 || wChaveTit == prChave) return;
  const std::string plano = std::to_string(prPlano);
  wSqlAux.Close();
  wSqlAux.setSQL("select * from tconf_contas_online cc  where cc.bdcodplanoonline = " + plano +
                 " and cc.bdchavevinc = " + std::to_string(wChaveTit));
  wSqlAux.openOrRaise();
  if (wSqlAux.Eof()) return;

  // A second query leaves wSqlAux's cursor over the linked rows where it is while their
  // cost-centre and reference rows are read.
  TSQLQueryZYN wSqlCC(&prConnection);
  // The plan's newest key when each statement runs: the copy the insert
  // just before made (the schema's trigger keys it).
  const std::string X =
      "(select first 1 cc.bdchave from tconf_contas_online cc where cc.bdcodplanoonline = " + plano +
      " order by cc.bdchave desc)";
  const std::string classificacao = quotedSql(wClassificacao);
  const std::string padroes = juntaPadroes(padroesClassificacao(wClassificacao), "bdclassifbusca");
  for (; !wSqlAux.Eof(); wSqlAux.Next()) {
    const std::string vinculada = std::to_string(wSqlAux.FieldByName("BDCHAVE").asInt64().value_or(0));
    // The copy links to the edited configuration and takes a null key for the trigger to fill,
    // plus the edited classification. Through kCamposConfig, its eight account and history columns
    // stay the linked row's own.
    wStrings.push_back("insert into tconf_contas_online " +
                       GetStrInsert(wSqlAux, {"BDCHAVEVINC", "BDCHAVE", "BDCLASSIFICACAO"},
                                    {std::to_string(prChave), "null", classificacao}, kCamposConfig, base) +
                       ";");
    // This update runs after the insert, so X is the new copy. The linked configuration's entries
    // whose search classification matches a pattern move to the copy, under the edited title
    // classification.
    wStrings.push_back(" update tol_update_conta set bdclassiftitulo = " + classificacao +
                       ", BDCHAVETITULO = " + X + ", bdchave = " + X + " where bdchave = " + vinculada +
                       " and bdcodplanoonline = " + plano + " and " + " (bdclassifbusca like " + padroes +
                       ");");
    const std::string filtro = " cc  where cc.bdcodplanoonline = " + plano + " and cc.bdchave = " + vinculada;
    // No configuration row is inserted between these copies and the insert above, so X still names
    // that copy; each cost-centre and reference row keeps its own reference.
    copiaLinhas(wSqlCC, "select * from tconf_contas_online_cc" + filtro,
                "insert into TCONF_CONTAS_ONLINE_CC ", X, base, wStrings);
    copiaLinhas(wSqlCC, "select * from TCONF_CONTAS_ONLINE_REF" + filtro,
                "insert into TCONF_CONTAS_ONLINE_REF ", X, base, wStrings);
  }
}

}  // namespace zyn::accounting_finance
