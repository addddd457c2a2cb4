#pragma once
// Remote SQL scripts: the runner behind TZYNMetodos.Executa_Script (one
// statement per line, or EXECUTE BLOCK batches of at most 256 lines and 256
// of the engine's contexts, built while a block worker runs the previous
// batch), script files the clients leave in the modules folder, the
// session's asynchronous script worker, the pooled statement workers and the
// session script transaction's watch.
//
// Script files: a reference names a file below the installation folder (the
// base folder without its "servidor" component). The server reads or deletes
// it only when it is reached from the modules folder without a link (no
// folder of the path below the modules folder, nor the file, is one; ".."
// never climbs out), and the file so opened is regular, of one name, outside
// the base folder, not executable, neither the configured database, the
// secrets file nor ServidorZYN.ini, and not one of the modules' own files by
// its extension (.exe .dll .bpl .so .con .ver .ini .unx, any letter case);
// any other path counts as missing, so the reference runs as an inline line.
// The checks judge the open descriptor, the lines come from it, and the
// name is removed only while it still leads to that file, so a folder
// swapped for a link in between changes neither.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/unique_fd.h"
#include "common/files/pasta_sem_links.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "platform/thread_registry.h"

namespace zyn::remote_methods {

class TServidorMetodosGlobais;
class TZYNMetodos;

// The mode-0 marker of EXECUTE BLOCK batches.
inline constexpr std::string_view kUsarExecuteBlock = "--USAREXECUTEBLOCK;";
// Lines of one batch, the engine's contexts one request may hold (an
// INSERT ... VALUES takes one, an UPDATE two, each table a line reads one
// more: see contextosDaLinha), and the text size past which a batch is sent.
inline constexpr int kLinhasPorBloco = 256;
inline constexpr int kContextosPorBloco = 256;
inline constexpr size_t kTamanhoBloco = 61'440;
// Scripts longer than this may drop the repeated column list of their inserts.
inline constexpr size_t kTamanhoRemocaoCampos = 60'000;

// `prSQL` with every occurrence of the marker replaced by a carriage return;
// unchanged for an empty marker.
std::string fTrocaMarcador(std::string_view prSQL, std::string_view prMarcador);

// The line-break marker of a script and the number of its lines to run: a
// last line of exactly one character other than ";" is the marker and is
// not run.
struct MarcadorScript {
  std::string marcador;
  size_t linhas = 0;
};
MarcadorScript marcadorDoScript(const std::vector<std::string>& linhas);

// Where script files are looked for, and which files may be read or deleted.
class ArquivosScript {
 public:
  explicit ArquivosScript(const TServidorMetodosGlobais& globais);

  // The path a reference names (the first five characters are never looked
  // at; "\" reads as "/"): the installation folder plus the rest of the
  // reference when that is an allowed file, else the same path with the
  // first folder of the reference replaced by "modulos".
  std::string fScriptTrataArq(std::string_view referencia) const;
  // The file's path below the modules folder as its messages name it, when
  // it is a file the server may read and delete.
  std::optional<std::filesystem::path> permitido(const std::filesystem::path& caminho) const;
  // Lines of an allowed file (byte-order mark, else Windows-1252), which is
  // then deleted; none when the path is not allowed.
  std::optional<std::vector<std::string>> carregaEApaga(std::string_view caminho) const;
  // Deletes the file when it is allowed.
  void apaga(std::string_view caminho) const;

  const std::filesystem::path& instalacao() const { return instalacao_; }

 private:
  // A file or folder itself, whatever name leads to it.
  using Identidade = PastaSemLinks::Identidade;
  // An allowed file, open: the folder that holds it and the file itself.
  struct Aberto {
    PastaSemLinks pasta;
    UniqueFd arquivo;
    std::string nome;  // in `pasta`
    Identidade identidade;
    std::filesystem::path caminho;  // as messages name it
  };

  // Links followed; none when nothing is there.
  static std::optional<Identidade> identidadeDe(const std::filesystem::path& caminho);
  // Walks from the modules folder to the file without following a link
  // and checks what it opened; none when the path is not allowed.
  std::optional<Aberto> abre(const std::filesystem::path& caminho) const;
  // Removes the file's name when it still leads to the file that was checked.
  static void remove(const Aberto& aberto);

  std::filesystem::path instalacao_;
  std::filesystem::path pastaModulos_;  // as the layout names it
  std::filesystem::path modulos_;       // links resolved
  std::optional<Identidade> base_;
  std::vector<Identidade> protegidos_;
  size_t limiteArquivo_ = 0;
  std::function<void(const std::filesystem::path&)> aposVerificar_;
};

// Mode 0: one statement per line, or (block flag) EXECUTE BLOCK batches.
// `prLinha` counts the lines of the batch being built.
void ProcessaScriptSL(int& prLinha, bool& prBloco, const std::vector<std::string>& linhas,
                      TSQLQueryZYN& query);

// What mode 5 answers for a script the worker never ran because it ended
// first (the service's stop).
inline constexpr std::string_view kScriptNaoExecutado =
    "Script não executado: o executor da sessão terminou antes dele.";

// TThreadExecutaScriptAsinc: the session's queue of scripts, run one after
// the other in block mode on a connection of the worker's own (opened on
// first use and whenever found closed). One of the script workers of
// TScriptsGlobais, so the restart notice leaves it alone and the service's
// stop ends and joins it; when its session ends it runs what is queued,
// then ends and closes its attachment. Scripts still queued when it ends
// count as failed with kScriptNaoExecutado.
class TThreadExecutaScriptAsinc final : public platform::WorkerThread {
 public:
  // `resultado`: the failure text it starts with (that of the session's
  // worker it replaces).
  TThreadExecutaScriptAsinc(TServidorMetodosGlobais& globais, std::string resultado = {});
  ~TThreadExecutaScriptAsinc() override;
  std::string className() const override { return "TThreadExecutaScriptAsinc"; }

  // Mode 2: queues the script text; answers the failure text kept so far,
  // or none when the worker has ended and takes no more scripts.
  std::optional<std::string> enfileira(std::string script);
  // The failure text kept so far.
  std::string resultado();
  // Mode 4.
  void limpaResultado();
  // Mode 5: waits while scripts are queued (and the worker runs), answers
  // the failure text, then stops the worker and waits for its end.
  std::string aguardaEPara();
  // The session ended: run what is queued, then end.
  void encerraAoEsvaziar();

  // The worker's connection, for the scripts it runs.
  TSQLConnectionZYN& conexao() { return FConn; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  // Runs the queue until the stop, or until it is empty once the session ended.
  void executaFila(std::stop_token stop);
  // The worker's end: its attachment closed, then the end told to a waiting
  // aguardaEPara.
  void encerra() noexcept;

  TServidorMetodosGlobais& globais_;
  TSQLConnectionZYN FConn;
  std::mutex FMutex;  // FListaArqs, FExecuteScriptAsincResult, the flags
  std::condition_variable_any mudou_;
  std::deque<std::string> FListaArqs;
  std::string FExecuteScriptAsincResult;
  bool encerrarAoEsvaziar_ = false;
  bool fechada_ = false;  // the queue takes no more scripts
  bool terminou_ = false;
};

// TThreadExecSQL: one statement list of Executa_Script_Asyncrono, on the
// connection of the slot it holds; an error of a single statement leaves
// the others to run and what succeeded is committed. A lost attachment or a
// database shutdown stops the list there. A list that did not run whole
// writes one line to the message log (its size, how many failed, the first
// error). The service's stop before the commit rolls the whole list back
// (its running statement is cancelled) and logs it. The slot is free again
// when it ends. A script worker of TScriptsGlobais: the restart notice lets
// it finish its list. Its run is in lista_comandos.cpp.
class TThreadExecSQL final : public platform::WorkerThread {
 public:
  TThreadExecSQL(TServidorMetodosGlobais& globais, int slot, std::vector<std::string> statements);
  ~TThreadExecSQL() override;
  std::string className() const override { return "TThreadExecSQL"; }

 protected:
  void execute(std::stop_token stop) override;

 private:
  // Gives the slot back, once.
  void devolveSlot() noexcept;

  TServidorMetodosGlobais& globais_;
  int wPosArrayThreads;
  std::vector<std::string> wSL;
  bool slotLiberado_ = false;
};

// The script state of one session, held by its TZYNMetodos.
class TScriptsSessao {
 public:
  explicit TScriptsSessao(TServidorMetodosGlobais& globais) : globais_(globais) {}
  // Lets the session's worker finish its queue on its own.
  ~TScriptsSessao();

  TThreadExecutaScriptAsinc* worker() const { return worker_.get(); }
  // Creates, lists with the script workers and starts the worker; one that
  // replaces an ended worker keeps its failure text.
  TThreadExecutaScriptAsinc& criaWorker();
  void esqueceWorker() { worker_.reset(); }

  // Watches the connection of the session script transaction: the
  // session's modules may free that connection object first (closing it
  // rolled the transaction back), and then nothing may touch it again.
  void vigiaConexao(TSQLConnectionZYN* conexao) {
    vigiada_ = conexao;
    vigia_.setSQLConnection(conexao);
  }
  bool conexaoPerdida(const TSQLConnectionZYN* conexao) const {
    return conexao == vigiada_ && vigia_.SQLConnection() != conexao;
  }

 private:
  TServidorMetodosGlobais& globais_;
  std::shared_ptr<TThreadExecutaScriptAsinc> worker_;
  const TSQLConnectionZYN* vigiada_ = nullptr;
  TSQLQueryZYN vigia_;
};

}  // namespace zyn::remote_methods
