#pragma once
// The job supervisor: every few seconds it visits each of the 35 jobs in
// its order, leaves a running one alone unless it uses too much memory or
// too many descriptors (then it kills it), and starts one that is not
// running when its switch asks for it or its probe finds work. A job
// process marks that it runs by holding the named lock "Global\" + job;
// the server records the pids in memory and in threads.ini, which it shares
// with the job program under the named lock "Global\SrvZYNInterfThreads".
//
// The job program's contract (it lies outside this server): it takes one
// argument, the job name; it holds its job's lock while the job runs; and
// it reads and writes threads.ini only while holding the file's lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "jobs/ambiente_tarefas.h"
#include "jobs/precisa_executar.h"
#include "platform/thread_registry.h"

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
}  // namespace zyn

namespace zyn::jobs {

class AmbienteTarefas;

struct MetricasProcesso {
  int64_t memoria = 0;      // resident bytes (VmRSS)
  int64_t descritores = 0;  // open descriptors
};

// How the supervisor measures a job process; tests give it their own.
class LeitorMetricasProcesso {
 public:
  virtual ~LeitorMetricasProcesso() = default;
  // None when the process cannot be read (it ended, another user's).
  virtual std::optional<MetricasProcesso> ler(int pid) = 0;
};

// VmRSS of /proc/<pid>/status and the entries of /proc/<pid>/fd.
class LeitorMetricasProc final : public LeitorMetricasProcesso {
 public:
  std::optional<MetricasProcesso> ler(int pid) override;
};

class TThreadMonitoraProcessosFilhos : public platform::WorkerThread {
 public:
  static constexpr int64_t kLimiteMemoria = 1073741824;
  static constexpr int64_t kLimiteHandles = 3000;
  static constexpr std::string_view kArquivoThreads = "threads.ini";
  static constexpr std::string_view kTravaArquivoThreads = "Global\\SrvZYNInterfThreads";
  static constexpr std::string_view kArquivoIgnora = "ignorathreads.zyn";
  // threads.ini: a load or save that fails is tried again 1 ms later, at
  // most this many times; then the pass moves on.
  static constexpr int kTentativasArquivo = 100;
  // The pause between passes in seconds is [SERVER] INTERVALO_MONITOR_PROCESSOS.

  // `leitor` null: /proc.
  explicit TThreadMonitoraProcessosFilhos(AmbienteTarefas& ambiente,
                                          LeitorMetricasProcesso* leitor = nullptr);
  ~TThreadMonitoraProcessosFilhos() override;
  std::string className() const override { return "TThreadMonitoraProcessosFilhos"; }

  int getPIDThread(std::string_view prThread) const;
  void setPIDThread(std::string_view prThread, int prPID);
  // The job's switch ([SERV_THREADS], default -1) and whether it is not 0.
  int getStatusRodarThread(std::string_view prThread);
  bool getPodeRodarTreadProcessoFilho(std::string_view prThread);
  // The job's lock is held: the recorded pid is replaced by threads.ini's.
  bool threadJaSubiu(std::string_view prThread);
  void startThread(std::string_view prThread);
  // A probe that fails because the engine cannot be reached (a lost
  // connection, database/sql_connection.h) starts nothing: it is no sign
  // of work. The outage goes to the message log once, and once more when a
  // probe answers again; the rest of that pass asks no probe.
  void internalCheckThread(std::string_view prThread, TPrecisaExecutar::Sonda prSonda);
  // One pass over the 35 jobs.
  void passagem();

  // Asks the supervisor to end and returns once no job start is under way:
  // from then on no job starts (the stop ends the children next).
  void pararInicios();

  // threads.ini's line of the job; 0 when absent or not a number.
  int lePIDArquivo(std::string_view prThread);
  void gravaPIDArquivo(std::string_view prThread, int prPID);

 protected:
  void execute(std::stop_token stop) override;

 private:
  bool ativo(int pid);
  void encerra(std::string_view prThread, int pid, std::string_view motivo);
  bool dorme(std::chrono::milliseconds tempo, const std::stop_token& stop);
  void motorInacessivel(const std::exception& e);
  void motorResponde();

  AmbienteTarefas& ambiente_;
  TPrecisaExecutar sondas_;
  LeitorMetricasProc leitorProc_;
  LeitorMetricasProcesso& leitor_;
  std::optional<std::chrono::steady_clock::time_point> FUltimoTempo_;
  ConexaoDaThread banco_;
  std::map<std::string, int, std::less<>> FPIDThreads_;
  mutable std::mutex pids_;
  std::mutex inicio_;  // held across each job start; pararInicios takes it
  std::atomic<bool> parando_{false};
  // The supervisor's thread only.
  bool foraDoAr_ = false;  // an outage was logged and has not cleared
  bool motorInacessivelNaPassagem_ = false;
};

}  // namespace zyn::jobs
