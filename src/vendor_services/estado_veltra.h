#pragma once
// The portal thread's class-wide state (one copy per process, kept by
// VendorServices): the one instance, the run-now request, the end mark, the
// last error, the end of the current cycle (GotIt), a client's request for
// the company data (HabilitadoEnvioRecursosZYNManual) and whether the
// thread runs. The methods of other units reach it as TThreadVeltraEnvio.
//
// FCS guards the run-now flag, the end mark, the error and the instance;
// the other flags are atomics.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/text/datetime.h"
#include "remote_methods/servicos_host.h"

namespace zyn::platform {
class WorkerThread;
}

namespace zyn::vendor_services {

class EstadoVeltra final : public remote_methods::TThreadVeltraEnvio {
 public:
  using Fabrica = std::function<std::shared_ptr<platform::WorkerThread>()>;

  // The instance: made suspended by `fabrica` on the first call, under FCS;
  // every call answers it.
  std::shared_ptr<platform::WorkerThread> Instancia(const Fabrica& fabrica);
  // The instance when one was made; none otherwise.
  std::shared_ptr<platform::WorkerThread> instanciaCriada() const;

  void setRodaAgora(bool valor) override;
  bool getRodaAgora() const;
  void setTerminada(bool valor);
  bool getTerminada() const;
  void setMsgErro(std::string valor);
  std::string getMsgErro() override;

  bool GotIt() override { return gotIt_.load(); }
  void setGotIt(bool valor) override { gotIt_.store(valor); }
  void HabilitadoEnvioRecursosZYNManual(bool valor) override { habilitadoManual_.store(valor); }
  std::atomic<bool>& habilitadoEnvioRecursosZYNManual() { return habilitadoManual_; }
  // True from the thread's start until its Execute ends: the run-now
  // callers answer at once while it is false.
  bool getRodando() override { return rodando_.load(); }
  void setRodando(bool valor) { rodando_.store(valor); }

  // The fatal exit's end of the thread: only a started instance is asked to
  // end, then waited for in 1 ms sleeps within `limite`. True when there is
  // none or it ended in time.
  bool terminaInstancia(std::chrono::milliseconds limite, const Clock& clock, Sleeper& sleeper);

 private:
  // Re-entrant: the instance's construction, under it, clears the run-now
  // request through it.
  mutable std::recursive_mutex FCS_;
  std::shared_ptr<platform::WorkerThread> FInstancia_;
  bool FRodaAgora_ = false;
  bool FTerminada_ = false;
  std::string FMsgErro_;
  std::atomic<bool> gotIt_{false};
  std::atomic<bool> habilitadoManual_{false};
  std::atomic<bool> rodando_{false};
};

}  // namespace zyn::vendor_services
