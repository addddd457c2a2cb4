#pragma once
// The notice e-mail of a run of the situation rules: every active user
// subscribed to a finance control type (classification "5...") for a
// changed client, or for all clients, gets one HTML message listing the
// changes the subscription covers, from the SMTP account of row 12 of
// TSMTP_ZYN (row 1 when there is none) and its user as the sender.
// Texts from the data and the program reach the message without accents.
//
// It takes the run's connection (its transaction committed) and reads in a
// new read-only transaction on it. A user without an address is left out
// and a user's message refused alone is logged; a failing read or a
// connection, TLS or log-in failure raises, and the messages sent before
// stay sent. Being given server objects, it is never published.

#include <string>
#include <string_view>

#include "accounting_finance/finance/situacoes_automaticas.h"

namespace zyn::accounting_finance {

// The most codes one "in" list of the engine takes; the recipients' client
// filter joins as many lists with "or" as the changes need.
inline constexpr size_t kMaximoCodigosIn = 1500;

void EmailAvisoAlteracaoFinanceira(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente,
                                   const TListaClientesAlterados& prClientesAlterados,
                                   TSQLConnectionZYN* prConnection);

// The recipients: one row per changed client and subscription that covers
// it, ordered by e-mail address and client.
std::string sqlDestinatariosAviso(const TListaClientesAlterados& prClientesAlterados);

}  // namespace zyn::accounting_finance
