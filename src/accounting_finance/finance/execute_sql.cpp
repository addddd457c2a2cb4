/*
 * Runs single statements for the finance methods and builds their activity-log statement and their
 * own connection. ExecuteSql sends every failure to relataFalha, which writes kErroExecuteSql, the
 * engine's text and the statement to the message log, and then hands the query back. Callers
 * therefore test Active() or call raiseIfClosed() rather than catch. logFinanceiro and
 * conexaoPropria reach the service through m.globais().
 */
#include "accounting_finance/finance/execute_sql.h"

#include <string>

#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "remote_methods/recursos_externos.h"

namespace zyn::accounting_finance {

namespace {

void relataFalha(TFinanceiroMetodos& m, std::string_view erro, std::string_view sql) {
  m.globais().recursosExternos().logMensagemErro(std::string(kErroExecuteSql) + std::string(erro) +
                                                 std::string(sql));
}

}  // namespace

std::unique_ptr<TSQLQueryZYN> ExecuteSql(TFinanceiroMetodos& m, std::string_view prSql, bool prExecute,
                                         TSQLConnectionZYN* wConnection) {
  // A blank statement returns before any query is made, so callers must allow for a null query
  // here.
  if (trim(prSql).empty()) return nullptr;
  auto query = std::make_unique<TSQLQueryZYN>(wConnection);
  try {
    query->setSQLLines({std::string(prSql)});  // as it stands: line breaks in literals stay
    if (prExecute) {
      // A statement that ran leaves nothing to read, so only a failure, through the catch, returns
      // the query.
      query->ExecSQL();
      return nullptr;
    }
    query->Open();
    if (!query->Active()) relataFalha(m, query->LastActiveError(), prSql);
  } catch (const std::exception& e) {
    relataFalha(m, e.what(), prSql);
  }
  return query;
}

std::string sqlLogSistemaFinanceiro(std::string_view prProcesso, std::string_view prTabela) {
  return "execute procedure sp_inserir_log(NULL, NULL, COALESCE((SELECT bdcodusu FROM sp_get_usuario), 1), "
         "NULL, 5, "
         "NULL, current_date, current_time, :TEXTO, 0, 0, " +
         quotedSql("Servidor") + ", " + quotedSql("Servidor") + ", " + quotedSql("ServidorZYN") + ", " +
         quotedSql(prProcesso) + ", NULL, " + quotedSql(prTabela) + ", NULL, " + quotedSql("FALSE") +
         ", current_date)";
}

void logFinanceiro(TFinanceiroMetodos& m, std::string_view mensagem) {
  m.globais().recursosExternos().logMensagemErro(mensagem);
}

std::unique_ptr<TSQLConnectionZYN> conexaoPropria(TFinanceiroMetodos& m) {
  return m.globais().deps().connectDb.criaeRetornaSQLConnectionBanco();
}

}  // namespace zyn::accounting_finance
