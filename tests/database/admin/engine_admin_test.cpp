/*
 * Tests the engine administration against a real installed Firebird 3 and the EngineInstallation
 * fixture. They cover version probes of database and backup headers, timeouts on files in use,
 * shutdown detection, version text parsing, server mode names, the temporary folder and the
 * installer command lines. A probe that meets a busy or missing file retries through the fixture's
 * sleeper, so the tests check sleep counts instead of real time. FlockHolder makes a file busy by
 * locking it from a forked child that lives until the holder is destroyed.
 */
#include "database/admin/engine_admin.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "engine_fixture.h"
#include "support/child_process.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using V = TFirebirdVersion;
using O = TFirebirdODS;

// Another process holding an exclusive flock on a file until the object goes.
class FlockHolder {
 public:
  // Forks a child that opens the file, takes an exclusive flock and reports success with one byte
  // on a pipe. If the open, the lock or the write fails, the child exits and the parent's read
  // sees end of file, so the constructor throws instead of returning without a lock.
  explicit FlockHolder(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      // The child waits here until the destructor kills it, and the lock goes with its descriptor
      // when it dies.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent closes its write end first. Otherwise a child that failed before writing would
    // leave a writer open, and this read would block forever instead of returning zero.
    char byte = 0;
    const bool locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!locked) throw std::runtime_error("the holder could not lock " + file.string());
  }
  // SIGKILL ends the pause loop, and waitpid reaps the child, so the lock is gone before the next
  // block of the test runs.
  ~FlockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same child twice.
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

class EngineAdminTest : public ::testing::Test {
 protected:
  test::EngineInstallation inst;
  zyn::test::TempDir dir;
  TUtilFirebird_ZYN& motor() { return inst.motor(); }

  // Each call runs gbak in a child process and writes to the same copia.fbk, replacing any earlier
  // backup. A failed gbak is only an EXPECT, so the test goes on with the path.
  fs::path backupOf(const zyn::test::TestDatabase& db) {
    const fs::path backup = dir / "copia.fbk";
    const auto result =
        zyn::test::runChild({"gbak", "-b", "-user", "SYSDBA", db.connectionString(), backup.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return backup;
  }

  // Expects the probe to give up after the tries, waiting between them.
  template <typename Probe>
  void expectTimeOut(Probe probe, const std::string& what) {
    // Counts sleeps relative to the total before the probe, so earlier probes in the same test do
    // not disturb the figure.
    const int before = inst.sleeper().sleeps();
    EXPECT_THROW(probe(), ETimeOutBancoEmUsoFB) << what;
    // A probe waits between tries but not after the last one, so it sleeps kTentativasSonda - 1
    // times. If kTentativasSonda were 7, that would be 6 sleeps.
    EXPECT_EQ(inst.sleeper().sleeps() - before, TUtilFirebird_ZYN::kTentativasSonda - 1) << what;
  }
};

TEST_F(EngineAdminTest, AFreshDatabaseAndItsBackupProbeAsTheInstalledEngine3) {
  EXPECT_EQ(motor().getODS_Database(inst.db.file()), O::tods12);
  EXPECT_TRUE(motor().isDB_SameVersion_AsInstalledFB(inst.db.file()));

  const fs::path backup = backupOf(inst.db);
  EXPECT_EQ(motor().checkVersaoBackupFirebird(backup), O::tods12);
  EXPECT_TRUE(motor().isBackup_SameVersion_AsInstalledFB(backup));

  // Neither a text file nor a file shorter than a header is any version.
  const fs::path text = dir.write("leia-me.txt", "Este arquivo não é um banco de dados.\n");
  const fs::path tiny = dir.write("curto.fdb", "abc");
  for (const fs::path& file : {text, tiny}) {
    EXPECT_EQ(motor().getODS_Database(file), O::todsInvalid) << file;
    EXPECT_EQ(motor().checkVersaoBackupFirebird(file), O::todsInvalid) << file;
    EXPECT_FALSE(motor().isDB_SameVersion_AsInstalledFB(file)) << file;
  }
  // Unreadable content is a verdict, not a busy file, so none of these probes slept.
  EXPECT_EQ(inst.sleeper().sleeps(), 0);

  // The version bytes of other engines.
  std::string header = zyn::test::readFile(inst.db.file()).substr(0, 64);
  // Writing 13 at offset 18 of a copy of the real header makes the database probe report tods13.
  header[18] = 13;
  EXPECT_EQ(motor().getODS_Database(dir.write("fb4.fdb", header)), O::tods13);
  // Changing the same byte to 11 gives tods11_2, which does not match the installed engine.
  header[18] = 11;
  EXPECT_EQ(motor().getODS_Database(dir.write("fb25.fdb", header)), O::tods11_2);
  EXPECT_FALSE(motor().isDB_SameVersion_AsInstalledFB(dir / "fb25.fdb"));
  std::string gbak = zyn::test::readFile(backup).substr(0, 16);
  // For a backup, the altered byte sits at offset 3 of the gbak header, and 11 there reads as
  // tods13.
  gbak[3] = 11;
  EXPECT_EQ(motor().checkVersaoBackupFirebird(dir.write("fb4.fbk", gbak)), O::tods13);
  EXPECT_FALSE(motor().isBackup_SameVersion_AsInstalledFB(dir / "fb4.fbk"));
}

TEST_F(EngineAdminTest, FilesInUseOrMissingAreTriedSevenTimesThenTimeOut) {
  const fs::path backup = backupOf(inst.db);
  {
    FlockHolder holder(backup);
    // A backup locked by another process times out in the same way as a database does.
    expectTimeOut([&] { motor().checkVersaoBackupFirebird(backup); }, "backup under another process's flock");
  }
  {
    FlockHolder holder(inst.db.file());
    expectTimeOut([&] { motor().getODS_Database(inst.db.file()); }, "database under another process's flock");
  }
  {
    // The embedded Classic engine of this very process holds the file.
    fb::Attachment attachment({.database = inst.db.connectionString()});
    // An attachment in this process holds the database, and the probe still treats it as in use.
    expectTimeOut([&] { motor().getODS_Database(inst.db.file()); }, "database held by the engine");
    expectTimeOut([&] { motor().isDB_SameVersion_AsInstalledFB(inst.db.file()); }, "same check");
  }
  // A missing file in an existing folder is retried like a busy one.
  expectTimeOut([&] { motor().getODS_Database(dir / "ainda-copiando.fdb"); }, "missing file");
  // Five timed-out probes above, each sleeping kTentativasSonda - 1 times for kIntervaloSonda,
  // give this total.
  EXPECT_EQ(inst.sleeper().slept(),
            5 * (TUtilFirebird_ZYN::kTentativasSonda - 1) * TUtilFirebird_ZYN::kIntervaloSonda);

  // A folder that is not there fails at once.
  const int before = inst.sleeper().sleeps();
  // A missing parent folder raises EInOutError at the first try, with no retry.
  EXPECT_THROW(motor().getODS_Database(dir / "sem-pasta" / "banco.fdb"), EInOutError);
  EXPECT_THROW(motor().checkVersaoBackupFirebird(dir / "sem-pasta" / "copia.fbk"), EInOutError);
  EXPECT_EQ(inst.sleeper().sleeps(), before);

  // Once free again the file probes at the first try.
  EXPECT_EQ(motor().getODS_Database(inst.db.file()), O::tods12);
}

TEST_F(EngineAdminTest, TheHeaderTellsAFullShutdownFromTheOtherForms) {
  // The lambda puts gfix and the administrator user before the arguments and the connection string
  // after them. Its ASSERT returns only from the lambda, so a failed gfix does not stop the test.
  const auto gfix = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"gfix", "-user", "SYSDBA"});
    args.push_back(inst.db.connectionString());
    const auto result = zyn::test::runChild(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
  };
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  gfix({"-shut", "full", "-force", "0"});
  EXPECT_TRUE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  // The database goes back online before each new shutdown form, so every form is checked on its
  // own.
  gfix({"-online", "normal"});
  gfix({"-shut", "single", "-force", "0"});
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  gfix({"-online", "normal"});
  gfix({"-shut", "multi", "-force", "0"});
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(inst.db.file()));
  // A missing file reads as not shut down instead of throwing.
  EXPECT_FALSE(TUtilFirebird_ZYN::getDatabaseIsFullShutdown(dir / "nao-existe.fdb"));
}

TEST_F(EngineAdminTest, VersionComesFromTheClientLibraryOrTheAttachedEngine) {
  // Without an attachment the version comes from the client library. With an attachment on the
  // next lines, it comes from the engine serving it.
  EXPECT_EQ(motor().getFirebirdVersion(), V::tfbFirebird3);
  fb::Attachment attachment({.database = inst.db.connectionString()});
  EXPECT_EQ(TUtilFirebird_ZYN::getFirebirdVersion(attachment), V::tfbFirebird3);

  const struct {
    const char* text;
    V version;
  } cases[] = {
      {"3.0.11.33637", V::tfbFirebird3},    {"3.0", V::tfbFirebird3},       {"4.0.2.2816", V::tfbFirebird4},
      {"2.5.1.26351", V::tfbFirebird2_5_1}, {"2.5.8", V::tfbFirebird2_5_8}, {"2.5.9", V::tfbNaoEncontrado},
      {"2.5.10", V::tfbNaoEncontrado},      {"5.0.1", V::tfbNaoEncontrado}, {"", V::tfbNaoEncontrado},
      {"WI-V3.0", V::tfbNaoEncontrado},
  };
  // Only the listed 2.5 levels are recognised, so 2.5.9 and 2.5.10 give tfbNaoEncontrado, as do
  // 5.x, empty text and a prefixed string such as WI-V3.0.
  for (const auto& c : cases) EXPECT_EQ(firebirdVersionFromText(c.text), c.version) << c.text;

  EXPECT_EQ(TFirebirdVersionHelper::toString(V::tfbFirebirdSS2_5_8), "Firebird SuperServer 2.5.8");
  EXPECT_EQ(TFirebirdVersionHelper::toString(V::tfbNaoEncontrado), "Não encontrado");
  EXPECT_EQ(TFirebirdODSHelper::toTFirebirdVersion(O::tods11_2), V::tfbFirebird2_5_8);
  EXPECT_EQ(TFirebirdODSHelper::toVersaoFirebird(O::todsInvalid), "Banco inválido");
  // A 2.5 structure suits only the Classic 2.5 layouts.
  EXPECT_TRUE(TUtilFirebird_ZYN::odsServeMotor(O::tods11_2, V::tfbFirebird2_5_1));
  // The same ODS is refused for the SuperServer 2.5.8 layout, and an invalid ODS suits no engine.
  EXPECT_FALSE(TUtilFirebird_ZYN::odsServeMotor(O::tods11_2, V::tfbFirebirdSS2_5_8));
  EXPECT_FALSE(TUtilFirebird_ZYN::odsServeMotor(O::todsInvalid, V::tfbFirebird3));

  EXPECT_THAT(motor().getFBClient(), HasSubstr("libfbclient.so"));
  EXPECT_EQ(motor().getFirebirdExe(), "/usr/sbin/firebird");
  EXPECT_EQ(motor().GetDirFirebird(), "/usr/lib/x86_64-linux-gnu/firebird/3.0/");
}

TEST_F(EngineAdminTest, ServerModeNamesAndNumbers) {
  const struct {
    const char* name;
    int number;
  } cases[] = {{"SuperClassic", 1}, {"ThreadedShared", 1},    {"Classic", 2}, {"MultiProcess", 2},
               {"Super", 0},        {"ThreadedDedicated", 0}, {"", 0},        {"classic", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TUtilFirebird_ZYN::ServerModeString_To_Int(c.name), c.number) << c.name;
  EXPECT_EQ(TUtilFirebird_ZYN::ServerModeInt_To_String(2), "Classic");
  EXPECT_EQ(TUtilFirebird_ZYN::ServerModeInt_To_String(1), "SuperClassic");
  // A number other than 1 or 2, such as 7, is named Super.
  EXPECT_EQ(TUtilFirebird_ZYN::ServerModeInt_To_String(7), "Super");
}

TEST_F(EngineAdminTest, TemporaryFolderAndItsFreeSpace) {
  // The fixture's own firebird.conf is rewritten, so the engine reads two temporary folders.
  inst.root.write("firebird.conf", "ServerMode = Classic\nTempDirectories = " + (dir / "t1").string() + ";" +
                                       (dir / "t2").string() + "\n");
  EXPECT_EQ(motor().GetParamDirTemp(), "TempDirectories");
  // Only the first entry of the semicolon-separated list is used.
  EXPECT_EQ(motor().getDirTemporario(), (dir / "t1").string());
  fs::create_directories(dir / "t1");
  EXPECT_GT(motor().getEspacoLivreDiscoDirTemporario(), 0);

  int64_t livre = 0, necessario = 0;
  const auto size = static_cast<int64_t>(fs::file_size(inst.db.file()));
  EXPECT_TRUE(motor().getPossuiEspacoLivreSuficienteDiretorioTemporarioFB(
      "127.0.0.1/3050:" + inst.db.file().string(), livre, necessario));
  EXPECT_EQ(necessario, size / 20);
  EXPECT_GT(livre, necessario);  // other tests write to the same disk: no exact figure

  // Without the key: where the engine puts its temporary files by itself.
  inst.root.write("firebird.conf", "ServerMode = Classic\n");
  const char* engineTemp = std::getenv("FIREBIRD_TMP");
  // With the key gone, the folder comes from FIREBIRD_TMP when that is set and not empty, and
  // otherwise from /tmp.
  EXPECT_EQ(motor().getDirTemporario(), engineTemp && *engineTemp ? engineTemp : "/tmp");
}

TEST_F(EngineAdminTest, InstallerCommandLinesAreBuiltButNothingIsInstalledOnLinux) {
  using Factory = TUtilitarioServidorZYN_ServidorInterface_Update;
  const std::string padrao(Factory::kSenhaPadrao);
  // With the default password the engine 3 line gets EnableLegacyClientAuth and no password
  // option. The true flag picks the 64-bit installer.
  EXPECT_EQ(TUtilFirebird_ZYN::linhaComandoInstalacao(V::tfbFirebird3, padrao, true, "/upd/"),
            "\"/upd/firebird3_64.exe\" /log /sp- /verysilent /supressmsgboxes /norestart /closeapplications "
            "/TASKS=\"UseClassicServerTask,UseServiceTask,AutoStartTask,CopyFbClientToSysTask,"
            "EnableLegacyClientAuth\"");
  // Any other password is passed as /SYSDBAPASSWORD, and false picks the 32-bit installer.
  EXPECT_EQ(TUtilFirebird_ZYN::linhaComandoInstalacao(V::tfbFirebird4, "outra", false, "/upd/"),
            "\"/upd/firebird4_32.exe\" /log /sp- /verysilent /supressmsgboxes /norestart /closeapplications "
            "/TASKS=\"UseClassicServerTask,UseServiceTask,AutoStartTask,CopyFbClientToSysTask\" "
            "/SYSDBAPASSWORD=\"outra\"");
  // The 2.5.8 installer takes /LOG and a /COMPONENTS list instead of tasks, and no password
  // appears on its line.
  EXPECT_EQ(TUtilFirebird_ZYN::linhaComandoInstalacao(V::tfbFirebird2_5_8, "outra", true, "/upd/"),
            "\"/upd/firebird25_64.exe\" /LOG /sp- /verysilent /supressmsgboxes /norestart /closeapplications "
            "/COMPONENTS=\"ServerComponent\\ClassicServerComponent,ServerComponent,DevAdminComponent,"
            "ClientComponent\"");
  EXPECT_EQ(TUtilFirebird_ZYN::linhaComandoDesinstalacao("/fb/unins000.exe"),
            "\"/fb/unins000.exe\" /log /silent /NORESTART /clean /supressmessages");

  uint32_t exitCode = 77;
  try {
    // Version 2.5.1 is refused with an exception before the platform is considered.
    motor().installFirebird(V::tfbFirebird2_5_1, exitCode, padrao);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(),
                 "TUtilFirebird_ZYN.installFirebird: Versão incompatível do Firebird informada!");
  }
  // Supported versions only log that the action does not apply here and return false.
  EXPECT_FALSE(motor().installFirebird(V::tfbFirebird3, exitCode, padrao));
  EXPECT_FALSE(motor().uninstallFirebird(exitCode));
  EXPECT_EQ(exitCode, 77u);
  EXPECT_TRUE(inst.logged("TUtilFirebird_ZYN.installFirebird: não se aplica no Linux"));
  EXPECT_TRUE(inst.logged("TUtilFirebird_ZYN.uninstallFirebird: não se aplica no Linux"));

  // An empty log callback trips an assertion. A real callback receives one line saying that
  // nothing is done.
  EXPECT_THROW(motor().trocaDLLsFirebird_402_p_401("/a", "/b", {}), EAssertionFailed);
  std::vector<std::string> lines;
  motor().trocaDLLsFirebird_402_p_401("/a", "/b", [&](const std::string& line) { lines.push_back(line); });
  EXPECT_THAT(lines,
              ::testing::ElementsAre("TUtilFirebird_ZYN.trocaDLLsFirebird_402_p_401: Versão do firebird é "
                                     "diferente da 4, nada a fazer"));
}

}  // namespace
}  // namespace zyn
