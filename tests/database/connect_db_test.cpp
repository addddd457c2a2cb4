/*
 * Checks the connection factory against a real Firebird database: the attachment it opens, the
 * database name it builds from the settings, the error detail that masks the password, the bounded
 * wait while the database is shut down, and the local address correction, including an oversized
 * connection file. The fixture writes a settings file and a secrets file into a temporary
 * installation folder and builds the factory from them. A test that calls `install` again gets a
 * new factory over rewritten files, so every check after that call sees only the new settings.
 * Waits go to a fake sleeper, and service messages go to `logServidor`.
 */
#include "database/connection_factory.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/diagnostics/exception_hook.h"
#include "common/files/bounded_read.h"
#include "common/files/ini_file.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "support/child_process.h"
#include "support/firebird_server.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Factory = TUtilitarioServidorZYN_ServidorInterface_Update;

// Written to the secrets file by default, expected back in the connection's parameters, and
// required to appear only as asterisks in any error detail.
constexpr std::string_view kSenha = "S3gr3do!x";

// Serves as the machine check handed to the factory: these three names count as this machine, and
// "meu-pc" is also the default computer name that `install` reports.
bool ehMaquinaLocal(std::string_view address) {
  return address == "127.0.0.1" || address == "localhost" || address == "meu-pc";
}

// Opens the query and returns its first column as text, with a null giving "<null>". A query that
// did not open fails the check with its SQL and gives "<closed>". The first row is read without
// checking for end of data, so callers pass only selects that return a row.
std::string scalar(TSQLConnectionZYN& connection, const std::string& sql) {
  TSQLQueryZYN q(&connection);
  q.setSQL(sql);
  q.Open();
  EXPECT_TRUE(q.Active()) << sql;
  return q.Active() ? q.Fields(0).asString().value_or("<null>") : "<closed>";
}

// An installation folder with its settings and secrets files, and the
// factory made from them; `install` rewrites the files and remakes it.
class ConnectDbTest : public ::testing::Test {
 protected:
  // Every test starts from empty server keys, so IP_DNS is absent and the database name is the
  // bare file path.
  ConnectDbTest() { install(""); }

  // `serverKeys` is pasted inside the [SERVER] section just before [PATHS], so each key must end
  // in CRLF. A text may also open another section, as long as it reopens [SERVER] at its end. A
  // `senha` of nullopt writes an empty secrets file.
  void install(const std::string& serverKeys, std::optional<std::string_view> senha = kSenha,
               std::string computerName = "meu-pc") {
    // The old factory goes first, before the configuration, paths and secrets it was built from
    // are replaced below.
    factory_.reset();
    // Lines end in CRLF. DATABASE names the test database, and SERVER_CONFIGURATION points at the
    // modules' connection file, which may not exist yet.
    base.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + db.file().string() + "\r\n" + serverKeys +
                                      "[PATHS]\r\nSERVER_CONFIGURATION=" + conFile().string() + "\r\n");
    // The file is limited to owner read and write before it is loaded.
    const auto secretsFile =
        base.write("secrets.conf", senha ? "FIREBIRD_SYSDBA_PASSWORD=" + std::string(*senha) + "\n" : "");
    ::chmod(secretsFile.c_str(), 0600);
    secrets_ = SecretsFile::load(secretsFile);
    // Configuration and paths are both read through the same layout, so they see the settings file
    // written just above.
    config_ = std::make_unique<ServerConfig>(layout_, sleeper);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    // The machine check pairs `ehMaquinaLocal` with a name function that returns `computerName`.
    // The fake sleeper keeps shutdown waits from blocking, and the last dependency collects each
    // service message into `logServidor` in order.
    factory_ = std::make_unique<Factory>(
        Factory::Dependencies{*config_,
                              secrets_,
                              *paths_,
                              MaquinaLocal{ehMaquinaLocal, [computerName] { return computerName; }},
                              sleeper,
                              nullptr,
                              {},
                              [this](std::string_view linha) { logServidor.emplace_back(linha); }});
  }

  // Computed each time from `base`. The file itself exists only after a test writes it.
  fs::path conFile() const { return base / "modulos" / "ServerConfiguration.con"; }
  Factory& factory() { return *factory_; }

  zyn::test::TestDatabase db;
  zyn::test::TempDir base;
  // Records requested waits instead of sleeping; tests read the count with `sleeps()` and the
  // total time with `slept()`.
  FakeSleeper sleeper;
  std::vector<std::string> logServidor;  // the service's message log

 private:
  // Members are built in declaration order, and `base` is declared above, so the folder already
  // exists when this is initialised.
  InstallationLayout layout_{base.path()};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<Factory> factory_;
};

// The same factory hands out independent attachments, and a connection it has already opened is
// reopened rather than reused.
TEST_F(ConnectDbTest, OpensTheConfiguredDatabaseEmbeddedWithAFreshAttachmentEachCall) {
  TSQLConnectionZYN first;
  TSQLConnectionZYN second;
  EXPECT_TRUE(factory().ConnectDB(first));
  EXPECT_TRUE(factory().ConnectDB(second));
  ASSERT_TRUE(first.Connected());

  const TSQLConnectionParams& params = first.Params();
  EXPECT_EQ(params.connectionName, "FBConection");
  EXPECT_EQ(params.driverName, "Firebird");
  EXPECT_EQ(params.database, db.file().string());  // no host: the embedded engine
  EXPECT_EQ(params.userName, "SYSDBA");
  EXPECT_EQ(params.password, kSenha);
  EXPECT_EQ(params.serverCharSet, "WIN1252");
  EXPECT_EQ(params.sqlDialect, 3);
  // Reads the character set from the monitoring tables, so the check covers what the engine
  // actually applied and not just the parameter text.
  EXPECT_EQ(scalar(first,
                   "select trim(c.rdb$character_set_name) from mon$attachments a "
                   "join rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id "
                   "where a.mon$attachment_id = current_connection"),
            "WIN1252");
  EXPECT_EQ(scalar(first, "select current_user from RDB$DATABASE"), "SYSDBA");
  // A null remote protocol means the attachment used no network transport.
  EXPECT_EQ(scalar(first,
                   "select mon$remote_protocol from mon$attachments "
                   "where mon$attachment_id = current_connection"),
            "<null>");

  const std::string firstId = scalar(first, "select current_connection from RDB$DATABASE");
  const std::string secondId = scalar(second, "select current_connection from RDB$DATABASE");
  EXPECT_NE(firstId, secondId);
  // An open connection is closed first, so the call gives a new attachment.
  EXPECT_TRUE(factory().ConnectDB(first));
  EXPECT_NE(scalar(first, "select current_connection from RDB$DATABASE"), firstId);

  // Without the secret, the engine's shipped password; a given path wins.
  install("", std::nullopt);
  TSQLConnectionZYN third;
  // The explicit path overrides the configured DATABASE. With no secret loaded, the password falls
  // back to "masterkey".
  factory().ConnectDB(third, false, false, db.file().string());
  EXPECT_EQ(third.Params().password, "masterkey");
  // Returns a connection that the caller owns, already connected.
  auto owned = factory().criaeRetornaSQLConnectionBanco();
  EXPECT_TRUE(owned->Connected());
  Factory::CloseConnectionDB(owned.get());
  EXPECT_FALSE(owned->Connected());
  // A null pointer must be accepted without throwing, or the test would abort here.
  Factory::CloseConnectionDB(nullptr);
}

TEST_F(ConnectDbTest, DatabaseNameFollowsTheModeSettingAndTheAddress) {
  const std::string file = db.file().string();
  struct Case {
    std::string keys;
    std::string expected;
  };
  const Case cases[] = {
      {"", file},  // IP_DNS absent: 127.0.0.1
      {"IP_DNS=127.0.0.1\r\n", file},
      {"IP_DNS=localhost\r\n", file},
      {"IP_DNS=meu-pc\r\n", file},
      {"IP_DNS=\r\n", file},
      {"IP_DNS=servidor-bd\r\n", "servidor-bd/3050:" + file},
      {"IP_DNS=servidor-bd\r\nFIREBIRD_MODE=auto\r\nFIREBIRD_PORT=3055\r\n", "servidor-bd/3055:" + file},
      {"IP_DNS=servidor-bd\r\nFIREBIRD_MODE=EMBEDDED\r\n", file},
      {"IP_DNS=127.0.0.1\r\nFIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=40001\r\n", "127.0.0.1/40001:" + file},
      {"IP_DNS=\r\nFIREBIRD_MODE=server\r\n", "127.0.0.1/3050:" + file},
      {"IP_DNS=servidor-bd\r\nFIREBIRD_MODE=qualquer\r\n", "servidor-bd/3050:" + file},
  };
  for (const Case& c : cases) {
    install(c.keys);
    EXPECT_EQ(factory().getDataBaseName().DatabaseName, c.expected) << c.keys;
  }
  // Inserts a [GERENCIADOR] section and then reopens [SERVER], so the [PATHS] keys that follow
  // still land in their own section.
  install("[GERENCIADOR]\r\nPORT=60000\r\n[SERVER]\r\n");
  EXPECT_EQ(factory().getPortaGerenciador(), 60000);
  // The configured path comes back unchanged, with no host or port prefix.
  EXPECT_EQ(factory().getCaminhoBanco(), file);
}

TEST_F(ConnectDbTest, ABadPathRaisesTheEngineErrorAndTheExceptionFileHidesThePassword) {
  // The folder exists but this file does not, so the engine reports an I/O error rather than a
  // shutdown.
  const std::string bad = (base / "nao-existe.fdb").string();
  TSQLConnectionZYN connection;
  std::optional<TDBXError_ZYN> caught;
  try {
    factory().ConnectDB(connection, false, false, bad);
  } catch (const TDBXError_ZYN& error) {
    caught = error;
  }
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->className(), "TDBXError_ZYN");
  EXPECT_THAT(caught->what(), HasSubstr("Error while trying to open file"));
  EXPECT_THAT(caught->what(), HasSubstr(bad));
  EXPECT_TRUE(caught->hasErrorCode(isc_io_error));
  EXPECT_FALSE(connection.Connected());
  // Only a shutdown error makes the factory wait and retry, so an I/O error must reach the caller
  // with no sleep recorded.
  EXPECT_EQ(sleeper.sleeps(), 0);  // not a shutdown: no second try
  EXPECT_EQ(caught->retornaDetalheExcecao(), "Usuário: SYSDBA\r\nSenha: ***\r\nCaminho do banco: " + bad);

  // The exception file of the hook carries that text.
  FakeClock clock(makeDateTime(2024, 5, 6, 7, 8, 9));
  ExceptionHook hook(base.path(), "ServidorZYN64", clock);
  hook.jogaExcecaoParaPastaExcecoes(*caught, {});
  std::string file;
  // Reads every file the hook wrote, converting from WIN1252 so the accented label text compares
  // as UTF-8.
  for (const auto& entry : fs::directory_iterator(hook.pastaExcecoes()))
    file += fromWin1252(zyn::test::readFile(entry.path()));
  EXPECT_THAT(file, HasSubstr("TDBXError_ZYN - "));
  EXPECT_THAT(file, HasSubstr("Senha: ***"));
  EXPECT_THAT(file, Not(HasSubstr(kSenha)));

  // Without a password the line stays empty.
  TSQLConnectionZYN none;
  // This connection is opened directly, not through the factory, and gets no password, so the
  // detail comes from the connection itself.
  none.Params().database = bad;
  try {
    none.Open();
    FAIL() << "no exception";
  } catch (const TDBXError_ZYN& error) {
    EXPECT_THAT(error.retornaDetalheExcecao(), HasSubstr("\r\nSenha: \r\n"));
  }
}

// Puts the database back on line when the factory has waited `afterSleeps` times.
class OnlineAfter final : public Sleeper {
 public:
  // `afterSleeps` is matched with equality, so `online` runs exactly once, on that wait.
  OnlineAfter(int afterSleeps, std::function<void()> online)
      : after_(afterSleeps), online_(std::move(online)) {}
  void sleepFor(std::chrono::milliseconds duration) override {
    // Every wait the factory makes must use its shutdown interval; any other duration fails the
    // test.
    EXPECT_EQ(duration, Factory::kIntervaloShutdown);
    if (++sleeps_ == after_) online_();
  }
  int sleeps() const { return sleeps_; }

 private:
  int after_;
  std::function<void()> online_;
  int sleeps_ = 0;
};

// The factory retries a shut-down database a bounded number of times, then rethrows; it succeeds
// if the database comes back within that bound.
TEST_F(ConnectDbTest, WaitsWhileTheDatabaseIsShutDownAndGivesUpAfterTheBound) {
  // Prepends the tool name and the SYSDBA user, then appends the database. An ASSERT inside the
  // lambda returns only from the lambda, but it still marks the test as failed.
  const auto gfix = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"gfix", "-user", "SYSDBA"});
    args.push_back(db.connectionString());
    const auto result = zyn::test::runChild(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
  };
  // A full shutdown with a zero-second force disconnects every attachment at once, so every
  // connect attempt below is refused.
  gfix({"-shut", "full", "-force", "0"});

  TSQLConnectionZYN connection;
  try {
    factory().ConnectDB(connection);
    FAIL() << "no exception";
  } catch (const TDBXError_ZYN& error) {
    EXPECT_TRUE(error.hasErrorCode(isc_shutdown)) << error.what();
  }
  // With N tries there are N−1 waits between them, and none after the last failure.
  EXPECT_EQ(sleeper.sleeps(), Factory::kTentativasShutdown - 1);
  EXPECT_EQ(sleeper.slept(), Factory::kIntervaloShutdown * (Factory::kTentativasShutdown - 1));
  EXPECT_FALSE(connection.Connected());

  ServerConfig config(InstallationLayout(base.path()), sleeper);
  const SecretsFile noSecrets;
  const InstallationPaths paths(InstallationLayout(base.path()), IniFile::load(base / "ServidorZYN.ini"));
  // The database comes back on the third wait, so the fourth try succeeds. This only works while
  // `kTentativasShutdown` is greater than 3.
  OnlineAfter online(3, [&] { gfix({"-online", "normal"}); });
  // Built from scratch with no secrets and an empty computer-name function, and uses the counting
  // sleeper in place of the fixture's fake.
  Factory waiting(Factory::Dependencies{config, noSecrets, paths, MaquinaLocal{ehMaquinaLocal, {}}, online});
  EXPECT_TRUE(waiting.ConnectDB(connection));
  EXPECT_EQ(online.sleeps(), 3);
  EXPECT_TRUE(connection.Connected());
}

TEST_F(ConnectDbTest, LocalAddressCorrectionPointsTheServerAtLoopbackAndTheClientsAtTheMachine) {
  struct Case {
    std::string keys;
    std::string computerName;
    std::string ipAfter;
    std::string conAfter;
  };
  const std::string con = "PORT=211\r\nHOST=antigo\r\nCONTEXT=x\r\n";
  const Case cases[] = {
      {"IP_DNS=meu-pc\r\n", "meu-pc", "127.0.0.1", "PORT=211\r\nHOST=meu-pc\r\nCONTEXT=x\r\n"},
      // "localhost" already reads as 127.0.0.1, so the settings file keeps it.
      {"IP_DNS=localhost\r\nPermiteReconfigurar=1\r\n", "meu-pc", "localhost",
       "PORT=211\r\nHOST=meu-pc\r\nCONTEXT=x\r\n"},
      {"IP_DNS=meu-pc\r\nPermiteReconfigurar=0\r\n", "meu-pc", "meu-pc", con},
      {"IP_DNS=servidor-bd\r\n", "meu-pc", "servidor-bd", con},
      {"IP_DNS=meu-pc\r\n", "", "127.0.0.1", "PORT=211\r\nCONTEXT=x\r\n"},  // no name: no HOST line
  };
  for (const Case& c : cases) {
    install(c.keys, kSenha, c.computerName);
    // Rewritten on each pass because the previous correction may have changed it.
    base.write("modulos/ServerConfiguration.con", con);
    factory().corrigeEnderecoLocal();
    const IniFile ini = IniFile::load(base / "ServidorZYN.ini");
    EXPECT_EQ(ini.readString("SERVER", "IP_DNS", "?"), c.ipAfter) << c.keys;
    EXPECT_EQ(zyn::test::readFile(conFile()), c.conAfter) << c.keys;
  }

  // Through ConnectDB: corrected first, then opened embedded; without the
  // modules' file only the settings change.
  install("IP_DNS=meu-pc\r\n");
  fs::remove(conFile());
  TSQLConnectionZYN connection;
  // The third argument asks for the local address correction before the open. With the connection
  // file gone, only the settings are rewritten, and no connection file is created.
  EXPECT_TRUE(factory().ConnectDB(connection, false, true));
  EXPECT_EQ(connection.Params().database, db.file().string());
  EXPECT_EQ(IniFile::load(base / "ServidorZYN.ini").readString("SERVER", "IP_DNS", "?"), "127.0.0.1");
  EXPECT_FALSE(fs::exists(conFile()));
}

// A row of the hostile-input table: whoever writes the modules share leaves
// a sparse connection file of a gigabyte that takes no disk. The correction
// reads none of it (this process's peak memory stays within 64 MiB): the
// file is removed and told, and the connect goes on.
TEST_F(ConnectDbTest, HostileInputAConnectionFilePastItsBoundIsRemovedAndTheConnectGoesOn) {
  // "meu-pc" makes the correction run during the connect below.
  install("IP_DNS=meu-pc\r\n");
  {
    TSQLConnectionZYN aquece;  // the engine's first attach, outside the measure
    ASSERT_TRUE(factory().ConnectDB(aquece));
  }
  // Writes a sparse file of 2^30 bytes (1,073,741,824), far over the small-file bound.
  zyn::test::writeSparseFile(conFile(), std::uintmax_t{1} << 30);
  // Resets the peak so the measurement below covers only this connect.
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  TSQLConnectionZYN connection;
  EXPECT_TRUE(factory().ConnectDB(connection, false, true));
  // 64L * 1024 KiB is 64 MiB, far less than the file's size, so the file cannot have been read
  // into memory.
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  // Exactly one service message is logged, and it names the file and the bound.
  EXPECT_THAT(logServidor,
              ::testing::ElementsAre("O arquivo " + conFile().string() + " passa do limite de " +
                                     std::to_string(kLimiteArquivoPequeno) + " bytes. Foi removido."));
  EXPECT_FALSE(fs::exists(conFile()));
  // The settings are still corrected even though the connection file was dropped.
  EXPECT_EQ(IniFile::load(base / "ServidorZYN.ini").readString("SERVER", "IP_DNS", "?"), "127.0.0.1");
  EXPECT_EQ(scalar(connection, "select 1 from RDB$DATABASE"), "1");
}

TEST_F(ConnectDbTest, OpensThroughAFirebirdServerAsHostPortPath) {
  // The test needs an installed server program; without it the test fails with the setup hint
  // instead of skipping.
  ASSERT_TRUE(fs::exists(zyn::test::FirebirdServer::kProgram))
      << "firebird3.0-server is missing: run scripts/setup";
  // Starts its own server, passing the same password the default secrets file holds.
  zyn::test::FirebirdServer server(kSenha);
  install("IP_DNS=127.0.0.1\r\nFIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=" + std::to_string(server.port()) +
          "\r\n");
  const std::string expected = "127.0.0.1/" + std::to_string(server.port()) + ":" + db.file().string();
  EXPECT_EQ(factory().getDataBaseName().DatabaseName, expected);

  TSQLConnectionZYN first;
  TSQLConnectionZYN second;
  ASSERT_TRUE(factory().ConnectDB(first));
  ASSERT_TRUE(factory().ConnectDB(second));
  EXPECT_EQ(first.Params().database, expected);
  // "TCPv4" shows the attachment came through the network server, unlike the null protocol of the
  // embedded open.
  EXPECT_EQ(scalar(first,
                   "select mon$remote_protocol from mon$attachments "
                   "where mon$attachment_id = current_connection"),
            "TCPv4");
  EXPECT_NE(scalar(first, "select current_connection from RDB$DATABASE"),
            scalar(second, "select current_connection from RDB$DATABASE"));

  // The table is created and filled through the first attachment and read through the second, so
  // the text makes a full round trip through the server.
  first.ExecuteDirect("create table T (V varchar(10) character set WIN1252)");
  TSQLQueryZYN insert(&first);
  insert.setSQL("insert into T values (:V)");
  insert.ParamByName("V").setString("ação");
  insert.ExecSQL();
  EXPECT_EQ(scalar(second, "select V from T"), "ação");
  // Casting to octets shows the bytes as stored, proving the column kept its WIN1252 encoding
  // rather than a converted form.
  EXPECT_EQ(scalar(second, "select cast(V as varchar(10) character set octets) from T"),
            std::string("a\xE7\xE3o"));

  // The server checks the password: without the secret the shipped one fails.
  install(
      "IP_DNS=127.0.0.1\r\nFIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=" + std::to_string(server.port()) + "\r\n",
      std::nullopt);
  TSQLConnectionZYN refused;
  try {
    factory().ConnectDB(refused);
    FAIL() << "no exception";
  } catch (const TDBXError_ZYN& error) {
    EXPECT_THAT(error.what(), HasSubstr("user name and password are not defined"));
    // The password is masked even when it is the fallback one.
    EXPECT_THAT(error.retornaDetalheExcecao(), HasSubstr("Senha: ***"));
  }
  EXPECT_FALSE(refused.Connected());
}

}  // namespace
}  // namespace zyn
