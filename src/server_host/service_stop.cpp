#include "server_host/service_stop.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "database/fb/attachment_cut.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/service_control.h"
#include "platform/thread_registry.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/unit_globals.h"
#include "rpc/server_container.h"
#include "server_host/service_start.h"
#include "server_host/status_files.h"

namespace zyn::server_host {

ResultadoEncerramento encerraFilhosDiretos(platform::ProcessRegistry& processos, const Clock& clock,
                                           Sleeper& sleeper, std::chrono::milliseconds limite,
                                           const std::function<void()>& aguardando) {
  ResultadoEncerramento resultado;
  processos.reap();
  const int eu = ::getpid();
  std::vector<int> filhos;
  for (const auto& p : platform::listProcesses()) {
    if (p.parentPid != eu || !processos.mayEnd(p)) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0u));
    if (fd < 0) continue;
    if (::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0u) == 0) {
      filhos.push_back(p.pid);
      ++resultado.sinalizados;
    }
    ::close(fd);
  }

  const auto inicio = clock.steadyNow();
  for (;;) {
    processos.reap();
    std::erase_if(filhos, [](int pid) { return !platform::processAlive(pid); });
    if (filhos.empty() || clock.steadyNow() - inicio >= limite) break;
    if (aguardando) aguardando();
    sleeper.sleepFor(std::chrono::milliseconds(50));
  }
  for (int pid : filhos)
    if (processos.end(pid)) ++resultado.mortos;
  processos.reap();
  return resultado;
}

void TServidorZYNServico::encerraFilhos() {
  const auto r = encerraFilhosDiretos(*processos_, clock_, sleeper_, kEsperaFilhos,
                                      [this] { estenderPrazo(std::chrono::seconds(5)); });
  diario_->registra(fmt::format("ServiceStop: processos filhos encerrados ({} com SIGTERM, {} mortos)",
                                r.sinalizados, r.mortos),
                    false);
}

void TServidorZYNServico::paraServicosBridge() {
  platform::SystemdServiceManager gerenciador(*processos_, platform::SystemdOptions{});
  platform::TServiceHelperZYN servicos(gerenciador, clock_, sleeper_);
  if (!servicos.ServiceExists("", "BridgeZYNHTTPContainer") ||
      !servicos.ServiceExists("", "BridgeZYNGuardian"))
    return;
  for (const char* nome : {"BridgeZYNGuardian", "BridgeZYNHTTPContainer"}) {
    const auto inicio = clock_.steadyNow();
    while (servicos.ServiceGetStatus("", nome) != platform::ServiceState::Stopped &&
           clock_.steadyNow() - inicio < kEsperaBridge) {
      gerenciador.stop(nome);
      estenderPrazo(std::chrono::seconds(5));
      sleeper_.sleepFor(std::chrono::milliseconds(1000));
    }
  }
}

namespace {
// How long the stop may go on once the database connections were cut.
constexpr std::chrono::seconds kParadaAposCorte{15};
}  // namespace

void TServidorZYNServico::cortaConexoesBanco() {
  if (conexoesCortadas_.exchange(true)) return;
  const size_t cortadas = fb::cutAllAttachments();
  diario_->registra(fmt::format("ServiceStop: prazo da parada esgotado; {} conexões com o banco cortadas, "
                                "sem esperar o banco",
                                cortadas),
                    false);
}

void TServidorZYNServico::ServiceStop() {
  std::lock_guard lock(inicioParada_);
  if (parado_ || !globais_) return;
  parado_ = true;
  emExecucao_.store(false);
  notificar("STOPPING=1");
  estenderPrazo(std::chrono::seconds(30));

  // The database gets the running calls' bound and no more, whatever the
  // stop waits on (a call, a job, a detach): past it every attachment is
  // cut, so nothing waits on an engine that does not answer. The server's
  // own stop cuts at its bound when calls still wait; this covers the rest.
  std::jthread vigia;
  if (container_) {
    const rpc::ServerOptions& opcoes = container_->server().options();
    const auto prazo = opcoes.stopGrace + opcoes.stopAfterCancel + std::chrono::seconds(1);
    vigia = std::jthread([this, prazo](std::stop_token fim) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock espera(m);
      if (cv.wait_for(espera, fim, prazo, [] { return false; }) || fim.stop_requested()) return;
      cortaConexoesBanco();
      // What still holds the stop after the cut waits on something that
      // will not end by itself (an attach under way to a server that does
      // not answer cannot be cut): the process ends without it, as the stop
      // would have, so the stop keeps its bound.
      if (cv.wait_for(espera, fim, kParadaAposCorte, [] { return false; }) || fim.stop_requested()) return;
      diario_->registra(fmt::format("ServiceStop: a parada não terminou {} s depois do corte das conexões; "
                                    "o processo termina sem esperar o que falta",
                                    kParadaAposCorte.count()),
                        false);
      encerrar(kSaidaNormal);
    });
  }

  hook_->stopCustomExceptTracking();

  // No new sessions or calls from here on; the status file stops with them.
  // The most the clients' messages held at once tells an office whether
  // MEMORIA_ENTRADA_LIMITE_MB made calls wait.
  const size_t picoEntrada = container_ ? container_->server().inputBytesPeak() : 0;
  if (container_) container_->server().stop();
  timerStatus_ = std::jthread();
  vizinhos_->servidorParado();
  diario_->registra("ServiceStop: servidor de métodos parado", false);
  diario_->registra(
      fmt::format("ServiceStop: memória de entrada dos clientes: pico de {} bytes", picoEntrada), false);

  vizinhos_->terminaProcessosTimers();
  encerraFilhos();
  paraServicosBridge();

  threads_->pararThreads();
  threads_->aguardarThreads([this] { estenderPrazo(std::chrono::seconds(5)); });
  threads_->freeThreads();
  diario_->registra("ServiceStop: threads liberadas", false);

  // The script workers end while the message log still records: a
  // statement list the stop rolls back says so there.
  globais_->scripts().paraWorkers();
  // From here on the message log records nothing.
  messageLogAberto_ = false;
  vizinhos_->pararServiceSignZYN();
  globais_->pararServico();
  diario_->registra("ServiceStop: fim", false);
}

void TServidorZYNServico::FinalizarApplication() {
  try {
    vizinhos_->terminaThreadsPortalEBridge();
  } catch (...) {
    // the process ends whatever those threads do
  }
  encerrar(kSaidaFatal);
}

}  // namespace zyn::server_host
