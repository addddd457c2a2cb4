#pragma once
// How the server opens its database: every connection logs in as the engine
// administrator (SYSDBA, the password from the secrets file) with character
// set WIN1252 and dialect 3, on the database of [SERVER] DATABASE.
//
// Embedded or server, decided by [SERVER] FIREBIRD_MODE:
// - AUTO (default, also for an unknown value): embedded when [SERVER] IP_DNS
//   is empty or names this machine, else the Firebird server at IP_DNS;
// - EMBEDDED: always the embedded engine (the engine root that FIREBIRD names);
// - SERVER: always a Firebird server, at IP_DNS (127.0.0.1 when empty).
// A server is reached as "host/port:path", the port from [SERVER]
// FIREBIRD_PORT (default 3050).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "database/sql_connection.h"

namespace zyn {

class InstallationPaths;
class SecretsFile;
class ServerConfig;

// What the factory needs to know of the machine it runs on; the start-up
// fills it from the platform layer (EhMaquinaLocal, getPCname).
struct MaquinaLocal {
  // "localhost", "127.0.0.1", this machine's address or its name.
  std::function<bool(std::string_view)> ehMaquinaLocal;
  // The computer name the client modules are told; empty when unreadable.
  std::function<std::string()> nomeComputador;
};

struct TGetDatabaseName {
  std::string DatabaseName;
};

class TUtilitarioServidorZYN_ServidorInterface_Update {
 public:
  static constexpr std::string_view kUsuario = "SYSDBA";
  static constexpr std::string_view kConnectionName = "FBConection";
  // The secret that holds the administrator password, and the password the
  // engine ships with, used while the secrets file does not name it.
  static constexpr std::string_view kSenhaSecret = "FIREBIRD_SYSDBA_PASSWORD";
  static constexpr std::string_view kSenhaPadrao = "masterkey";
  // While the engine answers that the database is shut down, an open is
  // tried again this often and this many times before the error goes on.
  static constexpr std::chrono::milliseconds kIntervaloShutdown{100};
  static constexpr int kTentativasShutdown = 100;

  struct Dependencies {
    ServerConfig& config;
    const SecretsFile& secrets;
    const InstallationPaths& paths;  // ServerConfiguration.con
    MaquinaLocal maquina;
    Sleeper& sleeper;
    DatabaseLogs* logs = nullptr;  // handed to the connections this class creates
    // The server's own state, which the start-up registers: whether its
    // service runs, and its message log (logerr.xml). None: not running, not
    // written.
    std::function<bool()> servicoEmExecucao = {};
    std::function<void(std::string_view)> logServidor = {};
  };

  explicit TUtilitarioServidorZYN_ServidorInterface_Update(Dependencies dependencies);
  virtual ~TUtilitarioServidorZYN_ServidorInterface_Update() = default;

  // Closes the connection, with `prCopyFiles` first runs the local-address
  // correction (its failures ignored), configures the connection and opens
  // it, trying again while the engine reports a shutdown (bounded above).
  // True when open; other failures raise TDBXError_ZYN with the engine's
  // message and leave the connection closed. An empty `prBanco` opens the
  // configured database. With `prCharSetNone` the next open uses character
  // set NONE.
  bool ConnectDB(TSQLConnectionZYN& prSQLConnection, bool prCharSetNone = false, bool prCopyFiles = false,
                 std::string_view prBanco = {});

  // Applies the server's settings (connection name, driver, database, user,
  // password, WIN1252, dialect 3) and opens, without the shutdown retry.
  void configuraSQLConnection(TSQLConnectionZYN& prSQLConnection, std::string_view prCaminhoBanco);
  // A new connection, configured and open, owned by the caller.
  std::unique_ptr<TSQLConnectionZYN> criaeRetornaSQLConnectionBanco(std::string_view prCaminhoBanco = {});

  // The connection of the table loads and the timer processes: closes it,
  // then opens the configured database as SYSDBA with the administrator
  // password, WIN1252 and the role kRoleFiredac (an engine whose database
  // lacks the role ignores it); queries run read committed. Embedded or
  // host/port:path by the rule at the top of this file. True when open;
  // failures raise TDBXError_ZYN.
  static constexpr std::string_view kRoleFiredac = "ZYN+";
  bool ConnectDB_Firedac(TSQLConnectionZYN& prConnection);
  // Closes the connection when one is given and open.
  static void CloseConnectionDB(TSQLConnectionZYN* prSQLConnection);
  // The close that ConnectDB starts with.
  static void CloseFBConnection(TSQLConnectionZYN& prSQLConnection);

  // The secrets file the connections and the sibling servers' credentials
  // come from.
  const SecretsFile& secrets() const { return deps_.secrets; }

  // The database as the connection names it (see the top of this file).
  TGetDatabaseName getDataBaseName() const;
  // [SERVER] DATABASE, default empty.
  std::string getCaminhoBanco() const;
  // [GERENCIADOR] PORT, default 57076.
  int32_t getPortaGerenciador() const;

  // Whether the running server is loading its temporary tables: the field
  // bdLoadingTempTables of infos.xml in the server folder (an update folder
  // of the installation reads its server sibling's) holds 1 while the
  // service runs. Up to 5 loads 100 ms apart; never raises, false when it
  // cannot tell.
  bool getCarregandoTabelasTemporarias() const;
  static constexpr int kTentativasInfos = 5;
  static constexpr std::chrono::milliseconds kIntervaloInfos{100};
  // Writes the text to the service's message log as an error.
  void logParaServidorInterface(std::string_view prMensagem) const;

  // When ServidorZYN.ini exists, [SERVER] PermiteReconfigurar (default true)
  // holds and IP_DNS names this machine: IP_DNS becomes "127.0.0.1" and the
  // HOST line of the modules' ServerConfiguration.con, when that file
  // exists, this machine's name. The server then reaches its engine through
  // the loopback address while the client modules are told the machine. A
  // ServerConfiguration.con past its bound is removed and logged, and
  // nothing is written.
  void corrigeEnderecoLocal();

 private:
  std::string senhaAdministrador() const;
  void abreComEsperaShutdown(TSQLConnectionZYN& connection);

  Dependencies deps_;
};

}  // namespace zyn
