#pragma once
// The write-off of invoices paid at the payment gateway
// (AtualizaFaturasGerenciaNet): the open invoices with a gateway charge,
// due at most 120 days ago, are read at the gateway, and each charge found
// paid is booked as an operator would book it: the fine and interest lines,
// the invoice's totals, the receipt, one receipt row, bank entry and remark
// per service line. The finance thread runs it once a day after 10:00; a
// finance client may call it.
//
// One run at a time (the finance processes' run lock). Each paid invoice is
// booked whole or not at all, in a transaction of its own on the run's
// connection, which first locks the rows of the invoice and of every other
// invoice that carries its charge, reads them again and books only an
// invoice still there with nothing received whose charge no other invoice
// of a gateway account of its environment has received: booked (by hand,
// by a bank-return import) or deleted while its charge was read, its charge
// booked on another invoice, or held by another transaction past a wait of
// a few seconds, it is left as it is. So is an invoice whose statement the
// database refuses (a candidate of the next run), and the run goes on with
// the next one. So does a charge's reply that cannot be read (no JSON
// object, a refusal code, an error status, a member missing or of another
// kind, a number that is no integer, a negative fine rate) or that would
// book what no payment is (a paid value of 0 or less, the reply of another
// charge). A charge that two candidates carry is booked to neither. Each
// line of an invoice left names it and says why; the summary counts what
// was booked. The network ends the run, and so does a lost connection (the
// engine's lost-connection and shutdown codes), with one line that names
// the invoice in hand; the invoices after it wait for the next run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"
#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "common/text/money.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

class AmbienteFinanceiro;
using remote_methods::TFinanceiroMetodos;

// What a paid charge books.
struct ValoresBaixa {
  Money pago;
  Money multa;
  Money juros;
  LocalDateTime dataPagamento;  // the day, at midnight
};

// A charge whose fine rate is negative: it would book a negative fine and
// lines that no longer add up to the invoice. The run leaves that invoice.
ZYN_DECLARE_EXCEPTION(ETaxaMultaNegativa, Exception);

// A reply that is not the charge read (no JSON object, a `code` other than
// "200"): its message is the whole reason the run logs.
ZYN_DECLARE_EXCEPTION(ECobrancaNaoLida, Exception);

// The amounts of a paid charge's "data": paid and total in cents (total
// less the discount), late when paid after `expire_at` above 10.00 and for
// more than the total; the fine is total × `fine` ÷ 10000 (200 is 2 %)
// rounded to cents (halves away from zero), at most what was paid beyond the
// total; the interest is the rest, so fine, interest and receipt add up to
// what was paid. A missing member or a value that is no integer raises, and
// so does a paid value of 0 or less (no payment to book: booked, it would
// leave the received total 0 and be booked again on every run); a negative
// rate of a late payment raises ETaxaMultaNegativa.
ValoresBaixa valoresDaCobranca(const JsonValue& prDados);

// What the run books for the body of the read of charge `prChargeId`: none
// when the charge is neither "paid" nor "settled" (trimmed). A reply that
// is no JSON object or whose `code` is not "200" raises ECobrancaNaoLida;
// one whose `data.charge_id` names another charge raises (a reply without
// it is taken as the charge asked for). It reads the reply alone, logging
// nothing and touching no database: whatever it raises is the reply's
// fault, and the run leaves that invoice.
std::optional<ValoresBaixa> baixaDaResposta(std::string_view prResposta, int64_t prChargeId);

// The amount as the service-line statement writes it: the shortest plain
// decimal with a point (150.5, 2).
std::string decimalCurto(Money prValor);

void AtualizaFaturasGerenciaNet(TFinanceiroMetodos& m, AmbienteFinanceiro& prAmbiente);

// Publishes AtualizaFaturasGerenciaNet on TFinanceiroMetodos.
void registraBaixasGateway(rpc::ClassRegistry& registry, const std::shared_ptr<AmbienteFinanceiro>& ambiente);

}  // namespace zyn::accounting_finance
