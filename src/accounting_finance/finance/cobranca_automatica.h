#pragma once
// The automatic billing e-mails (EnviaEmailCobrancaAutomatica): every open
// invoice of a client with a billing rule and a finance e-mail address is
// judged against its rules; a reminder that is due now goes from the
// office's address to the client with the rule's template filled in, and
// the invoice keeps the day of its last reminder, so it gets at most one a
// day and a repeating rule knows which of its occurrences were served. The
// finance thread runs it once a day; a finance client may call it.
//
// One run at a time (the finance processes' run lock): a client's call
// during the thread's run would otherwise send every reminder twice. An
// invoice with two rules is reminded once per run, by its lowest rule code.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/text/datetime.h"
#include "common/text/money.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

class AmbienteFinanceiro;
using remote_methods::TFinanceiroMetodos;

// The templates of the finance module in TMENSAGENS_EMAIL.
inline constexpr int32_t kSistemaFinanceiro = 5;

// One rule of one invoice as the rules' select answers it.
struct RegraCobranca {
  LocalDateTime vencimento;  // the due date (its time of day is not used)
  // BDDIASVENC as selected: negated for a rule before the due date.
  int32_t diasVenc = 0;
  int32_t notificar = 0;                     // 0 before the due date, 1 single notice, 2 after
  int32_t recorrencia = 0;                   // 1 daily, 2 weekly, 3 monthly
  int32_t frequencia = 0;                    // repetitions after the first notice
  std::optional<LocalDateTime> ultimoEnvio;  // BDDATEMLCOBAUT
};

// Whether the rule sends a reminder at `agora`. The first occurrence is the
// due date (at 00:00) plus diasVenc days; a repeating rule (recorrencia and
// frequencia above 0, notificar not 1) has frequencia + 1 occurrences, the
// kth being k days, k weeks or k calendar months (the day clamped to the
// month's end, always counted from the first) after the first, any other
// period repeating the first. It sends at the first occurrence reached and
// not yet served (the last reminder is before it) while, after the due
// date, now is past the due date or, before it, the due date is still
// ahead. Any other rule sends on the first occurrence's day when the last
// reminder is before it.
bool cobrancaDevida(const RegraCobranca& regra, LocalDateTime agora);

// `prTemplate` with "<DETALHE>", "<NOME_DESTINATARIO>", "<VENCIMENTO>"
// (dd/mm/yyyy), "<TOTAL>" (the shortest decimal with a comma, "1234,5") and
// "<REFERENCIA>" (mm/yyyy of a yyyymm reference) replaced, case-sensitive,
// in that order.
std::string textoCobranca(const std::string& prTemplate, const std::string& prDetalhe,
                          const std::string& prNomeCliente, LocalDateTime prVencimento, Money prTotal,
                          const std::string& prReferencia);

// Raises the time-out text of the run lock at its bound, an error of
// reading the rules, and a failed send (after the summary: what was sent
// stays marked).
void EnviaEmailCobrancaAutomatica(TFinanceiroMetodos& m, AmbienteFinanceiro& prAmbiente);

// Publishes EnviaEmailCobrancaAutomatica on TFinanceiroMetodos.
void registraCobrancaAutomatica(rpc::ClassRegistry& registry,
                                const std::shared_ptr<AmbienteFinanceiro>& ambiente);

}  // namespace zyn::accounting_finance
