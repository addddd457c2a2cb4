#pragma once
// Where an installation keeps its files. The base folder stands for the
// Windows programs' "executable folder": the server folder of an installation
// ("<root>/servidor"), beside its siblings "modulos" and "update".

#include <filesystem>
#include <optional>
#include <string_view>

namespace zyn {

class InstallationLayout {
 public:
  // The base folder: the --base-dir argument, else ZYN_BASE_DIR, else the
  // executable's folder; made absolute and normal.
  static std::filesystem::path resolveBaseDir(
      const std::optional<std::filesystem::path>& argument, const char* environment,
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

}  // namespace zyn
