#pragma once
// What the background jobs reach of the server (settings, logs, database,
// processes, threads, named locks, the clock) and the state the process
// keeps for them: the probes' once-a-day and once-per-run memories and the
// console-worker launcher's limit cache, locks and shared mailbox
// connection. One object per server, made by the start-up and destroyed by
// its stop; tests make their own with fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/config/settings.h"
#include "common/core/critical_section.h"
#include "common/files/file_system.h"
#include "common/text/datetime.h"
#include "jobs/pedidos_financeiro.h"
#include "jobs/processos_servidor.h"

namespace zyn {
class ExceptionHook;
class ServerConfig;
class TGravaLogArquivoTXT;
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;
namespace platform {
class EventLog;
class NamedLocks;
class ProcessRegistry;
class ThreadRegistry;
}  // namespace platform
}  // namespace zyn

namespace zyn::jobs {

// The probes' memories (TPrecisaExecutar's class state); they start cleared
// with the server.
struct MemoriaSondas {
  bool FExecutouApagaExternalFiles = false;
  bool FExecutouEnvioArquivoZYN = false;
  std::optional<LocalDateTime> FDiaExecutouBloqueioAutomatico;
  std::optional<LocalDateTime> FDiaExecutouDepreciacaoAutomatica;
  std::optional<LocalDateTime> FDiaExecutouExclusaoLixeiraContabil;
  std::optional<LocalDateTime> FDiaExecutouFinanceiroRemAPI;
};

// The console-worker launcher's class state (TServicoNivra_Helper).
class EstadoLancador {
 public:
  // Serialises worker starts and guards the limit cache; re-entrant, so
  // the limit read inside a start does not block.
  std::recursive_mutex& FCSServicos() { return FCSServicos_; }
  std::mutex& FCSLog() { return FCSLog_; }
  std::recursive_mutex& FCSControleInicio_Insercao_Svc_Nivra() { return FCSControleInicio_; }

  std::optional<std::chrono::steady_clock::time_point> FUltimaConsultaQuantidadeMaxima;
  int FQuantidadeMaxima = 0;

  // The shared mailbox query, on a connection of its own opened at its
  // first use; only under FCSControleInicio_Insercao_Svc_Nivra.
  TSQLQueryZYN& FQueryInicio_Insercao_Svc_Nivra(TUtilitarioServidorZYN_ServidorInterface_Update& fabrica);

  EstadoLancador();
  ~EstadoLancador();

 private:
  std::recursive_mutex FCSServicos_;
  std::mutex FCSLog_;
  std::recursive_mutex FCSControleInicio_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  std::unique_ptr<TSQLQueryZYN> query_;
};

class TThreadProcessosTimers;

class AmbienteTarefas {
 public:
  struct Dependencias {
    std::filesystem::path baseDir;
    ServerConfig& config;
    TGravaLogArquivoTXT& textLog;
    TUtilitarioServidorZYN_ServidorInterface_Update& fabricaConexoes;
    platform::ProcessRegistry& processos;
    platform::ThreadRegistry& threads;
    platform::NamedLocks& travas;
    platform::EventLog& eventLog;
    const Clock& clock;
    Sleeper& sleeper;
    // The service's message log (MeuLogMessage): the text, the event type
    // (1 error, 4 information) and whether it is recorded.
    std::function<void(std::string_view, int, bool)> logServico;
    // The exception handler whose customer code incident reports carry;
    // none: no handler.
    ExceptionHook* hook = nullptr;
    // While the server loads its temporary tables (FLoadingTempTables);
    // none: never.
    std::function<bool()> carregandoTabelasTemporarias = {};
    // Outside office hours; none: the clock's hour (before 6 or from 20).
    std::function<bool()> foraDoExpediente = {};
    // The machine's processors; none: the machine's count.
    std::function<int()> processadores = {};
    // The text logs also go to standard output (console programs only).
    bool programaConsole = false;
  };

  explicit AmbienteTarefas(Dependencias d);
  ~AmbienteTarefas();
  AmbienteTarefas(const AmbienteTarefas&) = delete;
  AmbienteTarefas& operator=(const AmbienteTarefas&) = delete;

  const std::filesystem::path& baseDir() const { return d_.baseDir; }
  std::filesystem::path arquivo(std::string_view nome) const { return d_.baseDir / std::string(nome); }
  bool existe(std::string_view nome) const;
  // debug.zyn lies in the base folder.
  bool debug() const { return existe("debug.zyn"); }

  ServerConfig& config() { return d_.config; }
  TGravaLogArquivoTXT& textLog() { return d_.textLog; }
  TUtilitarioServidorZYN_ServidorInterface_Update& fabricaConexoes() { return d_.fabricaConexoes; }
  platform::ProcessRegistry& processos() { return d_.processos; }
  platform::ThreadRegistry& threads() { return d_.threads; }
  platform::NamedLocks& travas() { return d_.travas; }
  platform::EventLog& eventLog() { return d_.eventLog; }
  const Clock& clock() const { return d_.clock; }
  Sleeper& sleeper() { return d_.sleeper; }
  ExceptionHook* hook() { return d_.hook; }
  TUtilitario_Threads_Servidor& utilitarioThreads() { return utilitario_; }

  void logServico(std::string_view texto, bool erro, bool gravar = true);
  bool carregandoTabelasTemporarias() const;
  bool foraDoExpediente() const;
  int processadores() const;

  // The console worker's executable name ([SERVER] EXECUTAVEL_WORKER).
  std::string executavelWorker();
  // The folder of the console worker: with debug.zyn [QUELT]
  // CAMINHODEBUGQUELT when set; otherwise the modules sibling of the base
  // folder, or the base folder itself when no component is "servidor".
  std::filesystem::path pastaWorker();
  // The job program in the base folder, its name matched ignoring case;
  // none when absent.
  std::optional<std::filesystem::path> programaTarefas();
  // The partners' force switch file.
  std::filesystem::path arquivoForcaParceiros();
  // A file of a [PATHS] setting, under the base folder unless absolute.
  std::filesystem::path arquivoConfigurado(const TextSetting& setting);
  // [PATHS] RAPIDA_ZYN, as the installation's paths read it.
  std::filesystem::path arquivoRapida();

  MemoriaSondas& sondas() { return sondas_; }
  // The finance methods' requests and the finance operations.
  PedidosFinanceiro& financeiro() { return financeiro_; }
  EstadoLancador& lancador() { return lancador_; }
  // The timer-process runner, made, registered and started on the first
  // call; none before it.
  TThreadProcessosTimers& processosTimers();
  TThreadProcessosTimers* processosTimersSeIniciado();

  // The jobs' stop: what waits on the jobs' behalf (the workers' start and
  // hand-off of the remote method) ends; the owner asks it at the stop.
  std::stop_token tokenParada() const { return parada_.get_token(); }
  void pedeParada() { parada_.request_stop(); }

 private:
  Dependencias d_;
  TUtilitario_Threads_Servidor utilitario_;
  MemoriaSondas sondas_;
  EstadoLancador lancador_;
  PedidosFinanceiro financeiro_;
  std::stop_source parada_;
  std::mutex travaTimers_;
  std::shared_ptr<TThreadProcessosTimers> timers_;
};

// The file of `pasta` named `nome` ignoring case (common/files/file_system.h).
using zyn::arquivoIgnorandoCaixa;

// A job thread's own connection, created on first use and opened again
// whenever found closed (its errors reach the caller), and one query on it,
// which goes before the connection.
class ConexaoDaThread {
 public:
  explicit ConexaoDaThread(AmbienteTarefas& ambiente);
  ~ConexaoDaThread();
  ConexaoDaThread(const ConexaoDaThread&) = delete;
  ConexaoDaThread& operator=(const ConexaoDaThread&) = delete;

  TSQLConnectionZYN& conexao();
  // The query, made on `conexao` at first use.
  TSQLQueryZYN& query(TSQLConnectionZYN& conexao);

 private:
  AmbienteTarefas& ambiente_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  std::unique_ptr<TSQLQueryZYN> query_;
};

}  // namespace zyn::jobs
