/*
 * Guards the portal thread's shared state with accessors and ends its instance within a time
 * bound. Each getter and setter takes FCS_ around its one field, and terminaInstancia reads the
 * instance under the lock but waits without holding it.
 */
#include "vendor_services/estado_veltra.h"

#include "platform/thread_registry.h"

namespace zyn::vendor_services {

std::shared_ptr<platform::WorkerThread> EstadoVeltra::Instancia(const Fabrica& fabrica) {
  std::lock_guard lock(FCS_);
  // Made only once and only when a factory is given; an empty factory before the first creation
  // answers none and leaves a later call free to create.
  if (!FInstancia_ && fabrica) FInstancia_ = fabrica();
  return FInstancia_;
}

std::shared_ptr<platform::WorkerThread> EstadoVeltra::instanciaCriada() const {
  std::lock_guard lock(FCS_);
  return FInstancia_;
}

void EstadoVeltra::setRodaAgora(bool valor) {
  std::lock_guard lock(FCS_);
  FRodaAgora_ = valor;
}

bool EstadoVeltra::getRodaAgora() const {
  std::lock_guard lock(FCS_);
  return FRodaAgora_;
}

void EstadoVeltra::setTerminada(bool valor) {
  std::lock_guard lock(FCS_);
  FTerminada_ = valor;
}

bool EstadoVeltra::getTerminada() const {
  std::lock_guard lock(FCS_);
  return FTerminada_;
}

void EstadoVeltra::setMsgErro(std::string valor) {
  std::lock_guard lock(FCS_);
  FMsgErro_ = std::move(valor);
}

std::string EstadoVeltra::getMsgErro() {
  std::lock_guard lock(FCS_);
  return FMsgErro_;
}

bool EstadoVeltra::terminaInstancia(std::chrono::milliseconds limite, const Clock& clock, Sleeper& sleeper) {
  const std::shared_ptr<platform::WorkerThread> thread = instanciaCriada();
  // An instance never made or never started counts as ended.
  if (!thread || !thread->started()) return true;
  thread->terminate();
  // Deadline on the steady clock, so wall-clock changes neither stretch nor cut the wait; a false
  // answer leaves the thread running.
  const auto fim = clock.steadyNow() + limite;
  // Execute sets the end mark as it ends; a failed pass sets it too, so the
  // thread's own end is what is waited for.
  while (!thread->finished()) {
    if (clock.steadyNow() >= fim) return false;
    sleeper.sleepFor(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zyn::vendor_services
