/*
 * Runs the office's finance jobs on timers from one loop that wakes every second. Each pass
 * compares the clock with three marks held as locals: the last daily run, the next four-hourly
 * billing and the last bank write-off. It then calls the matching finance method, and each call
 * builds a fresh TFinanceiroMetodosTarefas through metodos(). Queued billing requests in
 * PedidosFinanceiro are taken one per pass. Each call's error is logged, and the loop goes on.
 */
#include "accounting_finance/threads/thread_financeiro.h"

#include "common/config/object_helpers.h"
#include "common/text/br_format.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/pedidos_financeiro.h"
#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

bool mudouDia(LocalDateTime anterior, LocalDateTime agora) {
  // Comparing the formatted dates treats any two times on the same calendar date as equal,
  // whatever their hours.
  return br::formatDateTime(anterior, "dd/mm/yyyy") != br::formatDateTime(agora, "dd/mm/yyyy");
}

bool baixaBancariaDevida(LocalDateTime ultimaBaixa, LocalDateTime agora) {
  // The zero-padded, fixed-width text sorts like the time itself, so "10:00:00" is not yet due and
  // "10:00:01" is.
  return mudouDia(ultimaBaixa, agora) && br::formatDateTime(agora, "hh:nn:ss") > "10:00:00";
}

std::shared_ptr<TThreadFinanceiro> TThreadFinanceiro::Create(AmbienteTarefas& ambiente) {
  auto thread = std::make_shared<TThreadFinanceiro>(ambiente);
  ambiente.threads().adicionarThread(thread);
  return thread;
}

void TThreadFinanceiro::execute(std::stop_token stop) {
  PedidosFinanceiro& pedidos = ambiente_.financeiro();
  // Requests left over from before the thread started are dropped.
  pedidos.limpaCobrarSobre();
  const LocalDateTime inicio = ambiente_.clock().now();
  // Starting one day back makes novoDia true on the first pass, and 24 hours back lets the
  // write-off run on the first pass after 10:00.
  LocalDateTime ultimaDiaria = inicio - std::chrono::days(1);
  // Setting it to the start time makes the timed billing due on the first pass too.
  LocalDateTime proximaCobranca = inicio;
  LocalDateTime ultimaBaixa = inicio - std::chrono::hours(24);
  bool ocupado = false;

  if (!TThreadAcessoBancoBase::passaPortao(ambiente_, this, stop, ambiente_.sleeper(), true)) return;

  while (!stop.stop_requested()) {
    TThreadHelper::SleepThread(kPasso, stop, ambiente_.sleeper());
    if (stop.stop_requested()) return;
    const LocalDateTime agora = ambiente_.clock().now();
    const bool novoDia = mudouDia(ultimaDiaria, agora);
    const bool cobrancaDevida = agora >= proximaCobranca;

    if (baixaBancariaDevida(ultimaBaixa, agora)) {
      ultimaBaixa = agora;
      try {
        BaixasBancoDigital();
      } catch (const std::exception& e) {
        logErro("Erro ao iniciar processo de baixas bancos digitais: ", e);
      }
    }

    if (novoDia || cobrancaDevida || pedidos.wpTThreadFinanceiro_GerarCobrancaServicoProcesso) {
      ultimaDiaria = agora;
      // Whatever triggered the run, timer, new date or request, the next timed billing moves 240
      // minutes past now.
      proximaCobranca = agora + kIntervaloCobranca;
      try {
        // A run made on request skips the financial situations and only bills.
        if (!pedidos.wpTThreadFinanceiro_GerarCobrancaServicoProcesso) SituacaoFinanceira();
        // The flag is cleared before billing, so a request set while billing runs stays set and
        // triggers the next pass.
        pedidos.wpTThreadFinanceiro_GerarCobrancaServicoProcesso = false;
        CobrancaServicoProcesso("", "", 0, 0, 0);
        ExcluirPDFsEmail();
      } catch (const std::exception& e) {
        logErro("Erro ao iniciar processo de cobranca servico processo 4 horas: ", e);
        pedidos.wpTThreadFinanceiro_GerarCobrancaServicoProcesso = false;
      }
    }

    // The request leaves its slot as its run starts, so one placed
    // meanwhile is neither lost nor freed under the run; it waits for the
    // next pass. The busy mark is cleared after every run, so each request
    // is taken when the thread is not running another.
    if (!ocupado) {
      if (std::optional<TCobrarSobre> pedido = pedidos.retiraCobrarSobre()) {
        ocupado = true;
        try {
          CobrancaServicoProcesso(pedido->FListaClientes, pedido->FListaEmpAdm, pedido->FCodSer,
                                  pedido->FRefInicial, pedido->prRefFinal);
        } catch (const std::exception& e) {
          logErro("Erro ao iniciar processo de cálculo de cobrança de serviços: ", e);
        }
        ocupado = false;
      }
    }

    // E-mails go out only on a date change, after that pass's billing has run.
    if (novoDia) {
      try {
        EnviaEmailCobrancaAutomatica();
      } catch (const std::exception& e) {
        logErro("Erro ao iniciar processo de envio de e-mail de cobrança automática: ", e);
      }
    }
  }
}

std::unique_ptr<TFinanceiroMetodosTarefas> TThreadFinanceiro::metodos() {
  // Each call gets a new methods object whose warnings go to the service log with the flag false,
  // while logErro passes true.
  return ambiente_.financeiro().criaMetodos(
      [this](std::string_view aviso) { ambiente_.logServico(aviso, false); });
}

void TThreadFinanceiro::BaixasBancoDigital() { metodos()->AtualizaFaturasGerenciaNet(); }

void TThreadFinanceiro::SituacaoFinanceira() { metodos()->GerarSituacoesAutomaticas("", "0"); }

void TThreadFinanceiro::CobrancaServicoProcesso(const std::string& prListaClientes,
                                                const std::string& prListaEmpAdm, int32_t prCodSer,
                                                int32_t prRefInicial, int32_t prRefFinal) {
  metodos()->GerarCobrancaServicoProcesso(prListaClientes, prListaEmpAdm, prCodSer, prRefInicial, prRefFinal);
}

void TThreadFinanceiro::ExcluirPDFsEmail() { metodos()->ExcluirPDFsExpirados(); }

void TThreadFinanceiro::EnviaEmailCobrancaAutomatica() { metodos()->EnviaEmailCobrancaAutomatica(); }

void TThreadFinanceiro::logErro(std::string_view prPrefixo, const std::exception& e) {
  ambiente_.logServico(std::string(prPrefixo) + e.what(), true);
}

}  // namespace zyn::jobs
