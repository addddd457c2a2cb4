/*
 * Tests EngineFileUpkeep, the file maintenance built on the engine administration object. It
 * counts inactive indices through a live connection, checks a chosen database or backup file
 * against the installed engine, and builds the lists of libraries and runtime installers. All
 * tests share the EngineInstallation fixture. Steps that act on engine files only log that they do
 * not apply on this platform.
 */
#include "database/admin/engine_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "engine_fixture.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using V = TFirebirdVersion;

class EngineFilesTest : public ::testing::Test {
 protected:
  test::EngineInstallation inst;
  zyn::test::TempDir dir;
  // Declared after inst, so the installation exists before upkeep is built on its motor().
  EngineFileUpkeep upkeep{inst.motor()};
};

TEST_F(EngineFilesTest, InactiveIndicesCountExceptThoseOfTheStagingTables) {
  inst.db.isql(
      "create table T_SIMPLES (A integer, B varchar(10));\n"
      "create index T_SIMPLES_IDX on T_SIMPLES (A);\ncommit;\n");
  TSQLConnectionZYN connection;
  connection.Params().database = inst.db.connectionString();
  connection.Params().userName = "SYSDBA";
  connection.Open();
  TSQLQueryZYN query(&connection);
  // The fresh table's active index leaves nothing to count.
  EXPECT_EQ(EngineFileUpkeep::checkQtdeIndicesInativos(query), 0);

  inst.db.isql("alter index T_SIMPLES_IDX inactive;\ncommit;\n");
  EXPECT_EQ(EngineFileUpkeep::checkQtdeIndicesInativos(query), 1);
  // The count closes the query it used, so the same query can be reused by the next call.
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(EngineFileUpkeep::checkIndicesOk(query));
  // Both overloads, the one taking the query and the one taking the connection, agree on the
  // verdict.
  EXPECT_FALSE(EngineFileUpkeep::checkIndicesOk(connection));

  // The staging tables' indices are switched off by their load on purpose.
  inst.db.isql(
      "alter index T_SIMPLES_IDX active;\nalter index TMP_TCADPRO_IDX1 inactive;\n"
      "alter index TMP_TCADPRO_IDX5 inactive;\ncommit;\n");
  // Inactive indices of the TMP_TCADPRO tables are left out of the count, so only T_SIMPLES_IDX
  // matters, and it is active again.
  EXPECT_EQ(EngineFileUpkeep::checkQtdeIndicesInativos(query), 0);
  EXPECT_TRUE(EngineFileUpkeep::checkIndicesOk(query));
  EXPECT_TRUE(EngineFileUpkeep::checkIndicesOk(connection));

  // A count that cannot be made is no zero.
  connection.Close();
  connection.Params().database = (dir / "nao-existe.fdb").string();
  // With the connection pointed at a missing file, the count throws EDatabaseError instead of
  // reporting zero inactive indices.
  EXPECT_THROW(EngineFileUpkeep::checkQtdeIndicesInativos(query), EDatabaseError);
}

TEST_F(EngineFilesTest, FilesOfAnotherEngineOrNoneAreRefusedAndNothingIsInstalled) {
  int callbacks = 0;
  const auto before = [&] { ++callbacks; };
  const auto after = [&] { ++callbacks; };

  // A database that matches the installed engine passes without an exception.
  upkeep.validaODSBanco_Backup_ComFBInstalado(before, after, false, inst.db.file());

  std::string header = zyn::test::readFile(inst.db.file()).substr(0, 64);
  header[18] = 13;
  const fs::path fb4 = dir.write("fb4.fdb", header);
  try {
    // A header altered to read as engine 4 is refused, and the message names both versions.
    upkeep.validaODSBanco_Backup_ComFBInstalado(before, after, false, fb4);
    FAIL() << "no exception";
  } catch (const EExceptionTratadaInformativa_ZYN& error) {
    EXPECT_THAT(error.what(),
                HasSubstr("A versão do banco selecionada não corresponde a versão do Firebird que "
                          "você está rodando:\r\nVersão do Firebird: Firebird 3\r\n"
                          "Versão do banco: Firebird 4"));
  }
  const fs::path text = dir.write("backup.fbk", "nem banco nem backup");
  try {
    // The true flag treats the file as a backup, and content that is neither a database nor a
    // backup gives the invalid-backup message.
    upkeep.validaODSBanco_Backup_ComFBInstalado(before, after, true, text);
    FAIL() << "no exception";
  } catch (const EExceptionTratadaInformativa_ZYN& error) {
    EXPECT_STREQ(
        error.what(),
        "O arquivo de backup selecionado é inválido, portanto não será possível iniciar o servidor de "
        "aplicação!");
  }

  // A file in use is no verdict: the check ends silently.
  {
    fb::Attachment attachment({.database = inst.db.connectionString()});
    // The database held by an open attachment would time out in the probe, and the check returns
    // without a verdict.
    upkeep.validaODSBanco_Backup_ComFBInstalado(before, after, false, inst.db.file());
  }
  // None of the calls above, whether passing, refusing or giving up, ran the before or after
  // callbacks.
  EXPECT_EQ(callbacks, 0);
}

TEST_F(EngineFilesTest, LibraryAndRuntimeDecisionsAreBuiltButTheFilesBelongToThePackages) {
  // Gathers only the target names of the rows versoesDLL builds for a folder and an engine
  // version.
  const auto targets = [](std::string_view folder, V version) {
    std::vector<std::string> names;
    for (const auto& row : EngineFileUpkeep::versoesDLL(folder, version, "/srv/zyn/servidor"))
      names.push_back(row.alvo);
    return names;
  };
  EXPECT_THAT(targets("/opt/fb/UDF/", V::tfbFirebird3), ElementsAre("DLLExternalFile.dll"));
  // The engine 3 plugins folder has nothing to place.
  EXPECT_THAT(targets("/opt/fb/plugins/", V::tfbFirebird3), IsEmpty());
  EXPECT_THAT(targets("/opt/fb/plugins/", V::tfbFirebird4),
              ElementsAre("msvcp100.dll", "msvcr100.dll", "msvcr100_clr0400.dll"));
  EXPECT_THAT(targets("/opt/fb/udf/", V::tfbFirebird4),
              ElementsAre("DLLExternalFile.dll", "ib_udf.dll", "fbudf.dll", "msvcp100.dll", "msvcr100.dll",
                          "msvcr100_clr0400.dll"));
  EXPECT_THAT(targets("/opt/fb/plugins/udr/", V::tfbFirebird4),
              ElementsAre("msvcp100.dll", "msvcr100.dll", "msvcr100_clr0400.dll", "DLLExternalFile.dll"));
  const auto udf = EngineFileUpkeep::versoesDLL("/opt/fb/UDF/", V::tfbFirebird3, "/srv/zyn/servidor");
  // Each row also carries the 64-bit source name and a fallback folder under the server folder
  // given.
  EXPECT_EQ(udf.front().fonte64, "DLLExternalFile64.dll");
  EXPECT_EQ(udf.front().pastaReserva, fs::path("/srv/zyn/servidor/release/banco/udf"));

  // Without the flag only the two x86 runtime installers are listed. With it there are four
  // command lines.
  EXPECT_THAT(EngineFileUpkeep::comandosDependenciasFB4("/srv/zyn/update", false),
              ElementsAre("\"/srv/zyn/update/RELEASE/UPDATE/vcredist_x86_2010.exe\" /q /norestart",
                          "\"/srv/zyn/update/RELEASE/UPDATE/VC_redist_x86_2015_2022.exe\" /q /norestart"));
  EXPECT_EQ(EngineFileUpkeep::comandosDependenciasFB4("/srv/zyn/update", true).size(), 4u);

  std::vector<std::string> lines;
  const EngineFileUpkeep::TSetLogProc log = [&](const std::string& line) { lines.push_back(line); };
  EXPECT_TRUE(upkeep.CopyDLLs());
  upkeep.CopiarUDFs(log, log);
  upkeep.DefineVersaoDLL("/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF/", log, log);
  upkeep.DefineVersaoDLL("/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins/", log, log);
  upkeep.instalaDepenenciasFB4(log, log);  // engine 3: nothing at all
  upkeep.removeDependenciaFBServicos();
  // CopiarUDFs and the two DefineVersaoDLL calls leave one line each, not two for DefineVersaoDLL.
  // The engine 4 dependency step and removeDependenciaFBServicos log nothing.
  EXPECT_THAT(lines, ElementsAre("CopiarUDFs: " + std::string(TUtilFirebird_ZYN::kNaoAplicavel),
                                 "DefineVersaoDLL: " + std::string(TUtilFirebird_ZYN::kNaoAplicavel)));
}

}  // namespace
}  // namespace zyn
