// The comment phase of the integration user: the maker's descriptions of the
// integration tables, views, procedures, columns and parameters become the
// database's own comments, and each table's screen description and example
// SQL go to TDESC_TABLE_BANCO.
//
// Names from the maker reach a COMMENT only when they are plain identifiers
// the catalogue holds; the catalogue is read once per kind of object per
// run, so a list of thousands of columns costs five catalogue queries.

#include "common/net/web_sql.h"
#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/bi/usuarios_bi.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::gov_portals {

namespace {

// "$#13" and "$#10" stand for a carriage return and a line feed.
std::string quebrasDeLinha(std::string_view texto) {
  // "a$#13$#10b" becomes "a", CR, LF, "b"; text without either marker comes back unchanged.
  return replaceAll(replaceAll(texto, "$#13", "\r"), "$#10", "\n");
}

// The query is closed before it takes new text because setDescricaoCampo passes one query for
// every column; only std::exception is swallowed, anything else still propagates.
void executaComentario(TSQLQueryZYN& query, const std::string& sql) {
  query.Close();
  query.setSQLLines({sql});
  try {
    query.ExecSQL(true);
  } catch (const std::exception&) {
    // a locked object fails alone
  }
}

}  // namespace

// Created on first use and then kept, so every later lookup through this object reuses the name
// sets already read.
TUtilZAZozazavezi::Catalogo& TUtilZAZozazavezi::catalogo() {
  if (!catalogo_) catalogo_ = std::make_unique<Catalogo>();
  return *catalogo_;
}

// A cache that holds a set, even an empty one, is returned without querying; otherwise column 0 of
// every row is read trimmed and ASCII upper-cased, a null as "". A failed open raises before the
// cache is filled, so the next call queries again.
const std::set<std::string>& TUtilZAZozazavezi::nomesCatalogo(std::optional<std::set<std::string>>& cache,
                                                              std::string_view sql) {
  if (cache) return *cache;
  auto query = getSQLQueryProc();
  query->setSQL(sql);
  query->openOrRaise();
  std::set<std::string> nomes;
  for (; !query->Eof(); query->Next()) {
    nomes.insert(upperAscii(trim(query->Fields(0).asString().value_or(""))));
  }
  query->Close();
  return cache.emplace(std::move(nomes));
}

// Both sides are trimmed and upper-cased alike, so " tabela" matches a catalogue entry "TABELA".
bool TUtilZAZozazavezi::existeNoCatalogo(std::optional<std::set<std::string>>& cache, std::string_view sql,
                                         std::string_view nome) {
  return nomesCatalogo(cache, sql).contains(upperAscii(trim(nome)));
}

bool TUtilZAZozazavezi::isSP(std::string_view prNome) {
  return existeNoCatalogo(
      catalogo().procedures,
      "select Trim(RDB$PROCEDURE_NAME), count(RDB$PROCEDURE_NAME) cnt from RDB$PROCEDURES "
      "group by RDB$PROCEDURE_NAME",
      prNome);
}

// Relation type 1 keeps only views in this set.
bool TUtilZAZozazavezi::isView(std::string_view prNome) {
  return existeNoCatalogo(
      catalogo().views,
      "select TRIM(RDB$RELATION_NAME), count(RDB$RELATION_NAME) cnt from RDB$RELATIONS where "
      "(RDB$RELATION_TYPE = 1) group by RDB$RELATION_NAME",
      prNome);
}

// Column 0 of each row is the object name, 5 its description, 6 and 7 the example SQL and the
// screen description; the permissions query lives in its own block so it is gone before the loop
// begins.
void TUtilZAZozazavezi::aplicaPermissoesTabelasDaWeb() {
  const std::string lista = internalWebGetSQL(kSelectTabelas);
  const int total = WebGetRecordCount(lista);
  {
    auto query = getSQLQueryProc();
    TUsuariosParceirosManager(*this, *query).setPermissoes(kIntegracoes);
  }
  WebReplyCache cache;
  for (int i = 0; i < total; ++i) {
    verificaParada();
    const std::string nome = util_global::WebGetAsString(cache, lista, i, 0);
    setDescricaoTabela(nome, quebrasDeLinha(util_global::WebGetAsString(cache, lista, i, 5)));
    setExemploSQLeDescricaoTela(nome, util_global::WebGetAsString(cache, lista, i, 6),
                                util_global::WebGetAsString(cache, lista, i, 7));
  }
}

// Procedures are tried first, then views, then every relation: RDB$RELATIONS also lists views, so
// testing it before the views would label a view TABLE. A name the identifier check rejects skips
// every catalogue query and is logged like a missing one, since the name goes into the statement
// unquoted.
void TUtilZAZozazavezi::setDescricaoTabela(std::string_view prNome, std::string_view prComentario) {
  const std::string nome(trim(prNome));
  if (nome.empty()) return;
  std::string tipo;
  if (!remote_methods::TGeraChavesServidor::identificadorValido(nome))
    tipo.clear();
  else if (isSP(nome))
    tipo = "PROCEDURE";
  else if (isView(nome))
    tipo = "VIEW";
  else if (existeNoCatalogo(catalogo().relacoes, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS", nome))
    tipo = "TABLE";
  if (tipo.empty()) {
    log("Comentário de BI não aplicado, objeto inexistente: \"" + nome + "\"");
    return;
  }
  auto query = getSQLQueryProc();
  executaComentario(*query, "COMMENT ON " + tipo + " " + nome + " IS " + quotedSql(prComentario));
}

// The table name is neither trimmed nor checked but compared as a quoted literal, so an unknown
// name changes no row. Attempts run for tentativa 0 to kNovasTentativas, each with a fresh query:
// with kNovasTentativas = 2, three attempts and two waits come before the log.
void TUtilZAZozazavezi::setExemploSQLeDescricaoTela(std::string_view prTabela, std::string_view prExemploSQL,
                                                    std::string_view prDescricaoTela) {
  if (prTabela.empty()) return;
  const std::string sql = "UPDATE TDESC_TABLE_BANCO SET BDDESCRICAOTELA = " + quotedSql(prDescricaoTela) +
                          "  , BDEXEMPLOSQL = " + quotedSql(prExemploSQL) +
                          " where BDTABLE = " + quotedSql(prTabela);
  for (int tentativa = 0;; ++tentativa) {
    try {
      auto query = getSQLQueryProc();
      query->setSQLLines({sql});
      query->ExecSQL(true);
      return;
    } catch (const std::exception& e) {
      // A text longer than its column fails every time: after a few tries
      // the table is left as it was.
      if (tentativa >= kNovasTentativas) {
        log("TDESC_TABLE_BANCO não atualizada para \"" + std::string(prTabela) + "\": " + e.what());
        return;
      }
    }
    verificaParada();
    ambiente_.sleeper.sleepFor(kIntervaloTentativas);
  }
}

// One query serves every column of the list, which is why executaComentario closes it before each
// statement.
void TUtilZAZozazavezi::aplicaDescricaoCamposDaWeb() {
  const std::string lista = internalWebGetSQL(kSelectCampos);
  const int total = WebGetRecordCount(lista);
  auto query = getSQLQueryProc();
  WebReplyCache cache;
  for (int i = 0; i < total; ++i) {
    verificaParada();
    const std::string objeto = util_global::WebGetAsString(cache, lista, i, 0);
    const std::string campo = util_global::WebGetAsString(cache, lista, i, 1);
    setDescricaoCampo(*query, objeto, campo, quebrasDeLinha(util_global::WebGetAsString(cache, lista, i, 2)));
  }
}

// The name is trimmed object, a dot and trimmed column, the shape both catalogue queries build, so
// "VENDAS " and " valor" look up "VENDAS.VALOR". An invalid part stops before any catalogue query;
// a procedure selects its parameters outside packages, anything else the relation fields, which
// cover tables and views.
void TUtilZAZozazavezi::setDescricaoCampo(TSQLQueryZYN& prQuery, std::string_view prObjeto,
                                          std::string_view prCampo, std::string_view prComentario) {
  const std::string objeto(trim(prObjeto));
  const std::string campo(trim(prCampo));
  const std::string nome = objeto + "." + campo;
  const bool valido = remote_methods::TGeraChavesServidor::identificadorValido(objeto) &&
                      remote_methods::TGeraChavesServidor::identificadorValido(campo);
  const bool procedure = valido && isSP(objeto);
  const bool existe =
      valido &&
      (procedure ? existeNoCatalogo(catalogo().parametros,
                                    "select trim(RDB$PROCEDURE_NAME) || '.' || trim(RDB$PARAMETER_NAME) "
                                    "from RDB$PROCEDURE_PARAMETERS where RDB$PACKAGE_NAME is null",
                                    nome)
                 : existeNoCatalogo(catalogo().colunas,
                                    "select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) "
                                    "from RDB$RELATION_FIELDS",
                                    nome));
  if (!existe) {
    log("Comentário de BI não aplicado, campo inexistente: \"" + nome + "\"");
    return;
  }
  executaComentario(prQuery, std::string("COMMENT ON ") + (procedure ? "PARAMETER " : "COLUMN ") + nome +
                                 " IS " + quotedSql(prComentario));
}

}  // namespace zyn::gov_portals
