#pragma once
// The console-worker launcher: starts a worker process under the limit of
// parallel workers and exchanges the job's parameters and reply with it
// through its mailbox row of TTHREAD, keyed by the identifier the worker
// gets on its command line ("/ID" QUELT_<server pid>_<thread id>); the
// description row of TZORIRIZEVUDEREZAZER says what the worker does while
// the server waits for it.
//
// Every wait (the 3 s before a start, the permission loop, the retries of a
// start that raised, the wait for the worker) honours the caller's stop
// token: no worker starts after it, and the hand-off says how it ended.
//
// A hand-off writes the worker's mailbox row before the worker starts (once
// the start is permitted), and removes it when the process could not be
// created: a worker never runs without its parameters, and no row waits for
// a worker that never came.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/text/json_helper.h"
#include "jobs/processos_servidor.h"
#include "remote_methods/servicos_host.h"

namespace zyn::jobs {

class AmbienteTarefas;

class TServicoNivra_Helper {
 public:
  static constexpr std::string_view kTravaNotificarReinicio = "Global\\NotificarReinicio";
  static constexpr std::string_view kArquivoServerDesempenho = "ServerDesempenho.ini";
  static constexpr std::string_view kArquivoLog = "ZoririzEvudeRezazerLog.txt";
  static constexpr size_t kTamanhoResposta = 16384;
  static constexpr std::chrono::minutes kValidadeLimite{5};
  static constexpr std::chrono::milliseconds kEsperaAntesDeIniciar{3000};
  static constexpr std::chrono::milliseconds kEsperaPermissao{1000};
  static constexpr std::chrono::milliseconds kEsperaNovaTentativa{1000};
  // How long a start that raises (the engine away: the code 34 permission
  // query, the mailbox row) is tried again, as long as a job's pass, on the
  // jobs' clock from the first try: no try starts past it, and the start
  // gives up, once in the message log with the error (see QuandoDesiste).
  static constexpr std::chrono::milliseconds kLimiteNovasTentativas{60000};

  // What a start that gave up does. A job's pass answers 0 and its next
  // pass tries again; a client's request has no next pass, so its start
  // raises the engine's last error rather than answer as if nothing were
  // wrong.
  enum class QuandoDesiste { proximaPassagem, lancaErro };
  static constexpr std::chrono::milliseconds kIntervaloEsperaWorker{100};

  explicit TServicoNivra_Helper(AmbienteTarefas& ambiente);

  // A restart is announced (the named lock "Global\NotificarReinicio").
  bool NotificadoReinicio();
  // The limit of running workers, read again at most every 5 minutes.
  int getQuantidadeMaxima();
  bool checaDeveIniciarZoririzEvudeRezazer(TTipoProcessoServicoNivra prProcesso);
  // Waits for permission, then starts one worker; its pid, 0 when its
  // creation failed or the stop came first. With `prParametros` the calling
  // thread's mailbox row is written first and removed again when no process
  // was created.
  int32_t IniciarZoririzEvudeRezazer(int32_t prPorta, TTipoProcessoServicoNivra prProcesso,
                                     std::string_view prCmd, std::stop_token stop = {},
                                     const JsonValue* prParametros = nullptr);
  // The callers' entry point: starts are serialised among all threads
  // (FCSServicos, held for one try at a time: a start that raises is tried
  // again 1 s later without it while the next try would begin within
  // `prLimite` of the first, then gives up as `desiste` says).
  int32_t IniciarServicoNivraRetornandoPID(TTipoProcessoServicoNivra prProcesso, std::string_view prCmd,
                                           std::stop_token stop = {}, const JsonValue* prParametros = nullptr,
                                           std::chrono::milliseconds prLimite = kLimiteNovasTentativas,
                                           QuandoDesiste desiste = QuandoDesiste::proximaPassagem);

  void insertSvcNivraLista(TTipoProcessoServicoNivra prProcesso, std::string_view prID,
                           std::string_view prJSON, std::string_view prDescricao);
  std::string retornoSvcNivraLista(std::string_view prID);
  void deleteSvcNivraLista(std::string_view prID);
  void insertDescricao(int32_t prPID, std::string_view prDescricao);
  void deleteDescricao(int32_t prPID);
  // ZoririzEvudeRezazerLog.txt, while ativalog.ini was there at creation.
  void Log(std::string_view prTexto);

  // The calling thread's mailbox: "QUELT_" + process id + "_" + thread id.
  static std::string idMailbox();

  // Workers are counted and waited for by the name of the program their
  // process runs, so [SERVER] EXECUTAVEL_WORKER must be a native program of
  // that name: a script or a program started through a loader runs as its
  // interpreter and would count as ended at once. The start's check: one
  // error line in the message log when the file in the worker folder is
  // there but is not a native (ELF) program; nothing when it is, or is
  // missing (the worker's start then says so).
  void verificaExecutavelNativo();

  // Writes the mailbox and description rows for the worker under `prPID`,
  // waits while it runs, then removes them, reading its reply into
  // `prResposta` when given. False when the stop ended the wait: the rows
  // stay for the next start's clean-up. For a worker started without its
  // row; the launcher's own hand-offs write it first (IniciarComParametros).
  bool entregaEAguarda(TTipoProcessoServicoNivra prProcesso, const JsonValue& prParametros, int32_t prPID,
                       std::string_view prDescricao, std::stop_token stop, std::string* prResposta);
  // The same for a worker whose mailbox row was written before it started.
  bool aguardaWorker(int32_t prPID, std::string_view prDescricao, std::stop_token stop,
                     std::string* prResposta);

  // The whole hand-off: the worker started with its mailbox row written
  // first, `aoIniciar` told its pid, then its wait. The pid (0: none could
  // be started) and whether the worker ran to its end (false also when the
  // stop ended the wait).
  struct Entrega {
    int32_t pid = 0;
    bool terminou = false;
  };
  Entrega IniciarComParametros(TTipoProcessoServicoNivra prProcesso, std::string_view prCmd,
                               const JsonValue& prParametros, std::string_view prDescricao,
                               std::stop_token stop, std::string* prResposta = nullptr,
                               const std::function<void(int32_t)>& aoIniciar = {},
                               QuandoDesiste desiste = QuandoDesiste::proximaPassagem,
                               std::chrono::milliseconds prLimite = kLimiteNovasTentativas);

 private:
  // The statement on the shared query under its lock; an open when `ler`.
  void executa(const std::string& sql, std::string_view blob = {}, bool comBlob = false);
  bool workerEmExecucao(int32_t pid, const std::string& executavel);
  // Sleeps unless stopped first; false when stopped.
  bool dorme(std::chrono::milliseconds tempo, const std::stop_token& stop);

  AmbienteTarefas& ambiente_;
  bool FLogAtivo_;
};

// The method unit's worker starter over the launcher: the remote methods'
// start and hand-off, ended by the jobs' stop. A start the engine keeps
// failing raises its error to the calling client.
class IniciadorWorkers final : public remote_methods::ConsoleWorkerStarter {
 public:
  // `limite`: how long a start that raises is tried again (tests shorten it).
  IniciadorWorkers(AmbienteTarefas& ambiente, std::stop_token stop,
                   std::chrono::milliseconds limite = TServicoNivra_Helper::kLimiteNovasTentativas)
      : ambiente_(ambiente), stop_(std::move(stop)), limite_(limite) {}
  int32_t IniciarComParametros(int32_t prProcesso, const JsonValue& prParametros,
                               std::string_view descricao) override;

 private:
  AmbienteTarefas& ambiente_;
  std::stop_token stop_;
  std::chrono::milliseconds limite_;
};

}  // namespace zyn::jobs
