#pragma once
// The server's side of the update manager and of its own restart: swapping
// the manager's executables for the release copies and starting the manager
// again, the restart notice ("NotificarReinicio"), the migration mark
// ("EmMigracao_Mutex"), the idle close, and the cached state of TUPDATE.
//
// The method unit cannot reach the server host, the service manager or the
// process table on its own: the start-up connects them once, whole and
// checked (server_host/composition_root.cpp); tests connect fakes. Every
// named lock is a platform::NamedLocks lock file in the installation's run
// folder.
//
// Lock order: the object's own lock is a leaf: it is never held while
// anything else is taken (the named locks are files, taken without waiting).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "platform/named_lock.h"
#include "remote_methods/informacoes_processos.h"

namespace zyn {
class TGravaLogArquivoTXT;
namespace platform {
class ServiceManager;
class ProcessRegistry;
class ThreadRegistry;
}  // namespace platform
}  // namespace zyn

namespace zyn::remote_methods {

class TServidorMetodosGlobais;

inline constexpr std::string_view kServicoGerenciador = "GerenciadorZYNService";
inline constexpr std::string_view kTravaMigracao = "Local\\EmMigracao_Mutex";
inline constexpr std::string_view kTravaReinicioServidor = "Global\\zynrngerlck";
inline constexpr std::string_view kMensagemReinicioExpirado =
    "Deu 1 hora do reinicio e não reiniciou, liberando... ";

// The restart lock: a shared hold on "Global\zynrngerlck". Any number of
// holders, here or in other processes, coexist; the name exists while one
// holds it. A take refused (an exclusive holder elsewhere) is tried again
// every kIntervalo, at most `tentativas` times; then the refusal is logged
// and the caller goes on without it (a remote call never waits without end).
class TControleReinicioServidor {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{1000};

  TControleReinicioServidor(platform::NamedLocks& travas, Sleeper& sleeper, int tentativas,
                            std::function<void(std::string_view)> log = {});

  std::optional<platform::NamedLock> lock();
  static void leave(std::optional<platform::NamedLock>& prHandle);

 private:
  platform::NamedLocks& travas_;
  Sleeper& sleeper_;
  int tentativas_;
  std::function<void(std::string_view)> log_;
};

// The name the replaced file keeps beside the original: its file name in
// upper case with the extension replaced by ".OLD" (appended when it has
// none). Only the file name changes case, never the folder.
std::filesystem::path nomeArquivoOld(const std::filesystem::path& atual);

// Copies `origem` over `destino` through a temporary file in the target's
// folder renamed into place, keeping the source's mode. Raises EInOutError.
void copiaArquivoSubstituindo(const std::filesystem::path& origem, const std::filesystem::path& destino);

// The start-up's repair of an update manager too old to update itself:
// when the installed manager's version is not above 8.3.5.6 (compared as
// numbers: as text 8.3.10.1 would rank below it) and differs from the
// released one, the service stops, the executable is kept as "<name>_old",
// the release is copied over it, the service starts again and the "_old"
// copy goes. Waits first, at most `esperaAtualizacao`, while an update runs.
// Answers whether it replaced the manager.
struct ReparoGerenciador {
  std::filesystem::path atual;    // <update>/GerenciadorZYNServico.exe
  std::filesystem::path release;  // <update>/Release/Servidor/GerenciadorZYNServico.exe
  std::function<std::string(const std::filesystem::path&)> versaoExecutavel;  // none: getVersaoExecutavel
  std::function<bool()> atualizacaoEmProcesso;                                // none: never
  std::chrono::milliseconds esperaAtualizacao{std::chrono::hours(2)};
};
bool tryTrocaVersaoGerenciadorIncorreto(const ReparoGerenciador& reparo, platform::ServiceManager& servicos,
                                        const Clock& clock, Sleeper& sleeper);

class CoordenacaoAtualizacao {
 public:
  // The manager's program when [GERENCIADOR] EXECUTAVEL is not set; the
  // start-up reads that section's settings into Ligacoes.
  static constexpr std::string_view kExecutavelPadrao = settings::kGerenciadorExecutavel.defaultValue;
  static constexpr std::string_view kExecutavelUpdate = "UpdateZYN.exe";
  static constexpr std::chrono::seconds kEsperaWorkers{1800};
  static constexpr std::chrono::milliseconds kPasso{100};

  struct Ligacoes {
    platform::ServiceManager* servicos = nullptr;    // none: the service calls raise
    platform::NamedLocks* travas = nullptr;          // none: the lock calls raise
    platform::ProcessRegistry* processos = nullptr;  // none: no process is ended
    platform::ThreadRegistry* threads = nullptr;     // none: no thread to stop
    // The update folder: the manager, the updater, "Release/Update/" and "Log/".
    std::filesystem::path pastaAtualizacao;
    std::string executavelGerenciador = std::string(kExecutavelPadrao);
    // [SERVER] EXECUTAVEL_WORKER (informacoes_processos.h), as the worker count reads it.
    std::string executavelWorker = std::string(kExecutavelWorkerPadrao);
    // Bounds: the manager's start after a swap, the wait for its processes
    // to end after its stop, and the rounds of the restart lock.
    std::chrono::milliseconds esperaInicioGerenciador{settings::kGerenciadorEsperaInicioMs.defaultValue};
    std::chrono::milliseconds esperaParadaGerenciador{settings::kGerenciadorEsperaParadaMs.defaultValue};
    int tentativasTravaReinicio = settings::kGerenciadorTentativasTravaReinicio.defaultValue;
    // A file's version ("1.2.3.4"); none: getVersaoExecutavel, which has no
    // version resource to read on this system and answers "".
    std::function<std::string(const std::filesystem::path&)> versaoExecutavel;
    // The copy of the release over the current file; none:
    // copiaArquivoSubstituindo. A failure raises.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> copiaArquivo;
    // The last provider access of a client session.
    std::function<LocalDateTime()> ultimoAcesso;
    // Asks the host to close the process once the answer is out.
    std::function<void()> pedeEncerramento;
    // The clock and sleeper of the waits; none: the unit's clock and the
    // system's sleeper.
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;

    // The start-up connects every field: raises ELigacaoAusente
    // (ligacao_ausente.h) naming the first one left empty. The executable
    // names and the bounds are settings with defaults, not connections.
    void exigeCompletas() const;
  };

  explicit CoordenacaoAtualizacao(TServidorMetodosGlobais& globais);
  ~CoordenacaoAtualizacao();
  CoordenacaoAtualizacao(const CoordenacaoAtualizacao&) = delete;
  CoordenacaoAtualizacao& operator=(const CoordenacaoAtualizacao&) = delete;

  void ligar(Ligacoes ligacoes);

  // --- the manager swap ---
  bool getUpdateZYN_Atualizar_ComOpcoes(std::string_view prOpcoes);
  bool getGerenciadorZYNRodando();
  // One swap; `antes` runs just before the files change, `depois` after the
  // copy succeeded. A version that cannot be read is logged ("versão não
  // disponível") unless `versaoIndisponivelDita` says the call already did.
  bool internalTrocaExecutavel(const std::function<void()>& antes, const std::function<void()>& depois,
                               const std::filesystem::path& atual, const std::filesystem::path& release,
                               const std::optional<zyn::JsonValue>& opcoes,
                               bool* versaoIndisponivelDita = nullptr);
  // The restart locks this process took for a swap: kept until it ends.
  size_t travasReinicioMantidas() const;

  // --- restart notice ---
  void notificarReinicio();
  // Whether any process holds "NotificarReinicio".
  bool NotificadoReinicio();
  // The status tick's step: gives the notice up one hour after it was
  // made when the restart has not happened.
  void verificaReinicioExpirado();

  // --- migration mark ---
  bool controlaMutexMigracaoServidor(bool prCriaMutex);
  bool getEstaEmMigracaoAgora();

  // --- idle close ---
  LocalDateTime getTempoDesdeUltimaConexao(bool prForceClose);

  // --- TUPDATE ---
  std::string GetTUPDATEbdSituacao();
  LocalDateTime GetTUPDATEbdSituacaoDesde();
  // What the portal thread stores after each call; "?" makes the next
  // reader load the table again.
  void setSituacaoUpdate(std::string situacao, std::optional<LocalDateTime> desde);

 private:
  Ligacoes copia() const;
  const Clock& clock(const Ligacoes& l) const;
  Sleeper& sleeper(const Ligacoes& l);
  platform::NamedLocks& travas(const Ligacoes& l) const;
  void logProcesso(const Ligacoes& l, std::string_view texto);
  void logServidor(std::string_view texto);
  void depurador(std::string_view texto);
  void antesTrocaGerenciador(const Ligacoes& l);
  void gravaParametrosReinicio();
  void CheckTUpdate(std::string_view processo);

  TServidorMetodosGlobais& globais_;
  std::unique_ptr<Sleeper> sleeperSistema_;
  mutable std::mutex lock_;
  Ligacoes ligacoes_;
  std::optional<platform::NamedLock> FMutexVerificandoReinicio_;
  std::optional<LocalDateTime> FHoraMutexVerificandoReincio_;
  std::optional<platform::NamedLock> FMutexMigracao_;
  std::vector<platform::NamedLock> travasReinicio_;
  std::string FTUpdatebdSituacao_ = "?";
  std::optional<LocalDateTime> FTUpdatebdSituacaoDesde_;
};

}  // namespace zyn::remote_methods
