#pragma once
// The restart of the import staging tables (TMP_TTERCEIRO, TMP_TCADPRO and
// TMP_TCADPRO_PART, TMP_VEF_BASE_TCADINFCOM): at every start the server
// empties them and has the database's procedures load them again, in full
// (their indices off while the load runs) or only the differences, and
// renews the three import connections. TZYNMetodos.ReiniciarTabelasTemporarias
// runs the restart the start-up connects to the globals (EstadoCarga::reinicio).
//
// Lock order: the participant, product and complementary-information import
// locks, in this order, for the whole restart; the command lock and then the
// key section only around the size query, the clearing procedure and the
// overall load procedure (ExecuteCommandText takes the command lock again,
// which is re-entrant). The loader threads take no lock of the unit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {
class TSQLConnectionZYN;
namespace platform {
class TServiceAuxiliarZYN;
}
}  // namespace zyn

namespace zyn::remote_methods {

class TServidorMetodosGlobais;

// ReiniciarTabelasTemporarias: sets FTipoExecucaoTemporarias as its first
// step, runs to its end on the calling thread, raises on failure, and gives
// up soon after `stop` is requested.
class ReinicioTabelasTemporarias {
 public:
  virtual ~ReinicioTabelasTemporarias() = default;
  virtual void ReiniciarTabelasTemporarias(bool prManual, std::stop_token stop) = 0;
};

class TReinicioTabelasTemporarias;

// One group of staging tables emptied and loaded on a thread of its own.
// The threads of one restart wait for each other between their deletes and
// their loads, so no table loads while another is still being emptied.
class TThreadReiniciarTabelas {
 public:
  // The class variables of the loader threads, one set per restart.
  struct Contadores {
    std::atomic<int> NumeroTotalThreads{0};
    std::atomic<int> NumeroThreadsQueJaDeletaram{0};
  };

  TThreadReiniciarTabelas(std::string prTabela, TReinicioTabelasTemporarias& reinicio,
                          Contadores& contadores);
  // Waits for the thread when it still runs.
  ~TThreadReiniciarTabelas();
  TThreadReiniciarTabelas(const TThreadReiniciarTabelas&) = delete;
  TThreadReiniciarTabelas& operator=(const TThreadReiniciarTabelas&) = delete;

  void setSQLTabelasAContarVersaoRegistro(std::vector<std::string> sql) {
    FSQLTabelasAContarVersaoRegistro = std::move(sql);
  }
  void setSQLDeleteTabelas(std::vector<std::string> sql) { FSQLDeleteTabelas = std::move(sql); }
  void setSQLCarregarTabelaTemporaria(std::string sql) { FSQLCarregarTabelaTemporaria = std::move(sql); }
  void setSQLIndicesAAtivar(std::string sql) { FSQLIndicesAAtivar = std::move(sql); }

  // Runs Execute on a thread of its own; `stop` ends its waits.
  void Start(std::stop_token stop);
  void WaitFor();
  // The thread's work; an error ends it after its counter is incremented.
  void Execute(std::stop_token stop);

  const std::string& FTabela() const { return FTabela_; }

 private:
  void executa(std::stop_token stop, bool& deletou);

  std::string FTabela_;
  TReinicioTabelasTemporarias& reinicio_;
  Contadores& contadores_;
  std::vector<std::string> FSQLTabelasAContarVersaoRegistro;
  std::vector<std::string> FSQLDeleteTabelas;
  std::string FSQLCarregarTabelaTemporaria;
  std::string FSQLIndicesAAtivar;
  std::thread thread_;
};

class TReinicioTabelasTemporarias final : public ReinicioTabelasTemporarias {
 public:
  // Its [SERVER] settings (NAOREINICIARTEMPORARIAS, NaoSweep,
  // CLIENTES_DESCANSO_SABADO, TENTATIVAS_ATIVAR_INDICE) are read at every
  // restart. A failing index activation is tried up to TENTATIVAS_ATIVAR_INDICE
  // times, a minute apart; at the bound it is logged and left for the next
  // restart's step 12.
  static constexpr std::string_view kParametroAutomatico = "ReinicioPorProcessoAutomatico";
  // The sweep's limit, in minutes.
  static constexpr int kMinutosSweep = 30;
  // The update manager is waited for at most this many seconds.
  static constexpr int kEsperasGerenciador = 120;

  struct Ligacoes {
    // None: the unit's clock and the system's sleeper.
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    // The service's message log (information); none: not written.
    std::function<void(std::string_view)> logMensagem;
    // The database sweep with its limit in minutes (FDBRunSweepPadrao);
    // none: no sweep.
    std::function<void(int)> sweep;
    // The installation code the exception handler keeps; none: 0.
    std::function<int32_t()> codigoInstalacao;
    // The service's start parameters; none: no parameters.
    const platform::TServiceAuxiliarZYN* parametros = nullptr;
    // The update manager's executable (update folder + [GERENCIADOR]
    // EXECUTAVEL): its attachments are not other clients.
    std::filesystem::path gerenciador;
    // Running processes of an executable name; none: the machine's
    // (platform::ContaProcessos).
    std::function<int(std::string_view)> contaProcessos;
  };

  TReinicioTabelasTemporarias(TServidorMetodosGlobais& globais, Ligacoes ligacoes);

  void ReiniciarTabelasTemporarias(bool prManual, std::stop_token stop) override;

  // --- what the loader threads share ---
  // The server text log.
  void log(std::string_view texto) const;
  // The text log and the service's message log.
  void internalMessage(std::string_view texto) const;
  void logMensagem(std::string_view texto) const;
  std::unique_ptr<TSQLConnectionZYN> novaConexao() const;
  const Clock& clock() const;
  Sleeper& sleeper() const;
  // Activates each index in its own statement, committed before the next;
  // a failing one is reported through `relata` with `prefixoErro`, waited a
  // minute for and tried again on a fresh connection, at most the
  // setting's times.
  void ativaIndices(const std::vector<std::string>& nomes, std::unique_ptr<TSQLConnectionZYN>& conexao,
                    const std::function<void(std::string_view)>& relata, std::string_view prefixoErro,
                    std::stop_token stop) const;

 private:
  uint8_t escolheModo(bool prManual);
  void fazSweep(bool foraExpediente);
  void internalListAttachments();
  int contaOutrasConexoes(TSQLConnectionZYN& conexao, bool automatico);
  void aguardaGerenciador(std::stop_token stop);
  uint8_t aplicaParametro(TSQLConnectionZYN& conexao, uint8_t modo);
  void desativaIndices(std::unique_ptr<TSQLConnectionZYN>& conexao);
  void limpaTabelas();
  void carrega(uint8_t modo, std::stop_token stop);
  void renovaConexoes();

  TServidorMetodosGlobais& globais_;
  Ligacoes ligacoes_;
  std::unique_ptr<Sleeper> sleeperSistema_;
};

// TImportacaoProdutosMetodos.initConnection: the product import's
// connection replaced by a new one.
void initConnectionProdutos(TServidorMetodosGlobais& globais);

}  // namespace zyn::remote_methods
