/*
 * Runs the timer processes in turn on this worker thread, round after round, with a pause of
 * kIntervalo (10 ms) between rounds, until a stop is requested. The list is shared with
 * addProcesso under FCS_. The lock is held only while fetching each pointer, so a process's
 * executa runs unlocked, and a process added during a round is reached in that same round.
 */
#include "jobs/processos_timers.h"

#include "common/diagnostics/exception_hook.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/event_log.h"

namespace zyn::jobs {

TThreadProcessosTimers::TThreadProcessosTimers(AmbienteTarefas& ambiente) : ambiente_(ambiente) {}

TThreadProcessosTimers::~TThreadProcessosTimers() = default;

void TThreadProcessosTimers::addProcesso(std::unique_ptr<TProcessoTimer> processo) {
  std::lock_guard lock(FCS_);
  FListaProcessos_.push_back(std::move(processo));
}

void TThreadProcessosTimers::execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    for (size_t i = 0; !stop.stop_requested(); ++i) {
      TProcessoTimer* processo = nullptr;
      {
        std::lock_guard lock(FCS_);
        if (i >= FListaProcessos_.size()) break;
        processo = FListaProcessos_[i].get();  // only added while running, never removed
      }
      try {
        processo->executa();
      } catch (const std::exception& e) {
        ambiente_.eventLog().escreve("ServidorZYNServico", platform::TipoEventoLog::Erro,
                                     "Erro ao executar processo de timer!\r\nTipo: " + processo->className() +
                                         "\r\n" + exceptionClassName(e) + " - " + e.what());
      }
    }
    ambiente_.sleeper().sleepFor(kIntervalo);
  }
  std::lock_guard lock(FCS_);
  FListaProcessos_.clear();  // in order, from the first
}

TThreadProcessosTimers& ThreadProcessosTimers(AmbienteTarefas& ambiente) {
  return ambiente.processosTimers();
}

}  // namespace zyn::jobs
