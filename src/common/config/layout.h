#pragma once
// Where an installation keeps its files. The base folder stands for the
// Windows programs' "executable folder": the server folder of an installation
// ("<root>/servidor"), beside its siblings "modulos" and "update".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zyn {

class IniFile;

class InstallationLayout {
 public:
  // The base folder: the --base-dir argument, else ZYN_BASE_DIR, else the
  // executable's folder; made absolute and normal.
  static std::filesystem::path resolveBaseDir(const std::optional<std::filesystem::path>& argument,
                                              const char* environment,
                                              const std::filesystem::path& executable);

  explicit InstallationLayout(std::filesystem::path baseDir);

  const std::filesystem::path& baseDir() const { return base_; }
  std::filesystem::path file(std::string_view name) const { return base_ / name; }

  // The sibling folder: every path component equal to "servidor" (in any
  // letter case) replaced by `name`; a base folder without such a component
  // has its siblings beside it.
  std::filesystem::path sibling(std::string_view name) const;
  std::filesystem::path modulesDir() const { return sibling("modulos"); }
  std::filesystem::path updateDir() const { return sibling("update"); }

  std::filesystem::path tempDir() const { return base_ / "temp"; }
  std::filesystem::path logDir() const { return base_ / "log"; }
  std::filesystem::path monDir() const { return base_ / "mon"; }
  std::filesystem::path runDir() const { return base_ / "run"; }
  std::filesystem::path configFile() const { return base_ / "ServidorZYN.ini"; }

 private:
  std::filesystem::path base_;
};

// The files and folders that the Windows programs kept at fixed places of the
// system drive. Each is a key of the [PATHS] section of ServidorZYN.ini, read
// once when the object is made; a missing or empty key keeps the default, and
// a relative value is taken from the base folder.
class InstallationPaths {
 public:
  InstallationPaths(const InstallationLayout& layout, const IniFile& settings);

  // BDCLI, default <base>/bdcli: a development machine's folder ("c:\bdcli");
  // where it exists, engine versions still under trial are accepted.
  const std::filesystem::path& bdcliDir() const { return bdcliDir_; }
  // RAPIDA_ZYN, default <BDCLI>/rapida.zyn: no incident reports while present at start.
  const std::filesystem::path& rapidaZynFile() const { return rapidaZynFile_; }
  // WSDEV_ZYN, default <BDCLI>/wsdev.zyn: the authentication check goes to a
  // development service on this machine.
  const std::filesystem::path& wsdevZynFile() const { return wsdevZynFile_; }
  // SERVER_CONFIGURATION, default <modules>/ServerConfiguration.con: the client
  // connection file whose HOST line the local-address correction sets; also
  // the source copied to a data-warehouse program's folder.
  const std::filesystem::path& serverConfigurationFile() const { return serverConfigurationFile_; }
  // ZYN_ENV, default <base>/zyn.env: base addresses of the HR-portal services.
  const std::filesystem::path& zynEnvFile() const { return zynEnvFile_; }
  // QUERY_LOG, default <base>/QueryLog.txt: the log of failed SQL commands.
  const std::filesystem::path& queryLogFile() const { return queryLogFile_; }
  // GERADOR_VERSAO, default <base>/FinalBuilder 7: present only on the
  // machine that builds releases.
  const std::filesystem::path& geradorVersaoDir() const { return geradorVersaoDir_; }
  // MENU_FORMS, default <base>/menu_forms: the module menu trees, which the
  // modules' releases bring (outside DATA, which a release replaces whole).
  const std::filesystem::path& menuFormsDir() const { return menuFormsDir_; }
  // MENUDEL, default <base>/menudel.ini: the menu rows the catalogue deleted.
  const std::filesystem::path& menuDelFile() const { return menuDelFile_; }
  // QUELT_INI, default <base>/quelt.ini: while present, a module process
  // also writes the plan inconsistencies it reports into QUELT_SQL.
  const std::filesystem::path& queltIniFile() const { return queltIniFile_; }
  // QUELT_SQL, default <base>/SQLProject/ListaInconsistenciasQuelt.sql.
  const std::filesystem::path& queltSqlFile() const { return queltSqlFile_; }

 private:
  std::filesystem::path bdcliDir_;
  std::filesystem::path rapidaZynFile_;
  std::filesystem::path wsdevZynFile_;
  std::filesystem::path serverConfigurationFile_;
  std::filesystem::path zynEnvFile_;
  std::filesystem::path queryLogFile_;
  std::filesystem::path geradorVersaoDir_;
  std::filesystem::path menuFormsDir_;
  std::filesystem::path menuDelFile_;
  std::filesystem::path queltIniFile_;
  std::filesystem::path queltSqlFile_;
};

// The files of the installation that the general helpers read, at the
// places InstallationPaths gives them.
// ServerConfiguration.con, the client connection file in the modules folder.
std::filesystem::path ArqConfiguracao(const InstallationPaths& paths);
// zyn.env, the base addresses of the HR-portal services.
std::filesystem::path sARQUIVOTalvo_INI(const InstallationPaths& paths);
// The value of a name in zyn.env, as ReadParametroTalvo of a file
// (common/text/util_geral.h) reads it.
std::string ReadParametroTalvo(const InstallationPaths& paths, std::string_view nome);

}  // namespace zyn
