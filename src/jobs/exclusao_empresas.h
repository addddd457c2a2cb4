#pragma once
// The company deletion timer process: every 300 s it takes the companies
// clients marked for deletion in TEMPRESAS, has the update manager write a
// safety backup first (outside office hours), deletes each company in a
// console worker and writes one audit-log row with a summary.
//
// A deletion cannot be undone, so only a company whose worker really ran to
// its end is named in the summary. The run never writes a company's marks:
// a company its worker deleted is gone with them, one the worker left in
// place keeps what it has when the worker ends (still marked, it is taken
// again by the next run; unmarked or stopped by a user while the worker
// ran, it is not), and one whose worker could not be started, or whose
// wait the stop ended, keeps its marks for the next run.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "jobs/processos_timers.h"

namespace zyn {
class TSQLConnectionZYN;
}

namespace zyn::jobs {

class AmbienteTarefas;

// What the deletion asks of the update manager, on one open connection.
class GerenciadorBackup {
 public:
  virtual ~GerenciadorBackup() = default;
  virtual bool BackupRuning() = 0;
  virtual std::string getBackupNameAntesExcluirEmpresas() = 0;
  // Returns when the backup is done.
  virtual void StartBackup_Especial(const std::string& FileName) = 0;
};
// Opens a connection to the manager; EIdSocketError 10061 when none listens.
using AbreGerenciadorBackup = std::function<std::unique_ptr<GerenciadorBackup>()>;

class TProcessoExclusaoEmpresas final : public TProcessoTimer {
 public:
  // The period in seconds is [SERVER] INTERVALO_EXCLUSAO_EMPRESAS.
  static constexpr std::chrono::milliseconds kEsperaAposBackup{3000};
  static constexpr std::string_view kLog = "LogExclusaoEmpresas";
  static constexpr std::string_view kAvisoSemBackup =
      "ATENÇÃO: o bakcup não foi executado nesse processo por que nenhuma empresa tinha movimento!";

  TProcessoExclusaoEmpresas(AmbienteTarefas& ambiente, AbreGerenciadorBackup gerenciador);
  ~TProcessoExclusaoEmpresas() override;
  std::string className() const override { return "TProcessoExclusaoEmpresas"; }
  void executa() override;
  // Whether the deletion may go on as far as the backup is concerned. The
  // old backup the manager names is removed only when recusaExcluirBackup
  // finds nothing against it; otherwise it is logged and left, and the new
  // backup is asked for all the same.
  bool getBackup();
  // Why the file may not be removed on the manager's word: not an absolute
  // path, no existing regular file (a link is not followed), the server's
  // database, settings or secrets file, or inside its base or modules
  // folder. None: it may go.
  std::optional<std::string> recusaExcluirBackup(const std::filesystem::path& arquivo);

  // The company statement; office hours take only BDEXCLUIR_QDO 2.
  static std::string sqlEmpresas(bool horarioComercial);
  // The audit-log row of a summary.
  static std::string sqlLog(std::string_view resumo);

 private:
  void log(std::string_view texto);
  // The statements on a FireDAC connection of their own, each committed at
  // once; none: no connection.
  void executaNovaConexao(const std::string& sql);
  void executaNovaConexao(const std::vector<std::string>& sqls);
  // True when the company's worker ran to its end.
  bool excluiEmpresa(const std::string& codigo);

  AmbienteTarefas& ambiente_;
  AbreGerenciadorBackup gerenciador_;
  std::unique_ptr<TSQLConnectionZYN> FDConn_;
  LocalDateTime FLastExec_;
  std::chrono::seconds periodo_;
};

}  // namespace zyn::jobs
