// scripts/run prepares the starter installation (the engine root, the
// database with the office's rows, ServidorZYN.ini, the access key) and then
// runs the server, which given --version only says its version. Here in a
// shell without a locale, as a minimal container or a login that sets none
// gives it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.h"
#include "support/isql.h"
#include "support/server_program.h"
#include "support/temp_dir.h"

namespace zyn::server_host {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

TEST(StarterInstallation, ScriptsRunPreparesItInAShellWithoutALocale) {
  const fs::path program = zyn::test::serverProgramPath();
  if (!fs::exists(program)) GTEST_SKIP() << "the server program is not built: " << program;
  const fs::path build = program.parent_path().parent_path().parent_path();
  const zyn::test::TempDir dir;
  const fs::path install = dir / "zyn";
  const auto run = zyn::test::runChild(
      {"env", "-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "FIREBIRD", "-u", "FIREBIRD_LOCK",
       "ZYN_INSTALL_DIR=" + install.string(), "ZYN_BUILD_DIR=" + build.string(),
       (fs::path(ZYN_DATA_DIR).parent_path() / "scripts" / "run").string(), "--version"},
      {}, std::chrono::seconds(280));
  ASSERT_FALSE(run.timedOut) << run.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("ServidorZYN64 "));

  const fs::path root = install / "firebird";
  const auto office = zyn::test::runIsql(
      {"-q", "-ch", "UTF8", "-user", "SYSDBA", (install / "dados" / "ZYN.FDB").string()},
      "set list on;\nselect BDPERSONALIZACAO from TPERSONALIZACAO where BDCODIGO = 1001;\n",
      {"FIREBIRD=" + root.string(), "FIREBIRD_LOCK=" + (root / "lock").string()}, std::chrono::seconds(60));
  EXPECT_THAT(office.output, HasSubstr("Escritório de demonstração"));
  // The schema's minimums come from isql's counts of the starter schema.
  EXPECT_THAT(zyn::test::readFile(install / "servidor" / "ServidorZYN.ini"),
              ContainsRegex("MINIMO_TABELAS=[1-9][0-9]*\r\nMINIMO_INDICES=[1-9]"));
}

}  // namespace
}  // namespace zyn::server_host
