#pragma once
// The cross-client operation locks outside their remote methods: what a
// session leaves goes when it ends, and what an earlier run of the server
// left goes at the start. The rows name the session that took them, not the
// server, so one database serves one server.

#include <cstdint>

#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

// The session's posting-start and assessment-start rows and its
// reconciliation-centre locks, whether or not it bound a module. The rows
// go through the bulk command-text job, so they never cross a lock being
// taken; an SQL error goes to the command log, as the job's do.
void excluiBloqueiosDaSessao(TServidorMetodosGlobais& globais, int32_t sessao);

// Every row of both lock tables, in one transaction of the connection; the
// number of rows that went. Session numbers start again at every start, so
// a row of an earlier run would otherwise lock its company until a later
// session happened to get the same number.
uint64_t excluiBloqueiosDeOperacao(TSQLConnectionZYN& conexao);

}  // namespace zyn::remote_methods
