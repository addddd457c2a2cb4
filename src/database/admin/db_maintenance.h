#pragma once
// Maintenance of the server's databases (sweep, shutdown, online, forced
// writes, page buffers, space reservation, sweep interval), the name of the
// main database, the engine's temporary folder for this server and the wait
// for a connection to open.
//
// How an action runs depends on where the database is:
// - a local path (the embedded engine): gfix through the process layer, with
//   FIREBIRD set to the engine root and the administrator's name only; the
//   embedded engine asks no password, so none is ever handed over;
// - "host/port:path" (a Firebird server): the services API in this process,
//   the administrator's password inside the services parameter block only.
// No password reaches a command line or an environment, and the server never
// sets ISC_USER or ISC_PASSWORD. Every wait is bounded; a gfix that outlives
// its bound is ended, and only gfix processes this object started are.
//
// The actions that answer nothing log their outcome (gfix's output and exit
// code, the engine's error) through the class log and never raise: callers
// such as the temporary-table restart go on either way.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "database/admin/engine_admin.h"

namespace zyn {

class SecretsFile;
class TSettings;
class TSQLConnectionZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;

namespace fb {
class ServiceRequest;
}
namespace platform {
class ProcessRegistry;
}

// An argument the operation refuses.
ZYN_DECLARE_EXCEPTION(EArgumentException, Exception);

enum class TForceWrite { fwSync, fwAsync };

class TUtilFirebird_ZYN_Nivra : public TUtilFirebird_ZYN {
 public:
  // How long each kind of run may take before it is given up.
  struct Limites {
    // The actions that wait for gfix to end.
    std::chrono::milliseconds espera{std::chrono::minutes(30)};
    std::chrono::milliseconds singleUser{std::chrono::seconds(180)};   // FDB1SYSDBAApenas
    std::chrono::milliseconds derrubaTudo{std::chrono::seconds(180)};  // each of its two runs
    std::chrono::milliseconds online{std::chrono::seconds(120)};
    // WaitConnect, over all its tries.
    std::chrono::milliseconds waitConnect{std::chrono::minutes(10)};
  };
  static constexpr std::chrono::milliseconds kIntervaloWaitConnect{500};
  static constexpr int kMinutosSweepPadrao = 3000;
  static constexpr std::string_view kUsuarioAdministrador = "SYSDBA";

  struct Dependencies {
    TUtilFirebird_ZYN::Dependencies base;
    // Names the main database and holds the administrator's password setting.
    const TUtilitarioServidorZYN_ServidorInterface_Update& fabrica;
    ServerConfig& config;  // [SERVER] TEMP_DIRECTORIES
    const SecretsFile& secrets;
    platform::ProcessRegistry& processos;
    // update.unx, for WaitConnect's wait for updates; null: never waits.
    const TSettings* atualizacao = nullptr;
    Limites limites{};
  };

  explicit TUtilFirebird_ZYN_Nivra(Dependencies dependencies);

  // The main database: with its host ("host/port:path") when the server
  // reaches it through a Firebird server, the bare [SERVER] DATABASE path
  // without it.
  std::string getDataBaseName(bool comHost) const;

  // [SERVER] TEMP_DIRECTORIES when it is a usable folder of a local file
  // system (created when missing, a probe file written and deleted);
  // otherwise "temp" beside the main database, which is then written back.
  std::string getDirectoryTempFirebird();
  // Deletes the engine's temporary files ("fb*", ordinary files of the
  // server's user) directly in that folder. The engine's lock folder is
  // never touched.
  void limpaTempFilesFirebird();
  // The gfix program.
  std::string GFIX_EXE() const { return settings().gfix.string(); }

  // Opens the connection (its parameters already set). While
  // `esperaAtualizacao` and the update manager is working, and while the
  // engine cannot be reached, waits kIntervaloWaitConnect and tries again,
  // until Limites::waitConnect has passed: then an update still running no
  // longer holds the open back, and a connection still failing raises its
  // last error. Other errors raise at once.
  void WaitConnect(TSQLConnectionZYN& connection, bool esperaAtualizacao);

  // Logs the reinstall notice for a "cannot attach to password database"
  // failure of the engine; always answers false.
  bool checkExcecoesTratadasZYN(const std::exception& error) const;

  // The gfix family. `database` is a name as connections take it.
  void FDBRunSweep(std::string_view usuario, std::string_view senha, std::string_view database, int minutos);
  void FDBSetForcedWrites(std::string_view database, std::string_view usuario, std::string_view senha,
                          bool sincrono);
  void FDB1SYSDBAApenas(std::string_view database);
  void FDBDenyNovasConexoes(std::string_view database);
  void FDBDerrubaTudo(std::string_view database);
  void FDBOnline(std::string_view database);
  void FDBSetForcedWritesBasePadrao();
  // EArgumentException for fwAsync on the main database, before anything runs.
  void FDBSetForcedWrites(std::string_view database, TForceWrite modo);
  // True when the engine took the new count.
  bool FDBSetPageBuffers(std::string_view database, int quantidade);
  void FDBSet_USE_ALL_SPACE(bool usarTodoEspaco);
  void FDBSweep0(std::string_view database);

  // The same on the main database.
  void FDBRunSweepPadrao(int minutos);
  // Whether the start's reload of the temporary tables sweeps the database
  // first: never with [SERVER] NaoSweep; a database past 100 GB only outside
  // office hours.
  static bool sweepNoReinicioTemporarias(double gb, bool naoSweep, bool foraDoExpediente) {
    return !naoSweep && (gb <= 100 || foraDoExpediente);
  }
  void FDBDenyNovasConexoesPadrao();
  void FDBOnlineBasePadrao();
  void FDBSweep0Padrao();
  // The count of paginasCachePadrao; false and nothing run when it has none.
  bool FDBSetPageBuffersPadrao();
  // Page buffers for an engine and its ServerMode; 0 when there is no rule.
  static int paginasCachePadrao(TFirebirdVersion versao, std::string_view serverMode);

 protected:
  FirebirdEngineKind engineKind() const override;

 private:
  // One action of the family, in its two forms.
  struct Acao {
    std::string nomeLog;
    std::vector<std::string> argumentos;  // gfix's options, before the database
    std::function<fb::ServiceRequest(const std::string& path)> servico;
  };
  struct Credenciais {
    std::string usuario;
    std::string senha;
  };
  struct Resultado {
    bool iniciou = false;   // gfix or the service could start
    bool terminou = false;  // it ended within the bound
    bool sucesso = false;   // and reported no error
  };

  Resultado executa(const Acao& acao, std::string_view database, std::string_view nomeLogBanco,
                    std::chrono::milliseconds limite, const Credenciais& credenciais);
  Resultado executaGfix(const Acao& acao, const std::string& path, std::chrono::milliseconds limite);
  Resultado executaServico(const Acao& acao, const std::string& server, const std::string& path,
                           std::chrono::milliseconds limite, const Credenciais& credenciais);
  Credenciais administrador() const;
  // The child's environment: the server's own, without engine credentials,
  // with FIREBIRD naming the engine root.
  std::vector<std::string> ambienteGfix() const;
  bool pastaTemporariaUsavel(const std::filesystem::path& folder) const;

  const TUtilitarioServidorZYN_ServidorInterface_Update& fabrica_;
  ServerConfig& config_;
  const SecretsFile& secrets_;
  platform::ProcessRegistry& processos_;
  const TSettings* atualizacao_;
  Limites limites_;
};

}  // namespace zyn
