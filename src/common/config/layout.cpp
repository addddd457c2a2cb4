/*
 * Resolves where an installation's files live. The base folder comes from an explicit argument,
 * else an environment value, else the executable's folder. InstallationLayout normalizes that base
 * and derives sibling folders. InstallationPaths reads optional INI overrides and falls back to
 * defaults under the layout, and the trailing free functions forward to those paths.
 */
#include "common/config/layout.h"

#include "common/config/settings.h"
#include "common/files/ini_file.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"

namespace fs = std::filesystem;

namespace zyn {

// An empty argument or an empty environment string falls through to the next source. For example,
// with no argument, a null environment value and executable /opt/z/bin/app, the base is
// /opt/z/bin, made absolute and normalized.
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

// Replaces each path component equal to "servidor", ignoring case. For example, /opt/Servidor/bin
// with name "Modulos" becomes /opt/Modulos/bin. With no such component, name goes beside the base
// instead, so /opt/app with "x" becomes /opt/x.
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

InstallationPaths::InstallationPaths(const InstallationLayout& layout, const IniFile& ini) {
  // A value that is empty or only whitespace keeps the default. A relative value is joined to the
  // base folder.
  const auto setting = [&](const TextSetting& entry, const fs::path& defaultPath) {
    const std::string value(trim(readSetting(ini, entry)));
    if (value.empty()) return defaultPath;
    return (layout.baseDir() / value).lexically_normal();  // an absolute value replaces the base
  };
  bdcliDir_ = setting(settings::kBdcli, layout.file("bdcli"));
  // This default is built from bdcliDir_ after its own override, so bdcliDir_ must be assigned
  // first.
  rapidaZynFile_ = setting(settings::kRapidaZyn, bdcliDir_ / "rapida.zyn");
  wsdevZynFile_ = setting(settings::kWsdevZyn, bdcliDir_ / "wsdev.zyn");
  serverConfigurationFile_ =
      setting(settings::kServerConfiguration, layout.modulesDir() / "ServerConfiguration.con");
  zynEnvFile_ = setting(settings::kZynEnv, layout.file("zyn.env"));
  queryLogFile_ = setting(settings::kQueryLog, layout.file("QueryLog.txt"));
  geradorVersaoDir_ = setting(settings::kGeradorVersao, layout.file("FinalBuilder 7"));
  menuFormsDir_ = setting(settings::kMenuForms, layout.file("menu_forms"));
  menuDelFile_ = setting(settings::kMenuDel, layout.file("menudel.ini"));
  queltIniFile_ = setting(settings::kQueltIni, layout.file("quelt.ini"));
  queltSqlFile_ = setting(settings::kQueltSql, layout.file("SQLProject") / "ListaInconsistenciasQuelt.sql");
}

fs::path ArqConfiguracao(const InstallationPaths& paths) { return paths.serverConfigurationFile(); }

fs::path sARQUIVOTalvo_INI(const InstallationPaths& paths) { return paths.zynEnvFile(); }

std::string ReadParametroTalvo(const InstallationPaths& paths, std::string_view nome) {
  return ReadParametroTalvo(paths.zynEnvFile(), nome);
}

}  // namespace zyn
