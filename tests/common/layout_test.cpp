/*
 * These tests check InstallationLayout, which derives sibling folders from the base folder and
 * chooses that base from an argument, the environment or the executable. They also check
 * InstallationPaths, which places each fixed file under the base unless the INI file's [paths]
 * section names it. Sibling folders replace a path component named "servidor", matched without
 * regard to letter case. When there is no such component, the sibling goes beside the base folder.
 */
#include "common/config/layout.h"

#include <gtest/gtest.h>

#include "common/files/ini_file.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;
using zyn::test::TempDir;

TEST(InstallationLayoutTest, SiblingsReplaceTheServerComponentInAnyCase) {
  struct Case {
    const char* base;
    const char* modules;
  };
  // "servidores" does not match, because the whole component must be "servidor". A trailing slash
  // is ignored.
  const Case cases[] = {
      {"/opt/zyn/servidor", "/opt/zyn/modulos"},
      {"/opt/zyn/SERVIDOR", "/opt/zyn/modulos"},
      {"/opt/zyn/Servidor/", "/opt/zyn/modulos"},
      // Only that component changes; the rest keeps its letter case.
      {"/Opt/ZYN/servidor/bin", "/Opt/ZYN/modulos/bin"},
      // No such component: the sibling lies beside the base folder.
      {"/srv/app", "/srv/modulos"},
      {"/srv/servidores", "/srv/modulos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const InstallationLayout layout{fs::path(c.base)};
    EXPECT_EQ(layout.modulesDir(), fs::path(c.modules));
  }
  const InstallationLayout layout{fs::path("/opt/zyn/SERVIDOR")};
  EXPECT_EQ(layout.updateDir(), fs::path("/opt/zyn/update"));
  // The config file stays under the base folder with the base's own letter case. Only sibling
  // folders swap the component.
  EXPECT_EQ(layout.configFile(), fs::path("/opt/zyn/SERVIDOR/ServidorZYN.ini"));
}

TEST(InstallationLayoutTest, BaseFolderComesFromArgumentThenEnvironmentThenExecutable) {
  const fs::path executable = "/opt/zyn/servidor/ServidorZYN64";
  // An argument is normalized lexically. No argument means the environment value is used. An empty
  // argument with an empty environment value falls back to the executable's folder. A relative
  // argument is resolved against the current directory.
  EXPECT_EQ(InstallationLayout::resolveBaseDir(fs::path("/a/b/../c"), "/env", executable), fs::path("/a/c"));
  EXPECT_EQ(InstallationLayout::resolveBaseDir(std::nullopt, "/env", executable), fs::path("/env"));
  EXPECT_EQ(InstallationLayout::resolveBaseDir(fs::path(), "", executable), fs::path("/opt/zyn/servidor"));
  EXPECT_EQ(InstallationLayout::resolveBaseDir(fs::path("rel"), nullptr, executable),
            fs::current_path() / "rel");
}

class InstallationPathsTest : public ::testing::Test {
 protected:
  InstallationPaths pathsFor(std::string_view iniText) {
    const fs::path file = dir_.write("servidor/ServidorZYN.ini", iniText);
    return InstallationPaths(layout_, IniFile::load(file));
  }
  // dir_ is declared before layout_, so it exists when layout_ is initialized from it. The INI
  // file is written under servidor/ so that it lands in that base folder.
  TempDir dir_;
  InstallationLayout layout_{dir_ / "servidor"};
};

TEST_F(InstallationPathsTest, FixedPathsDefaultUnderTheBaseFolder) {
  const InstallationPaths paths = pathsFor("[SERVER]\r\nPORT=211\r\n");
  const fs::path base = dir_ / "servidor";
  EXPECT_EQ(paths.bdcliDir(), base / "bdcli");
  EXPECT_EQ(paths.rapidaZynFile(), base / "bdcli/rapida.zyn");
  EXPECT_EQ(paths.wsdevZynFile(), base / "bdcli/wsdev.zyn");
  // By default the server configuration file lives in the modulos sibling, not under the base
  // folder.
  EXPECT_EQ(paths.serverConfigurationFile(), dir_ / "modulos/ServerConfiguration.con");
  EXPECT_EQ(paths.zynEnvFile(), base / "zyn.env");
  EXPECT_EQ(paths.queryLogFile(), base / "QueryLog.txt");
  EXPECT_EQ(paths.geradorVersaoDir(), base / "FinalBuilder 7");
}

TEST_F(InstallationPathsTest, PathsSectionOverridesEachPath) {
  // Overriding BDCLI moves rapida.zyn with it, while WSDEV_ZYN names its own file. A value of only
  // spaces keeps the default. The ".." steps are resolved lexically from the base, giving
  // dir_/cfg.
  const InstallationPaths paths = pathsFor(
      "[paths]\r\n"
      "BDCLI=/etc/zyn/dev\r\n"              // absolute
      "WSDEV_ZYN=/tmp/outro/wsdev.zyn\r\n"  // explicit beats the folder
      "ZYN_ENV=conf/zyn.env\r\n"            // relative to the base folder
      "QUERY_LOG=  \r\n"                    // empty keeps the default
      "SERVER_CONFIGURATION=../modulos/../cfg/ServerConfiguration.con\r\n");
  const fs::path base = dir_ / "servidor";
  EXPECT_EQ(paths.bdcliDir(), fs::path("/etc/zyn/dev"));
  EXPECT_EQ(paths.rapidaZynFile(), fs::path("/etc/zyn/dev/rapida.zyn"));
  EXPECT_EQ(paths.wsdevZynFile(), fs::path("/tmp/outro/wsdev.zyn"));
  EXPECT_EQ(paths.zynEnvFile(), base / "conf/zyn.env");
  EXPECT_EQ(paths.queryLogFile(), base / "QueryLog.txt");
  EXPECT_EQ(paths.serverConfigurationFile(), dir_ / "cfg/ServerConfiguration.con");
}

}  // namespace
}  // namespace zyn
