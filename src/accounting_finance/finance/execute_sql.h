#pragma once
// The finance methods' statement runner: one statement on a given
// connection, in whatever transaction is open on it. It never raises: a
// failure goes to the service's message log as
// "Erro ao executar sql em uServidorMetodos: " + the engine's text + the
// statement, and the caller gets the query not open, whose
// LastActiveError() holds the engine's text (the statement's status). A
// caller that reads a select must not take a query that is not open for an
// empty result: raiseIfClosed() turns it into the error.
//
// It takes a connection, which no client can send, so it stays a
// server-side call.

#include <memory>
#include <string>
#include <string_view>

#include "remote_methods/metodos_padrao.h"

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

inline constexpr std::string_view kErroExecuteSql = "Erro ao executar sql em uServidorMetodos: ";

// A blank statement: nothing runs, nothing is logged, no query. With
// `prExecute`: the statement runs; no query when it succeeded, the query
// not open when it failed. Without: the select's query, open, or not open
// when it failed.
std::unique_ptr<TSQLQueryZYN> ExecuteSql(TFinanceiroMetodos& m, std::string_view prSql, bool prExecute,
                                         TSQLConnectionZYN* wConnection);

// The finance processes' row of the system's activity log (module 5) with
// the text bound to ":TEXTO": as a literal it would stop at the engine's
// 65,535 bytes of statement. `prProcesso` names the thread, `prTabela` the
// table the row speaks of.
std::string sqlLogSistemaFinanceiro(std::string_view prProcesso, std::string_view prTabela);

// A line of the finance processes in the service's message log.
void logFinanceiro(TFinanceiroMetodos& m, std::string_view mensagem);

// A connection of the process's own, outside every client's session.
std::unique_ptr<TSQLConnectionZYN> conexaoPropria(TFinanceiroMetodos& m);

}  // namespace zyn::accounting_finance
