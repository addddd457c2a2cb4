// ServidorZYN64: the application server, run in the foreground by systemd
// (Type=notify) or by scripts/run. SIGTERM and SIGINT are blocked before any
// thread exists, so every thread (the embedded engine's too) inherits the
// mask, and one thread takes them with sigwait and runs the stop.
//
// Exit codes: see server_host/service_start.h.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/datetime.h"
#include "common/layout.h"
#include "common/secrets.h"
#include "common/string_ciphers.h"
#include "gov_portals/criptografia_pfx.h"
#include "platform/crash_handler.h"
#include "platform/current_process.h"
#include "server_host/service_start.h"

namespace {

namespace fs = std::filesystem;

struct Arguments {
  std::optional<fs::path> baseDir;
  bool version = false;
  bool hashAccessKey = false;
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
    } else if (arg == "--hash-access-key") {
      args.hashAccessKey = true;
    } else {
      throw std::invalid_argument("argumento desconhecido: " + std::string(arg));
    }
  }
  return args;
}

[[noreturn]] void sair(int codigo) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(codigo);
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  Arguments args;
  try {
    args = parseArguments(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
    return zyn::server_host::kSaidaFalhaInicio;
  }
  if (args.version) {
    std::cout << "ServidorZYN64 " << ZYN_VERSION << "\n";
    return 0;
  }
  if (args.hashAccessKey) {
    // The stored form of an access key read from standard input, for the
    // secrets file; the key itself never appears on a command line.
    std::string chave;
    std::getline(std::cin, chave);
    if (chave.empty()) return 1;
    std::cout << zyn::SecretsFile::makeAccessKeyHash(chave) << "\n";
    return 0;
  }

  zyn::ensureTimeZone();
  const fs::path executavel = zyn::platform::executablePath();
  const fs::path base =
      zyn::InstallationLayout::resolveBaseDir(args.baseDir, std::getenv("ZYN_BASE_DIR"), executavel);
  const std::string nome = executavel.filename().string();

  std::optional<zyn::platform::CrashHandler> crash;
  try {
    crash.emplace(base / "excecoes", nome);
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
  }

  zyn::server_host::OpcoesServico opcoes;
  opcoes.baseDir = base;
  opcoes.nomeExecutavel = nome;
  opcoes.versao = ZYN_VERSION;
  opcoes.notificar = [](std::string_view texto) { zyn::server_host::notificaGerenciadorServico(texto); };
  opcoes.encerrarProcesso = [](int codigo) { sair(codigo); };
  auto servico = std::make_unique<zyn::server_host::TServidorZYNServico>(std::move(opcoes));
  servico->setFabricas(
      [](zyn::server_host::TServidorZYNServico& s) {
        // CryptString's passphrase is a secret whose default is the one the
        // stored certificate files of the suite were enciphered with.
        std::string frase =
            s.secrets().getOr(zyn::gov_portals::kSecretCryptStringPassphrase, zyn::kCryptStringPassphrase);
        return zyn::server_host::criaVerificacoesServidor(s, [frase](std::string_view pfx) {
          return zyn::gov_portals::TCriptografiaPFX::Criptografa(pfx, frase);
        });
      },
      [](zyn::server_host::TServidorZYNServico& s) { return zyn::server_host::criaServicosVizinhosServidor(s); });

  // Runs the stop on the first SIGTERM or SIGINT; the stop waits for a start
  // still under way.
  std::thread sinaleiro([&servico, sinais] {
    int sinal = 0;
    while (sigwait(&sinais, &sinal) != 0) {
    }
    servico->ServiceStop();
  });

  bool iniciado = false;
  try {
    iniciado = servico->ServiceStart();
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
  }
  if (!iniciado) sair(zyn::server_host::kSaidaFalhaInicio);

  sinaleiro.join();
  // Threads that outlived their bounded waits may still run: no static
  // destructor runs under them.
  sair(zyn::server_host::kSaidaNormal);
}
