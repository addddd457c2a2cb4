// ServidorZYN64: for now it reports what it would serve: its version, the
// base folder it resolved, its configuration file and its database.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "common/datetime.h"
#include "common/ini_file.h"
#include "common/layout.h"
#include "platform/current_process.h"

namespace {

struct Arguments {
  std::optional<std::filesystem::path> baseDir;
  bool version = false;
};

Arguments parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--base-dir" && i + 1 < argc) {
      args.baseDir = argv[++i];
    } else if (arg.starts_with("--base-dir=")) {
      args.baseDir = std::string(arg.substr(11));
    } else if (arg == "--version") {
      args.version = true;
    } else {
      throw std::invalid_argument("argumento desconhecido: " + std::string(arg));
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments args = parseArguments(argc, argv);
    std::cout << "ServidorZYN64 " << ZYN_VERSION << "\n";
    if (args.version) return 0;
    zyn::ensureTimeZone();

    const zyn::InstallationLayout layout(zyn::InstallationLayout::resolveBaseDir(
        args.baseDir, std::getenv("ZYN_BASE_DIR"), zyn::platform::executablePath()));
    const auto config = zyn::IniFile::load(layout.configFile());
    const char* engineRoot = std::getenv("FIREBIRD");
    std::cout << "Pasta base: " << layout.baseDir().string() << "\n"
              << "Configuração: " << layout.configFile().string() << "\n"
              << "Banco de dados: " << config.readString("SERVER", "DATABASE", "") << "\n"
              << "Motor Firebird: " << (engineRoot ? engineRoot : "(padrão do sistema)") << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
    return 1;
  }
}
