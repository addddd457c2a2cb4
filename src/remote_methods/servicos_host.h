#pragma once
// What the information, plan-process and worker-start methods of TZYNMetodos
// reach outside the method unit (the engine's configuration, network time,
// the restart notice, the machine's processes, the storage facts, the
// starters of console workers and push processes), and the one piece of
// state they keep: the in-memory use counters. Owned by the unit's globals;
// the start-up connects it once, whole and checked (server_host/
// composition_root.cpp); tests connect fakes. The "none" answers below are
// what a unit no start-up connected gives (tests that build only part of
// the server).
//
// Its locks guard only its own fields and are taken alone, except the
// counters' lock, which setContaProcesso takes inside the command lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "platform/disk_facts.h"
#include "platform/process.h"
#include "remote_methods/pedidos_tarefas_financeiro.h"

namespace zyn::platform {
class ServiceManager;
}

namespace zyn::remote_methods {

// Starts console workers (the workers' launcher fills it).
class ConsoleWorkerStarter {
 public:
  virtual ~ConsoleWorkerStarter() = default;
  // Starts a worker for the process code, without command word, with its
  // mailbox row (the parameters) written before it starts, and waits for
  // it; the worker's pid, 0 when none could be started (no row is left).
  // A start the engine kept failing for the launcher's whole bound raises
  // the engine's last error (no row is left either).
  virtual int32_t IniciarComParametros(int32_t prProcesso, const JsonValue& prParametros,
                                       std::string_view descricao) = 0;
};

// Starts one push process whose mailbox row is written (the push-process
// thread fills it).
class PushStarter {
 public:
  virtual ~PushStarter() = default;
  virtual void IniciarProcessoPush(int32_t prCodigoProcesso, const std::string& prParametros) = 0;
};

// The vendor services' integration-service thread (TThreadVendrix) as the
// tax-books methods reach it: the companies with new invoice notices, and
// the next poll made due at once. Each takes the thread's own lock.
class TThreadVendrixConsulta {
 public:
  virtual ~TThreadVendrixConsulta() = default;
  virtual std::string GetListaEmpresasProperty() = 0;
  virtual void ExecutarAgora() = 0;
};

// The vendor portal's daily-exchange thread (TThreadVeltra) as the import
// methods reach it: a manual send asked for, the pass made due at once and
// its outcome read back. The portal thread fills it; each member takes the
// thread's own lock.
class TThreadVeltraEnvio {
 public:
  virtual ~TThreadVeltraEnvio() = default;
  virtual void HabilitadoEnvioRecursosZYNManual(bool valor) = 0;
  // Set by the thread when a pass ends, with or without error.
  virtual bool GotIt() = 0;
  virtual void setGotIt(bool valor) = 0;
  virtual void setRodaAgora(bool valor) = 0;
  // The last pass's error; empty on success.
  virtual std::string getMsgErro() = 0;
  virtual bool getRodando() = 0;
};

class ServicosHost {
 public:
  struct Ligacoes {
    // The clock of the time and counter services; none: the unit's.
    const Clock* clock = nullptr;
    // The current UTC time from network time; none or an empty answer: the
    // local clock.
    std::function<std::optional<std::chrono::sys_time<std::chrono::milliseconds>>()> horaUTC;
    // File sizes, free space and mounts; none: the system's.
    const platform::FatosDisco* disco = nullptr;
    // The installed engine: a firebird.conf key (empty when absent), its
    // display name ("Não encontrado" when none), the temporary folder and
    // the check of its free space against the database. None: absent.
    std::function<std::string(std::string_view)> configFirebirdConf;
    std::function<std::string()> versaoFirebird;
    std::function<std::string()> dirTemporarioFB;
    std::function<bool(std::string_view banco, int64_t& livre, int64_t& necessario)> espacoTemporarioFB;
    // Whether a server restart is announced; none: never.
    std::function<bool()> notificadoReinicio;
    // The machine's processes; none: the system's list.
    std::function<std::vector<platform::ProcessInfo>()> processos;
    // None: no worker can be started / no push process starts (logged).
    ConsoleWorkerStarter* workers = nullptr;
    PushStarter* push = nullptr;
    // The process's text log; none: not written.
    std::function<void(std::string_view)> logProcesso;
    // wpTThreadVendrix, the running integration-service thread; none, or
    // an empty answer, while it does not run. The shared owner keeps a
    // thread that stops meanwhile alive for the caller.
    std::function<std::shared_ptr<TThreadVendrixConsulta>()> threadVendrix;
    // The portal's exchange thread; none, or an empty answer, while it does
    // not run.
    std::function<std::shared_ptr<TThreadVeltraEnvio>()> threadVeltra;
    // The finance jobs' requests; none: the finance methods' triggers do
    // nothing.
    PedidosTarefasFinanceiro* pedidosFinanceiro = nullptr;
    // The machine's services, which the push service's questions ask; none:
    // no service exists.
    platform::ServiceManager* servicos = nullptr;

    // The start-up connects every field: raises ELigacaoAusente
    // (ligacao_ausente.h) naming the first one left empty.
    void exigeCompletas() const;
  };

  ServicosHost() = default;
  ServicosHost(const ServicosHost&) = delete;
  ServicosHost& operator=(const ServicosHost&) = delete;

  // Replaces the connections; the objects named must outlive this one.
  void ligar(Ligacoes ligacoes);
  Ligacoes ligacoes() const;
  // The storage facts: the connected ones, else the system's.
  const platform::FatosDisco& disco() const;
  // The connected clock, else `padrao` (the unit's).
  const Clock& clock(const Clock& padrao) const;

  // wpProcessCount: the day's total of a process and company; a missing
  // entry is seeded by `semente` (the stored count). Entries of other days
  // are dropped as a new day's come in. Answers the new total.
  int32_t contaProcesso(int32_t prID, int32_t prCODEMP, LocalDateTime dia,
                        const std::function<int32_t()>& semente);

 private:
  mutable std::mutex lock_;
  Ligacoes ligacoes_;
  platform::FatosDiscoLinux discoSistema_;

  std::mutex contagemLock_;
  // (process, company) of one day.
  LocalDateTime diaContagem_{};
  std::map<std::tuple<int32_t, int32_t>, int32_t> wpProcessCount_;
};

}  // namespace zyn::remote_methods
