#include "database/admin/db_maintenance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/config/update_state.h"
#include "common/files/ini_file.h"
#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "engine_fixture.h"
#include "support/firebird_server.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Splits on '\n' without a trailing empty piece: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps
// the empty middle line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A program standing in for gfix: records its arguments (one per line, a
// "--" line after each run) and its environment, then behaves as `tail`
// says (exits, fails, hangs).
class GfixStandIn {
 public:
  // The script appends each argument on its own line, then a "--" line. It appends the whole
  // environment and its own PID ($$), then runs tail. When tail starts with exec, the recorded PID
  // is the process that stays alive.
  GfixStandIn(const zyn::test::TempDir& dir, const std::string& tail = "exit 0")
      : program_(dir / "gfix"), argv_(dir / "argv.txt"), env_(dir / "env.txt"), pids_(dir / "pids.txt") {
    dir.write("gfix",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" >> '" +
                  argv_.string() +
                  "'\n"
                  "echo -- >> '" +
                  argv_.string() +
                  "'\n"
                  "env >> '" +
                  env_.string() +
                  "'\n"
                  "echo $$ >> '" +
                  pids_.string() + "'\n" + tail + "\n");
    ::chmod(program_.c_str(), 0755);
  }
  const fs::path& program() const { return program_; }
  std::string pathKey() const { return "GFIX=" + program_.string() + "\r\n"; }

  // The argument vectors of the runs, in order.
  std::vector<std::vector<std::string>> runs() const {
    // Starts with one open vector, and each "--" opens the next. The final pop_back drops the one
    // opened by the last "--". Empty lines are skipped.
    std::vector<std::vector<std::string>> all(1);
    if (!fs::exists(argv_)) return {};
    for (const auto& line : linesOf(zyn::test::readFile(argv_))) {
      if (line == "--")
        all.emplace_back();
      else if (!line.empty())
        all.back().push_back(line);
    }
    all.pop_back();
    return all;
  }
  std::string environment() const { return fs::exists(env_) ? zyn::test::readFile(env_) : ""; }
  std::string arguments() const { return fs::exists(argv_) ? zyn::test::readFile(argv_) : ""; }
  std::vector<int> pids() const {
    std::vector<int> all;
    if (fs::exists(pids_))
      for (const auto& line : linesOf(zyn::test::readFile(pids_)))
        if (!line.empty()) all.push_back(std::stoi(line));
    return all;
  }

 private:
  fs::path program_, argv_, env_, pids_;
};

std::string scalar(const std::string& database, const std::string& sql) {
  fb::Attachment attachment({.database = database, .user = "SYSDBA"});
  fb::Transaction transaction(attachment);
  fb::Statement statement(attachment, transaction, sql);
  fb::ResultSet rows = statement.openCursor(transaction);
  return rows.fetch() ? rows.getString(size_t{0}).value_or("<null>") : "<none>";
}

class DbMaintenanceTest : public ::testing::Test {
 protected:
  test::EngineInstallation inst;
  zyn::test::TempDir dir;
  TUtilFirebird_ZYN_Nivra& motor() { return inst.motor(); }
  std::string db() const { return inst.db.file().string(); }
};

// Every run's command line ends with -user, the user and the database, with no password argument.
// The FDBRunSweep call passes "sysdba" yet its run shows SYSDBA. The Padrao variants act on the
// main database, and FDBSet_USE_ALL_SPACE(true) becomes "-use full".
TEST_F(DbMaintenanceTest, TheGfixFamilyHandsNoPasswordToAnyProgram) {
  GfixStandIn gfix(dir);
  ::setenv("ISC_USER", "intruso", 1);  // inherited by the server: still not handed on
  inst.install("", gfix.pathKey());
  const std::string outro = (dir / "outro.fdb").string();

  motor().FDBSweep0(db());
  EXPECT_TRUE(motor().FDBSetPageBuffers(db(), 3000));
  motor().FDB1SYSDBAApenas(db());
  motor().FDBDenyNovasConexoes(db());
  motor().FDBDerrubaTudo(db());
  motor().FDBOnline(db());
  motor().FDBSetForcedWrites(db(), TForceWrite::fwSync);
  motor().FDBSetForcedWrites(outro, TForceWrite::fwAsync);
  motor().FDBSetForcedWrites(outro, "SYSDBA", std::string(test::kSenhaTeste), false);
  motor().FDBSet_USE_ALL_SPACE(true);
  motor().FDBSetForcedWritesBasePadrao();
  motor().FDBRunSweepPadrao(0);
  motor().FDBRunSweep("sysdba", std::string(test::kSenhaTeste), db(), 5);
  motor().FDBDenyNovasConexoesPadrao();
  motor().FDBOnlineBasePadrao();
  motor().FDBSweep0Padrao();
  ::unsetenv("ISC_USER");

  using Args = std::vector<std::string>;
  // Appends the tail that every expected run shares, with SYSDBA as the default user.
  const auto run = [&](Args options, const std::string& database, const std::string& user = "SYSDBA") {
    options.insert(options.end(), {"-user", user, database});
    return options;
  };
  EXPECT_THAT(gfix.runs(), ElementsAreArray({
                               run({"-h", "0"}, db()),
                               run({"-buffers", "3000"}, db()),
                               run({"-shut", "single", "-force", "0"}, db()),
                               run({"-shut", "full", "-force", "0"}, db()),
                               run({"-shut", "-force", "0"}, db()),
                               run({"-o"}, db()),
                               run({"-w", "sync"}, db()),
                               run({"-w", "async"}, outro),
                               run({"-w", "async"}, outro),
                               run({"-use", "full"}, db()),
                               run({"-w", "sync"}, db()),
                               run({"-sweep"}, db()),
                               run({"-sweep"}, db()),
                               run({"-shut", "full", "-force", "0"}, db()),
                               run({"-o"}, db()),
                               run({"-h", "0"}, db()),
                           }));
  EXPECT_THAT(gfix.arguments(), Not(HasSubstr(std::string(test::kSenhaTeste))));
  EXPECT_THAT(gfix.environment(), Not(HasSubstr(std::string(test::kSenhaTeste))));
  EXPECT_THAT(gfix.environment(), Not(HasSubstr("ISC_PASSWORD")));
  EXPECT_THAT(gfix.environment(), Not(HasSubstr("ISC_USER")));
  // gfix gets FIREBIRD pointing at the engine root.
  EXPECT_THAT(gfix.environment(), HasSubstr("FIREBIRD=" + inst.root.path().string() + "\n"));
  // The test process itself must not have gained ISC_PASSWORD either.
  EXPECT_EQ(std::getenv("ISC_PASSWORD"), nullptr);
  for (const auto& line : inst.log) EXPECT_THAT(line, Not(HasSubstr(std::string(test::kSenhaTeste))));

  EXPECT_TRUE(inst.logged("Executando \"FDBSweep0\" no banco " + db()));
  EXPECT_TRUE(inst.logged("Executando \"FDBSetForcedWritesBasePadrao\" no banco " + outro));
  EXPECT_TRUE(inst.logged("Executando \"FDBRunSweepPadrao\" no banco " + db()));
  EXPECT_TRUE(inst.logged("Executando \"FDBSweep0Padrao\" no banco " + db()));
}

// In SERVER mode with IP_DNS, the main database name gains "host/3050:" when no FIREBIRD_PORT is
// set. Both spellings are refused. No run and no log line appear, so the check comes before the
// "Executando" log line.
TEST_F(DbMaintenanceTest, AsyncWritesAreRefusedForTheMainDatabaseBeforeAnythingRuns) {
  GfixStandIn gfix(dir);
  inst.install("FIREBIRD_MODE=SERVER\r\nIP_DNS=10.20.30.40\r\n", gfix.pathKey());
  const std::string comHost = "10.20.30.40/3050:" + db();
  EXPECT_EQ(motor().getDataBaseName(true), comHost);
  EXPECT_EQ(motor().getDataBaseName(false), db());
  for (const std::string& name : {comHost, db()}) {
    try {
      motor().FDBSetForcedWrites(name, TForceWrite::fwAsync);
      FAIL() << "no exception for " << name;
    } catch (const EArgumentException& error) {
      EXPECT_STREQ(error.what(), "Não é pemitido ForceWrite Async para o banco quente!");
    }
  }
  EXPECT_THAT(gfix.runs(), IsEmpty());
  EXPECT_THAT(inst.log, IsEmpty());
}

// The engine root's ServerMode is Classic, so the page-buffer rule gives 2000. Every value is read
// back through a fresh attachment after the call.
TEST_F(DbMaintenanceTest, ARealGfixChangesTheHeaderThatAFreshAttachmentShows) {
  // The engine root says Classic: the page buffers of the Classic rule.
  EXPECT_EQ(motor().getConfigFirebirdConf("ServerMode"), "Classic");
  EXPECT_TRUE(motor().FDBSetPageBuffersPadrao());
  motor().FDBSweep0Padrao();
  EXPECT_EQ(scalar(db(), "select mon$page_buffers from mon$database"), "2000");
  EXPECT_EQ(scalar(db(), "select mon$sweep_interval from mon$database"), "0");

  EXPECT_TRUE(motor().FDBSetPageBuffers(db(), 3000));
  motor().FDBSetForcedWrites(db(), TForceWrite::fwSync);
  EXPECT_EQ(scalar(db(), "select mon$page_buffers from mon$database"), "3000");
  EXPECT_EQ(scalar(db(), "select mon$forced_writes from mon$database"), "1");

  motor().FDBDenyNovasConexoesPadrao();
  EXPECT_TRUE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  motor().FDBOnlineBasePadrao();
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  motor().FDBRunSweepPadrao(1);
  EXPECT_FALSE(inst.logged("o gfix terminou com o código"));

  // A missing database: gfix's complaint reaches the class log.
  EXPECT_FALSE(motor().FDBSetPageBuffers((dir / "nao-existe.fdb").string(), 3000));
  EXPECT_TRUE(inst.logged("FDBSetPageBuffers: o gfix terminou com o código"));

  // No ServerMode: no rule, nothing runs.
  inst.root.write("firebird.conf", "TempDirectories = /tmp\n");
  inst.log.clear();
  EXPECT_FALSE(motor().FDBSetPageBuffersPadrao());
  EXPECT_THAT(inst.log, ElementsAre("Executando \"FDBSetPageBuffersPadrao\" no banco " + db()));
}

// A failing gfix's exit code and output are logged. An operation with no result, such as
// FDBSweep0, logs the failure but never raises.
TEST_F(DbMaintenanceTest, FailuresOfGfixAreLoggedAndAHungOneIsEndedTwice) {
  {
    GfixStandIn failing(dir, "echo 'database file appears corrupt'\nexit 3");
    inst.install("", failing.pathKey());
    EXPECT_FALSE(motor().FDBSetPageBuffers(db(), 3000));
    motor().FDBSweep0(db());  // no result: logged, never raised
    EXPECT_TRUE(
        inst.logged("FDBSetPageBuffers: o gfix terminou com o código 3: database file appears corrupt"));
    EXPECT_TRUE(inst.logged("FDBSweep0: o gfix terminou com o código 3"));
  }

  // A gfix path that does not exist is logged as "could not run", not as an exit code.
  inst.install("", "GFIX=" + (dir / "sem-gfix").string() + "\r\n");
  EXPECT_FALSE(motor().FDBSetPageBuffers(db(), 3000));
  EXPECT_TRUE(inst.logged("FDBSetPageBuffers: não foi possível executar o gfix"));

  zyn::test::TempDir hungDir;
  GfixStandIn hung(hungDir, "exec sleep 600");
  TUtilFirebird_ZYN_Nivra::Limites limites;
  limites.derrubaTudo = std::chrono::milliseconds(300);
  inst.install("", hung.pathKey(), limites);
  inst.log.clear();
  motor().FDBDerrubaTudo(db());
  EXPECT_EQ(hung.runs().size(), 2u);
  EXPECT_TRUE(inst.logged("MATOU o gfix.exe por estar rodando a mais de 3 minutos. Tentando novamente... "));
  EXPECT_TRUE(inst.logged("MESMO RODANDO O GFIX.EXE 2 VEZES ELE AINDA TRAVOU, CONTINUANDO... "));
  for (const int pid : hung.pids()) EXPECT_FALSE(platform::processAlive(pid)) << pid;
}

TEST_F(DbMaintenanceTest, TemporaryFolderIsCheckedAndFallsBackBesideTheDatabase) {
  // With no TEMP_DIRECTORIES key, the folder is "temp" beside the database, and it is created.
  const fs::path padrao = inst.db.folder() / "temp";
  const auto temporaryDirectories = [&] {
    return IniFile::load(inst.base / "ServidorZYN.ini").readString("SERVER", "TEMP_DIRECTORIES", "<none>");
  };
  EXPECT_EQ(motor().getDirectoryTempFirebird(), padrao.string());
  EXPECT_TRUE(fs::is_directory(padrao));

  // A usable absolute folder is created, written to ServidorZYN.ini, and left empty after the
  // write probe.
  const fs::path usable = dir / "fbtemp" / "novo";
  inst.install("TEMP_DIRECTORIES=" + usable.string() + "\r\n", "");
  EXPECT_EQ(motor().getDirectoryTempFirebird(), usable.string());
  EXPECT_TRUE(fs::is_directory(usable));
  EXPECT_THAT(zyn::test::readFile(inst.base / "ServidorZYN.ini"), HasSubstr(usable.string()));
  EXPECT_TRUE(fs::is_empty(usable));  // the probe file is gone

  // A path under a regular file and a relative path are both unusable. Each falls back to the
  // default folder, which is also written back to the INI.
  const fs::path underAFile = dir.write("arquivo", "x") / "temp";
  for (const std::string& unusable : {underAFile.string(), std::string("temp-relativo")}) {
    inst.install("TEMP_DIRECTORIES=" + unusable + "\r\n", "");
    EXPECT_EQ(motor().getDirectoryTempFirebird(), padrao.string()) << unusable;
    EXPECT_EQ(temporaryDirectories(), padrao.string()) << unusable;
  }
}

// Only regular files whose names start with fb, in either case, are deleted. fbdir and fblink
// match the prefix but are a directory and a symlink, so they and the symlink's target survive.
TEST_F(DbMaintenanceTest, CleaningTemporaryFilesDeletesOnlyTheEnginesOrdinaryFiles) {
  const fs::path temp = inst.db.folder() / "temp";
  fs::create_directories(temp / "fbdir");
  for (const char* name : {"fb_sort_a1", "FB_merge", "outro.txt"})
    dir.write(name, "x"), fs::copy(dir / name, temp / name);
  const fs::path elsewhere = dir.write("fb_alheio", "de outro lugar");
  fs::create_symlink(elsewhere, temp / "fblink");

  motor().limpaTempFilesFirebird();
  EXPECT_FALSE(fs::exists(temp / "fb_sort_a1"));
  EXPECT_FALSE(fs::exists(temp / "FB_merge"));
  EXPECT_TRUE(fs::exists(temp / "outro.txt"));
  EXPECT_TRUE(fs::is_directory(temp / "fbdir"));
  EXPECT_TRUE(fs::is_symlink(temp / "fblink"));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(inst.logged("Limpando arquivos temporários do firebird, diretório: " + temp.string()));
}

TEST_F(DbMaintenanceTest, WaitConnectWaitsForUpdatesAndUnreachableEnginesWithinItsBound) {
  TUtilFirebird_ZYN_Nivra::Limites limites;
  limites.waitConnect = std::chrono::seconds(5);
  // WaitConnect sleeps in steps of kIntervaloWaitConnect, so the bound is the number of sleeps
  // that fit in waitConnect.
  const int bound = static_cast<int>(limites.waitConnect / TUtilFirebird_ZYN_Nivra::kIntervaloWaitConnect);
  // EmProcesso=1 marks an update as running for the whole test.
  TSettings update(dir.write("update.unx", "[UPDATE]\r\nEmProcesso=1\r\n"), inst.sleeper());
  inst.install("", "", limites, &update);
  const auto connection = [](const std::string& database) {
    auto made = std::make_unique<TSQLConnectionZYN>();
    made->Params().database = database;
    made->Params().userName = "SYSDBA";
    return made;
  };

  // An update still running after the bound no longer holds the open back.
  auto local = connection(db());
  int before = inst.sleeper().sleeps();
  // With true, WaitConnect waits out the running update for exactly the bound and then connects
  // anyway. With false, it ignores the update and connects without sleeping.
  motor().WaitConnect(*local, true);
  EXPECT_TRUE(local->Connected());
  EXPECT_EQ(inst.sleeper().sleeps() - before, bound);
  local->Close();
  before = inst.sleeper().sleeps();
  motor().WaitConnect(*local, false);
  EXPECT_TRUE(local->Connected());
  EXPECT_EQ(inst.sleeper().sleeps(), before);

  // Nothing listens on port 1: tried until the bound, then the engine's error.
  auto unreachable = connection("127.0.0.1/1:" + db());
  before = inst.sleeper().sleeps();
  EXPECT_THROW(motor().WaitConnect(*unreachable, false), TDBXError_ZYN);
  EXPECT_EQ(inst.sleeper().sleeps() - before, bound);
  EXPECT_FALSE(unreachable->Connected());

  // Any other failure raises at once.
  auto missing = connection((dir / "nao-existe.fdb").string());
  before = inst.sleeper().sleeps();
  EXPECT_THROW(motor().WaitConnect(*missing, false), TDBXError_ZYN);
  EXPECT_EQ(inst.sleeper().sleeps(), before);
}

// The service reports PID 4242. With SERVER mode and a local IP_DNS, the restart logs the PID,
// stops the service at least once, starts it once, and logs the restart last.
TEST_F(DbMaintenanceTest, EngineRestartGoesToTheLocalServersUnitOnly) {
  auto& service = inst.serviceManager.add("FirebirdServerDefaultInstance");
  service.status = {platform::ServiceState::Running, 0, 4242};
  std::vector<std::string> lines;
  const TFirebirdLogProc log = [&](const std::string& line) { lines.push_back(line); };

  inst.install("FIREBIRD_MODE=SERVER\r\nIP_DNS=127.0.0.1\r\n", "");
  motor().reiniciaServicoFirebird(log);
  EXPECT_GE(service.stopRequests, 1);
  EXPECT_EQ(service.startRequests, 1);
  EXPECT_EQ(service.status.state, platform::ServiceState::Running);
  EXPECT_EQ(lines.front(), "PID do serviço do firebird: 4242");
  EXPECT_EQ(lines.at(1), "Parando o serviço do firebird (1)");
  EXPECT_EQ(lines.back(), "Reiniciando serviço do firebird");

  const int stops = service.stopRequests;
  // A remote IP_DNS, or no SERVER mode at all, logs a single "nada a reiniciar" line and sends no
  // stop or start request.
  for (const std::string& keys :
       {std::string("FIREBIRD_MODE=SERVER\r\nIP_DNS=10.1.1.1\r\n"), std::string()}) {
    inst.install(keys, "");
    lines.clear();
    motor().reiniciaServicoFirebird(log);
    EXPECT_THAT(lines, ElementsAre(HasSubstr("nada a reiniciar"))) << keys;
  }
  EXPECT_EQ(service.stopRequests, stops);
  EXPECT_EQ(service.startRequests, 1);
}

// Classic-like modes get 2000 pages. Super gets 50000 on version 3, and Super or ThreadedDedicated
// gets 25000 on version 4. 0 means no rule: an empty mode on 3, a mode spelled in lower case, the
// SS2_5_8 version or an unknown version.
TEST_F(DbMaintenanceTest, PageBufferRuleAndThePasswordDatabaseNotice) {
  using V = TFirebirdVersion;
  const struct {
    V version;
    const char* mode;
    int pages;
  } cases[] = {
      {V::tfbFirebird2_5_1, "", 2000},
      {V::tfbFirebird3, "Classic", 2000},
      {V::tfbFirebird3, "SuperClassic", 2000},
      {V::tfbFirebird4, "MultiProcess", 2000},
      {V::tfbFirebird3, "Super", 50000},
      {V::tfbFirebird4, "Super", 25000},
      {V::tfbFirebird4, "ThreadedDedicated", 25000},
      {V::tfbFirebird3, "", 0},
      {V::tfbFirebird3, "classic", 0},
      {V::tfbFirebirdSS2_5_8, "Super", 0},
      {V::tfbNaoEncontrado, "Classic", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUtilFirebird_ZYN_Nivra::paginasCachePadrao(c.version, c.mode), c.pages) << c.mode;

  // Only the engine's own error with this message logs the corruption notice. The call still
  // answers false. Neither a similar message in an EInOutError nor another engine message logs
  // anything.
  const fb::FbError engine("Your user name and password are not defined. Cannot attach to password database");
  EXPECT_FALSE(motor().checkExcecoesTratadasZYN(engine));
  EXPECT_THAT(inst.log, ElementsAre(HasSubstr("Foi detectada uma corrupção no Firebird")));
  inst.log.clear();
  EXPECT_FALSE(motor().checkExcecoesTratadasZYN(EInOutError("cannot attach to password database")));
  EXPECT_FALSE(motor().checkExcecoesTratadasZYN(fb::FbError("lock conflict on no wait transaction")));
  EXPECT_THAT(inst.log, IsEmpty());
}

TEST_F(DbMaintenanceTest, AFirebirdServerGetsTheActionsThroughTheServicesApiWithThePassword) {
  // The test needs the firebird3.0-server program installed and stops at once without it.
  ASSERT_TRUE(fs::exists(zyn::test::FirebirdServer::kProgram))
      << "firebird3.0-server is missing: run scripts/setup";
  zyn::test::FirebirdServer server(test::kSenhaTeste);
  GfixStandIn gfix(dir);
  inst.install(
      "FIREBIRD_MODE=SERVER\r\nIP_DNS=127.0.0.1\r\nFIREBIRD_PORT=" + std::to_string(server.port()) + "\r\n",
      gfix.pathKey());
  const std::string main = motor().getDataBaseName(true);
  ASSERT_EQ(main, "127.0.0.1/" + std::to_string(server.port()) + ":" + db());

  EXPECT_TRUE(motor().FDBSetPageBuffers(main, 5000));
  motor().FDBSweep0Padrao();
  motor().FDBRunSweepPadrao(1);
  motor().FDBDenyNovasConexoesPadrao();
  EXPECT_TRUE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  motor().FDBOnlineBasePadrao();
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  EXPECT_THAT(gfix.runs(), IsEmpty());  // no program, so no command line and no environment
  EXPECT_EQ(std::getenv("ISC_PASSWORD"), nullptr);
  for (const auto& line : inst.log) EXPECT_THAT(line, Not(HasSubstr(std::string(test::kSenhaTeste))));
  for (const auto& line : inst.log)
    EXPECT_THAT(line, ::testing::StartsWith("Executando ")) << "a failure logged";

  fb::Attachment attachment({.database = main, .user = "SYSDBA", .password = std::string(test::kSenhaTeste)});
  fb::Transaction transaction(attachment);
  fb::Statement statement(attachment, transaction,
                          "select mon$page_buffers, mon$sweep_interval from mon$database");
  fb::ResultSet rows = statement.openCursor(transaction);
  ASSERT_TRUE(rows.fetch());
  EXPECT_EQ(rows.getInt64(size_t{0}), 5000);
  EXPECT_EQ(rows.getInt64(size_t{1}), 0);
  rows.close();
  transaction.commit();
  attachment.close();

  // The server checks the password: another one is refused, and the refusal logged.
  inst.senha = "outra-senha";
  inst.install(
      "FIREBIRD_MODE=SERVER\r\nIP_DNS=127.0.0.1\r\nFIREBIRD_PORT=" + std::to_string(server.port()) + "\r\n",
      gfix.pathKey());
  EXPECT_FALSE(motor().FDBSetPageBuffers(main, 6000));
  EXPECT_TRUE(inst.logged("FDBSetPageBuffers: Your user name and password are not defined"));
  EXPECT_THAT(gfix.runs(), IsEmpty());
}

}  // namespace
}  // namespace zyn
