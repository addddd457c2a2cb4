/*
 * Fills the scheduled-thread slots with factories over one job environment, which each factory
 * holds by reference, so the environment must outlive the slots. Two kinds are used: a shared
 * factory that makes its thread on the first call and returns that same thread on every later
 * call, and a factory that makes a fresh thread on each call.
 */
#include "server_host/threads_agendadas.h"

#include <mutex>

#include "accounting_finance/threads/thread_calculo_faturamento.h"
#include "accounting_finance/threads/thread_envio_saldos.h"
#include "accounting_finance/threads/thread_financeiro.h"
#include "accounting_finance/threads/thread_recebimento_automatico.h"
#include "hr_payroll/thread_atualizacao_esocial.h"
#include "hr_payroll/thread_auditor_esocial.h"
#include "hr_payroll/thread_auditoria_folha.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/utilitario_servidor.h"

namespace zyn::jobs {

namespace {

// One thread per process, made on the first call.
template <class T>
struct Singleton {
  std::mutex mutex;
  std::shared_ptr<T> thread;
};

// The state lives in a shared_ptr captured by the returned function, so every copy of the factory
// shares one thread. The lock lets only one of several concurrent first calls create it. With
// iniciar false, the thread is returned unstarted.
template <class T>
FabricaThread singleton(AmbienteTarefas& ambiente, bool iniciar) {
  auto s = std::make_shared<Singleton<T>>();
  return [s, &ambiente, iniciar]() -> std::shared_ptr<WorkerThread> {
    std::lock_guard lock(s->mutex);
    if (!s->thread) {
      s->thread = TThreadAcessoBancoBase::Create<T>(ambiente);
      if (iniciar) s->thread->start();
    }
    return s->thread;
  };
}

// Nothing here starts the thread; that is left to whoever calls the factory.
template <class T>
FabricaThread nova(AmbienteTarefas& ambiente) {
  return
      [&ambiente]() -> std::shared_ptr<WorkerThread> { return TThreadAcessoBancoBase::Create<T>(ambiente); };
}

}  // namespace

void preencheSlotsThreadsAgendadas(SlotsThreads& slots, AmbienteTarefas& ambiente) {
  // Office finance goes through its own Create rather than the shared base's Create<T>.
  slots.ThreadFinanceiro = [&ambiente] { return TThreadFinanceiro::Create(ambiente); };
  slots.ThreadEnvioCalculoFaturamento = singleton<TThreadEnvioCalculoFaturamento>(ambiente, true);
  slots.ThreadAuditoriaFolha = nova<TThreadAuditoriaFolha>(ambiente);
  slots.ThreadProcessoAuditoreSocial = singleton<TThreadProcessoAuditoreSocial>(ambiente, false);
  slots.ThreadAtualizacaoeSocial = nova<TThreadAtualizacaoeSocial>(ambiente);
  slots.ThreadEnvioSaldosMorvex = nova<TThreadEnvioSaldosMorvex>(ambiente);
  slots.ThreadRecebimentoAutomatico = nova<TThreadRecebimentoAutomatico>(ambiente);
}

}  // namespace zyn::jobs
