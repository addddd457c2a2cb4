/*
 * Runs maintenance actions (sweep, the three shutdown modes, online, forced writes, page buffers,
 * space reservation, sweep interval) on the main database or a named one, picks and checks the
 * engine's temporary folder, and opens connections with a bounded retry. Each public action builds
 * an Acao that holds both its gfix options and a builder for the matching services request.
 * executa splits the database name and hands the Acao to executaGfix when the name has no server
 * part, or to executaServico when it has one. Both reduce the outcome to a Resultado of started,
 * ended in time and succeeded. Limites gives each action its time bound, and administrador gives
 * the credentials used by most actions.
 */
#include "database/admin/db_maintenance.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/config/update_state.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/fb/fb_internal.h"
#include "database/fb/fb_services.h"
#include "database/sql_connection.h"
#include "platform/process.h"
#include "platform/service_control.h"

namespace zyn {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

using Factory = TUtilitarioServidorZYN_ServidorInterface_Update;

// The engine could not be reached at all (the driver's "connection failed").
bool falhaDeConexao(const fb::FbError& error) {
  // Only these network and lost-connection codes count as an unreachable engine; WaitConnect
  // retries on them and rethrows any other engine error at once.
  for (const int64_t code : {isc_network_error, isc_net_connect_err, isc_net_connect_listen_err,
                             isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost})
    if (error.hasErrorCode(code)) return true;
  return false;
}

// File systems of other machines: the engine's temporary files belong on this one.
bool sistemaDeArquivosRemoto(const fs::path& folder) {
  struct statfs info;
  // A folder whose file system cannot be identified is treated as remote, so pastaTemporariaUsavel
  // refuses it rather than guessing.
  if (::statfs(folder.c_str(), &info) != 0) return true;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
      return true;
    default: return false;
  }
}

// The count is truncated to whole seconds for log lines: 1500 ms gives "1", 999 ms gives "0".
std::string segundos(milliseconds bound) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

}  // namespace

TUtilFirebird_ZYN_Nivra::TUtilFirebird_ZYN_Nivra(Dependencies dependencies)
    : TUtilFirebird_ZYN(std::move(dependencies.base)),
      fabrica_(dependencies.fabrica),
      config_(dependencies.config),
      secrets_(dependencies.secrets),
      processos_(dependencies.processos),
      atualizacao_(dependencies.atualizacao),
      limites_(dependencies.limites) {}

std::string TUtilFirebird_ZYN_Nivra::getDataBaseName(bool comHost) const {
  // comHost true gives the factory's full connection name, which may carry a "host/port:" prefix;
  // false gives the bare database path.
  return comHost ? fabrica_.getDataBaseName().DatabaseName : fabrica_.getCaminhoBanco();
}

FirebirdEngineKind TUtilFirebird_ZYN_Nivra::engineKind() const {
  // The kind follows the host-qualified name: no server part means the embedded engine opens the
  // file in this process.
  const fb::DatabaseLocation location = fb::splitDatabaseName(getDataBaseName(true));
  if (location.server.empty()) return FirebirdEngineKind::kEmbedded;
  // The host is the text before the first '/', so "srv/3050" is checked as "srv"; a server part
  // without a port is used whole.
  const std::string host = location.server.substr(0, location.server.find('/'));
  return platform::EhMaquinaLocal(host) ? FirebirdEngineKind::kLocalServer
                                        : FirebirdEngineKind::kRemoteServer;
}

bool TUtilFirebird_ZYN_Nivra::pastaTemporariaUsavel(const fs::path& folder) const {
  // Relative paths are refused because the engine would resolve them against its own working
  // folder, not this server's.
  if (folder.empty() || folder.is_relative()) return false;
  std::error_code error;
  // A creation error is ignored here; the is_directory check that follows decides whether the
  // folder is there.
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error) || sistemaDeArquivosRemoto(folder)) return false;
  // The pid and thread id keep probes from concurrent threads or processes from colliding on one
  // file name.
  const std::string name =
      "permissaoP" + std::to_string(::getpid()) + "T" + std::to_string(static_cast<long>(::gettid()));
  const fs::path probe = folder / name;
  // O_EXCL and O_NOFOLLOW make the open fail on any existing file or link with that name, so the
  // probe never writes through something already present.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string line = name + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool closed = ::close(fd) == 0;
  const bool removed = ::unlink(probe.c_str()) == 0;
  // All three steps must succeed; a folder that accepts the write but refuses the delete is still
  // reported as unusable.
  return written && closed && removed;
}

// For example, a database at "/data/base.fdb" gives the default "/data/temp"; a relative database
// path gives "temp" beside the server's ini file.
std::string TUtilFirebird_ZYN_Nivra::getDirectoryTempFirebird() {
  const fs::path database(fb::splitDatabaseName(getDataBaseName(false)).path);
  // Beside the database; a database without a full path gives no place, so
  // the server's own folder stands in.
  const fs::path padrao =
      (database.is_absolute() ? database.parent_path() : config_.sARQUIVO_INI().parent_path()) / "temp";
  // The configured value falls back to the default when the setting is absent, so an absent
  // setting is probed like a configured one.
  const std::string pasta = config_.read(settings::kTempDirectories, padrao.string());
  if (pastaTemporariaUsavel(pasta)) return pasta;
  // The default is written back and returned without being probed, so the caller may receive a
  // folder that does not exist yet.
  config_.WriteParametro(settings::kTempDirectories.section, settings::kTempDirectories.key,
                         std::string_view(padrao.string()));
  return padrao.string();
}

void TUtilFirebird_ZYN_Nivra::limpaTempFilesFirebird() {
  const std::string pasta = getDirectoryTempFirebird();
  logClasse("Limpando arquivos temporários do firebird, diretório: " + pasta);
  std::error_code error;
  // The folder is checked first because getDirectoryTempFirebird can return a default that was
  // never created.
  if (fs::is_directory(pasta, error)) apagaArquivosTemporariosFB(pasta);
}

void TUtilFirebird_ZYN_Nivra::WaitConnect(TSQLConnectionZYN& connection, bool esperaAtualizacao) {
  // The deadline is fixed once for the whole call, so update waits and connection retries share
  // one budget; with the default 10 minutes and 500 ms interval that is about 1200 tries.
  const auto deadline = clock().steadyNow() + limites_.waitConnect;
  for (;;) {
    // The update wait is skipped once the deadline has passed, so an update still running no
    // longer holds the open back and one open attempt is made.
    if (esperaAtualizacao && atualizacao_ && clock().steadyNow() < deadline &&
        atualizacao_->getEmProcesso()) {
      sleeper().sleepFor(kIntervaloWaitConnect);
      continue;
    }
    try {
      connection.Open();
      return;
    } catch (const fb::FbError& error) {
      // Rethrowing the caught FbError keeps the engine's original error codes for the caller.
      if (!falhaDeConexao(error) || clock().steadyNow() >= deadline) throw;
    }
    sleeper().sleepFor(kIntervaloWaitConnect);
  }
}

bool TUtilFirebird_ZYN_Nivra::checkExcecoesTratadasZYN(const std::exception& error) const {
  // Only an engine error whose lower-cased text contains the phrase logs the notice; any other
  // exception passes silently.
  if (dynamic_cast<const fb::FbError*>(&error) &&
      lowerAscii(error.what()).find("cannot attach to password database") != std::string::npos)
    logClasse(
        "Foi detectada uma corrupção no Firebird, portanto será necessário desinstalar e reinstalar o "
        "Firebird (em modo Classic). Em caso de dúvidas, entre em contato com a ZYN!");
  // False in every case, so the caller handles the exception as it would without this check.
  return false;
}

TUtilFirebird_ZYN_Nivra::Credenciais TUtilFirebird_ZYN_Nivra::administrador() const {
  // The password comes from the secrets file under the factory's key, falling back to the
  // factory's default when no secret is stored.
  return {std::string(kUsuarioAdministrador), secrets_.getOr(Factory::kSenhaSecret, Factory::kSenhaPadrao)};
}

std::vector<std::string> TUtilFirebird_ZYN_Nivra::ambienteGfix() const {
  const fs::path& root = settings().engineRoot;
  std::vector<std::string> environment;
  for (auto& entry : platform::currentEnvironment()) {
    // An entry without '=' takes the whole entry as its name, so it is kept unless it equals one
    // of the filtered names.
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "ISC_USER" || name == "ISC_PASSWORD") continue;
    // An inherited FIREBIRD is kept only when no engine root is configured; otherwise it is
    // replaced by the one appended below, so the child never sees two.
    if (name == "FIREBIRD" && !root.empty()) continue;
    environment.push_back(std::move(entry));
  }
  if (!root.empty()) environment.push_back("FIREBIRD=" + root.string());
  return environment;
}

// Builds gfix's arguments as the program, the action's options, then "-user SYSDBA" and the path.
// Start failure gives all false, a timeout gives started only, a nonzero exit gives started and
// ended, and exit code zero gives success.
TUtilFirebird_ZYN_Nivra::Resultado TUtilFirebird_ZYN_Nivra::executaGfix(const Acao& acao,
                                                                        const std::string& path,
                                                                        milliseconds limite) {
  platform::ProcessOptions options;
  options.arguments.push_back(GFIX_EXE());
  options.arguments.insert(options.arguments.end(), acao.argumentos.begin(), acao.argumentos.end());
  // The embedded engine takes the administrator's name as given; it checks no password.
  options.arguments.insert(options.arguments.end(), {"-user", std::string(kUsuarioAdministrador), path});
  options.environment = ambienteGfix();

  platform::RunResult run;
  try {
    run = processos_.run(options, limite);
  } catch (const platform::EProcessStartError& error) {
    logClasse(acao.nomeLog + ": não foi possível executar o gfix (" + GFIX_EXE() + "): " + error.what());
    return {};
  }
  // The output is converted from the engine's message encoding and trimmed before any check, so
  // whitespace-only output is not logged.
  const std::string output(trim(fb::detail::fromEngineMessage(run.output)));
  if (run.timedOut) {
    logClasse(acao.nomeLog + ": o gfix foi encerrado por passar de " + segundos(limite) + " s");
    return {true, false, false};
  }
  if (run.exit.code != 0) {
    logClasse(acao.nomeLog + ": o gfix terminou com o código " + std::to_string(run.exit.code) +
              (output.empty() ? "" : ": " + output));
    return {true, true, false};
  }
  if (!output.empty()) logClasse(acao.nomeLog + ": " + output);
  return {true, true, true};
}

// Attach failure returns all false; a run still going at the bound returns started only; an engine
// error during the run returns started and ended. Credentials travel only inside the service
// options.
TUtilFirebird_ZYN_Nivra::Resultado TUtilFirebird_ZYN_Nivra::executaServico(const Acao& acao,
                                                                           const std::string& server,
                                                                           const std::string& path,
                                                                           milliseconds limite,
                                                                           const Credenciais& credenciais) {
  std::unique_ptr<fb::ServiceConnection> service;
  try {
    service = std::make_unique<fb::ServiceConnection>(
        fb::ServiceOptions{server, credenciais.usuario, credenciais.senha});
  } catch (const fb::FbError& error) {
    logClasse(acao.nomeLog + ": " + error.what());
    return {};
  }
  try {
    // The service run gets the same clock as WaitConnect, so its bound can be driven by the
    // injected clock.
    const fb::ServiceOutcome outcome = service->run(acao.servico(path), limite, clock());
    const std::string output(trim(outcome.output));
    if (!outcome.finished) {
      logClasse(acao.nomeLog + ": a ação ainda corria no servidor Firebird após " + segundos(limite) + " s");
      return {true, false, false};
    }
    if (!output.empty()) logClasse(acao.nomeLog + ": " + output);
    return {true, true, true};
  } catch (const fb::FbError& error) {
    logClasse(acao.nomeLog + ": " + error.what());
    return {true, true, false};
  }
}

// nomeLogBanco is separate so a wrapper can log the bare path while running on the host-qualified
// name; the credentials matter only on the services path.
TUtilFirebird_ZYN_Nivra::Resultado TUtilFirebird_ZYN_Nivra::executa(const Acao& acao,
                                                                    std::string_view database,
                                                                    std::string_view nomeLogBanco,
                                                                    milliseconds limite,
                                                                    const Credenciais& credenciais) {
  logClasse("Executando \"" + acao.nomeLog + "\" no banco " + std::string(nomeLogBanco));
  const fb::DatabaseLocation location = fb::splitDatabaseName(database);
  if (location.server.empty()) return executaGfix(acao, location.path, limite);
  return executaServico(acao, location.server, location.path, limite, credenciais);
}

void TUtilFirebird_ZYN_Nivra::FDBRunSweep(std::string_view usuario, std::string_view senha,
                                          std::string_view database, int minutos) {
  const Acao acao{
      "FDBRunSweep", {"-sweep"}, [](const std::string& path) { return fb::services::sweep(path); }};
  // Zero selects kMinutosSweepPadrao, 3000 minutes; 5 gives 300000 ms.
  const milliseconds limite = std::chrono::minutes(minutos == 0 ? kMinutosSweepPadrao : minutos);
  // The caller's own credentials are used here, unlike the other actions, which use administrador.
  executa(acao, database, database, limite, {std::string(usuario), std::string(senha)});
}

void TUtilFirebird_ZYN_Nivra::FDBSetForcedWrites(std::string_view database, std::string_view usuario,
                                                 std::string_view senha, bool sincrono) {
  const Acao acao{"FDBSetForcedWritesBasePadrao",
                  {"-w", sincrono ? "sync" : "async"},
                  [sincrono](const std::string& path) { return fb::services::forcedWrites(path, sincrono); }};
  executa(acao, database, database, limites_.espera, {std::string(usuario), std::string(senha)});
}

void TUtilFirebird_ZYN_Nivra::FDB1SYSDBAApenas(std::string_view database) {
  // "-force 0" ends other attachments at once instead of waiting for them to leave.
  const Acao acao{"FDB1SYSDBAApenas", {"-shut", "single", "-force", "0"}, [](const std::string& path) {
                    return fb::services::shutdown(path, fb::services::ShutdownMode::kSingle, 0);
                  }};
  executa(acao, database, database, limites_.singleUser, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBDenyNovasConexoes(std::string_view database) {
  const Acao acao{"FDBDenyNovasConexoes", {"-shut", "full", "-force", "0"}, [](const std::string& path) {
                    return fb::services::shutdown(path, fb::services::ShutdownMode::kFull, 0);
                  }};
  executa(acao, database, database, limites_.espera, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBDerrubaTudo(std::string_view database) {
  // gfix's shutdown without a mode is the multi-user one.
  const Acao acao{"FDBDerrubaTudo", {"-shut", "-force", "0"}, [](const std::string& path) {
                    return fb::services::shutdown(path, fb::services::ShutdownMode::kMulti, 0);
                  }};
  // A second run happens whenever the first did not end in time, which includes a gfix or service
  // that could not start at all; the second outcome is only logged.
  if (executa(acao, database, database, limites_.derrubaTudo, administrador()).terminou) return;
  logClasse("MATOU o gfix.exe por estar rodando a mais de 3 minutos. Tentando novamente... ");
  const bool terminou = executa(acao, database, database, limites_.derrubaTudo, administrador()).terminou;
  logClasse(terminou ? "RODANDO O GFIX.EXE DEU CERTO, CONTINUANDO..."
                     : "MESMO RODANDO O GFIX.EXE 2 VEZES ELE AINDA TRAVOU, CONTINUANDO... ");
}

void TUtilFirebird_ZYN_Nivra::FDBOnline(std::string_view database) {
  const Acao acao{"FDBOnline", {"-o"}, [](const std::string& path) { return fb::services::online(path); }};
  executa(acao, database, database, limites_.online, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBSetForcedWritesBasePadrao() {
  const Acao acao{"FDBSetForcedWritesBasePadrao", {"-w", "sync"}, [](const std::string& path) {
                    return fb::services::forcedWrites(path, true);
                  }};
  // Runs on the host-qualified name so a Firebird server is reached through the services API,
  // while the log line shows the bare path.
  executa(acao, getDataBaseName(true), getDataBaseName(false), limites_.espera, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBSetForcedWrites(std::string_view database, TForceWrite modo) {
  // The check is an exact string comparison with both forms of the main database name.
  if (modo == TForceWrite::fwAsync &&
      (database == getDataBaseName(true) || database == getDataBaseName(false)))
    throw EArgumentException("Não é pemitido ForceWrite Async para o banco quente!");
  const bool sincrono = modo == TForceWrite::fwSync;
  const Acao acao{"FDBSetForcedWritesBasePadrao",
                  {"-w", sincrono ? "sync" : "async"},
                  [sincrono](const std::string& path) { return fb::services::forcedWrites(path, sincrono); }};
  executa(acao, database, database, limites_.espera, administrador());
}

bool TUtilFirebird_ZYN_Nivra::FDBSetPageBuffers(std::string_view database, int quantidade) {
  if (quantidade < 0) throw EArgumentException("FDBSetPageBuffers: quantidade inválida");
  // The conversion follows the negative check, so a count of 0 passes through unchanged.
  const auto count = static_cast<uint32_t>(quantidade);
  const Acao acao{"FDBSetPageBuffers", {"-buffers", std::to_string(count)}, [count](const std::string& path) {
                    return fb::services::pageBuffers(path, count);
                  }};
  // Only the success flag reaches the caller: a timeout and a gfix error both give false.
  return executa(acao, database, database, limites_.espera, administrador()).sucesso;
}

void TUtilFirebird_ZYN_Nivra::FDBSet_USE_ALL_SPACE(bool usarTodoEspaco) {
  const Acao acao{
      "FDBSet_USE_ALL_SPACE",
      {"-use", usarTodoEspaco ? "full" : "reserve"},
      [usarTodoEspaco](const std::string& path) { return fb::services::reserveSpace(path, usarTodoEspaco); }};
  // Always acts on the main database, by its host-qualified name.
  const std::string database = getDataBaseName(true);
  executa(acao, database, database, limites_.espera, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBSweep0(std::string_view database) {
  const Acao acao{
      "FDBSweep0", {"-h", "0"}, [](const std::string& path) { return fb::services::sweepInterval(path, 0); }};
  executa(acao, database, database, limites_.espera, administrador());
}

void TUtilFirebird_ZYN_Nivra::FDBRunSweepPadrao(int minutos) {
  const std::string database = getDataBaseName(true);
  logClasse("Executando \"FDBRunSweepPadrao\" no banco " + database);
  const Credenciais credenciais = administrador();
  // The sweep goes through FDBRunSweep with the administrator's password, so the bound follows
  // minutos exactly as there.
  FDBRunSweep("sysdba", credenciais.senha, database, minutos);
}

// The wrappers act on the main database as connections name it: through
// the bare path the embedded engine would open a file that a Firebird
// server holds, or one that lies on another machine.
void TUtilFirebird_ZYN_Nivra::FDBDenyNovasConexoesPadrao() {
  logClasse("Executando \"FDBDenyNovasConexoesPadrao\" no banco " + getDataBaseName(true));
  FDBDenyNovasConexoes(getDataBaseName(true));
}

void TUtilFirebird_ZYN_Nivra::FDBOnlineBasePadrao() {
  logClasse("Executando \"FDBOnlineBasePadrao\" no banco " + getDataBaseName(true));
  FDBOnline(getDataBaseName(true));
}

void TUtilFirebird_ZYN_Nivra::FDBSweep0Padrao() {
  logClasse("Executando \"FDBSweep0Padrao\" no banco " + getDataBaseName(true));
  FDBSweep0(getDataBaseName(true));
}

int TUtilFirebird_ZYN_Nivra::paginasCachePadrao(TFirebirdVersion versao, std::string_view serverMode) {
  // Classic 2.5 gives 2000 whatever the ServerMode; the 2.5 SuperServer variants fall through to 0
  // at the next check.
  if (ehClassic25(versao)) return 2000;
  if (!ehFirebird3ou4(versao)) return 0;
  if (serverMode == "SuperClassic" || serverMode == "ThreadedShared" || serverMode == "Classic" ||
      serverMode == "MultiProcess")
    return 2000;
  if (serverMode == "Super" || serverMode == "ThreadedDedicated")
    return 50000 / (versao == TFirebirdVersion::tfbFirebird4 ? 2 : 1);
  return 0;
}

bool TUtilFirebird_ZYN_Nivra::FDBSetPageBuffersPadrao() {
  logClasse("Executando \"FDBSetPageBuffersPadrao\" no banco " + getDataBaseName(false));
  // ServerMode is read from firebird.conf; an absent key gives "", which matches no rule and
  // yields 0.
  const int paginas = paginasCachePadrao(getFirebirdVersion(), getConfigFirebirdConf("ServerMode"));
  if (paginas == 0) return false;
  return FDBSetPageBuffers(getDataBaseName(true), paginas);
}

}  // namespace zyn
