#include "common/config/layout.h"

#include "common/files/ini_file.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"

namespace fs = std::filesystem;

namespace zyn {

fs::path InstallationLayout::resolveBaseDir(const std::optional<fs::path>& argument, const char* environment,
                                            const fs::path& executable) {
  fs::path base;
  if (argument && !argument->empty())
    base = *argument;
  else if (environment != nullptr && *environment != '\0')
    base = environment;
  else
    base = executable.parent_path();
  return fs::absolute(base).lexically_normal();
}

InstallationLayout::InstallationLayout(fs::path baseDir) : base_(fs::absolute(baseDir).lexically_normal()) {
  // A trailing separator would make the last component empty.
  if (!base_.has_filename() && base_.has_parent_path() && base_ != base_.root_path())
    base_ = base_.parent_path();
}

fs::path InstallationLayout::sibling(std::string_view name) const {
  fs::path result;
  bool replaced = false;
  for (const auto& part : base_) {
    if (equalsIgnoreCase(part.string(), "servidor")) {
      result /= name;
      replaced = true;
    } else {
      result /= part;
    }
  }
  return replaced ? result : base_.parent_path() / name;
}

InstallationPaths::InstallationPaths(const InstallationLayout& layout, const IniFile& settings) {
  const auto setting = [&](std::string_view key, const fs::path& defaultPath) {
    const std::string value(trim(settings.readString(kSection, key, "")));
    if (value.empty()) return defaultPath;
    return (layout.baseDir() / value).lexically_normal();  // an absolute value replaces the base
  };
  bdcliDir_ = setting("BDCLI", layout.file("bdcli"));
  rapidaZynFile_ = setting("RAPIDA_ZYN", bdcliDir_ / "rapida.zyn");
  wsdevZynFile_ = setting("WSDEV_ZYN", bdcliDir_ / "wsdev.zyn");
  serverConfigurationFile_ = setting("SERVER_CONFIGURATION", layout.modulesDir() / "ServerConfiguration.con");
  zynEnvFile_ = setting("ZYN_ENV", layout.file("zyn.env"));
  queryLogFile_ = setting("QUERY_LOG", layout.file("QueryLog.txt"));
  geradorVersaoDir_ = setting("GERADOR_VERSAO", layout.file("FinalBuilder 7"));
  menuFormsDir_ = setting("MENU_FORMS", layout.file("menu_forms"));
  menuDelFile_ = setting("MENUDEL", layout.file("menudel.ini"));
  queltIniFile_ = setting("QUELT_INI", layout.file("quelt.ini"));
  queltSqlFile_ = setting("QUELT_SQL", layout.file("SQLProject") / "ListaInconsistenciasQuelt.sql");
}

fs::path ArqConfiguracao(const InstallationPaths& paths) { return paths.serverConfigurationFile(); }

fs::path sARQUIVOTalvo_INI(const InstallationPaths& paths) { return paths.zynEnvFile(); }

std::string ReadParametroTalvo(const InstallationPaths& paths, std::string_view nome) {
  return ReadParametroTalvo(paths.zynEnvFile(), nome);
}

}  // namespace zyn
