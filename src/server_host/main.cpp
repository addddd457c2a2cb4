// ServidorZYN64: the application server, run in the foreground by systemd
// (Type=notify) or by scripts/run. SIGTERM, SIGINT and SIGHUP are blocked
// before any thread exists, so every thread (the embedded engine's too)
// inherits the mask, and one thread takes them with sigwait and runs the
// stop. SIGHUP comes when the terminal of a foreground run closes: it stops
// the server in order like the others, never kills it mid-call.
//
// Exit codes: see server_host/service_start.h.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounting_finance/finance/accounting_finance.h"
#include "client_proxies/processo_nivra.h"
#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/text_log.h"
#include "common/files/ini_file.h"
#include "common/files/kept_folder.h"
#include "common/text/datetime.h"
#include "common/text/string_ciphers.h"
#include "database/fb/engine_lock.h"
#include "gov_portals/criptografia_pfx.h"
#include "gov_portals/gov_portals.h"
#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/portal_records/registro_classes.h"
#include "jobs/pedidos_financeiro.h"
#include "platform/crash_handler.h"
#include "platform/current_process.h"
#include "platform/named_class_registry.h"
#include "platform/named_lock.h"
#include "remote_methods/servicos_host.h"
#include "remote_methods/unit_globals.h"
#include "rpc/auth.h"
#include "rpc/server_container.h"
#include "server_host/composition_root.h"
#include "server_host/connection_binding.h"
#include "server_host/partes_servico.h"
#include "server_host/port_failure.h"
#include "server_host/service_start.h"
#include "server_host/startup_checks.h"
#include "tax_books/tax_books.h"
#include "vendor_services/metodos_conteudo.h"
#include "vendor_services/vendor_services.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUso = R"(Uso: ServidorZYN64 [--base-dir PASTA] [OPÇÃO] [PARÂMETRO...]

Sem opção, serve a instalação em primeiro plano até SIGTERM, SIGINT ou
SIGHUP, que a param em ordem. Os PARÂMETROs são parâmetros de início do
serviço (como os que o controle de serviços deixa em run/<unidade>.args),
por exemplo ReinicioPorProcessoAutomatico.

  --base-dir PASTA          a pasta do servidor da instalação (senão
                            ZYN_BASE_DIR, senão a pasta do programa)
  --new-access-key USUÁRIO  cria uma nova chave de acesso para o usuário,
                            grava o hash dela (AccessKey.USUÁRIO) no arquivo
                            de segredos da instalação e mostra a chave uma
                            vez; vale a partir do próximo início do servidor
  --hash-access-key         lê uma chave na entrada padrão e escreve o valor
                            de uma entrada AccessKey.<usuário>
  --version                 mostra a versão
  --help                    mostra este texto
)";

struct Arguments {
  std::optional<fs::path> baseDir;
  bool help = false;
  bool version = false;
  bool hashAccessKey = false;
  std::optional<std::string> newAccessKeyUser;
  std::vector<std::string> parametros;  // the service's start parameters
};

Arguments parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--base-dir" && i + 1 < argc) {
      args.baseDir = argv[++i];
    } else if (arg.starts_with("--base-dir=")) {
      args.baseDir = std::string(arg.substr(11));
    } else if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--version") {
      args.version = true;
    } else if (arg == "--hash-access-key") {
      args.hashAccessKey = true;
    } else if (arg == "--new-access-key" && i + 1 < argc) {
      args.newAccessKeyUser = argv[++i];
    } else if (!arg.starts_with("-")) {
      args.parametros.emplace_back(arg);
    } else {
      throw std::invalid_argument("argumento desconhecido: " + std::string(arg) + " (veja --help)");
    }
  }
  return args;
}

// A new access key for a user of the installation at `base`, into the
// secrets file the server reads ([PATHS] SECRETS).
int novaChaveDeAcesso(const fs::path& base, const std::string& usuario) {
  try {
    if (usuario.empty()) throw zyn::Exception("O usuário não pode ser vazio");
    const zyn::InstallationLayout layout(base);
    fs::path segredos = zyn::readSetting(zyn::IniFile::load(layout.configFile()), zyn::settings::kSecrets);
    if (segredos.is_relative()) segredos = layout.baseDir() / segredos;
    const std::string chave = zyn::SecretsFile::makeAccessKey();
    zyn::SecretsFile::writeSecret(segredos, zyn::rpc::SecretsAuthenticator::secretName(usuario),
                                  zyn::SecretsFile::makeAccessKeyHash(chave));
    std::cout << "Chave de acesso do usuário \"" << usuario
              << "\" (mostrada só agora; o arquivo guarda apenas o hash):\n  " << chave << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
    return 1;
  }
}

// Every connection is a descriptor: the soft limit goes up to the hard one,
// as the unit file's LimitNOFILE already sets it under systemd. Where that
// is refused the server runs with what it has.
void elevaLimiteDescritores() {
  rlimit limite{};
  if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur >= limite.rlim_max) return;
  const rlim_t antes = limite.rlim_cur;
  limite.rlim_cur = limite.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limite) != 0)
    std::cerr << "ServidorZYN64: o limite de descritores ficou em " << antes << ": " << std::strerror(errno)
              << "\n";
}

std::string enderecoEPorta(const std::string& endereco, uint16_t porta) {
  const bool ipv6 = endereco.find(':') != std::string::npos;
  return (ipv6 ? "[" + endereco + "]" : endereco) + ":" + std::to_string(porta);
}

// How long the idle close lets the answer that asked for it reach its client.
constexpr std::chrono::milliseconds kFolgaEncerramentoOcioso{500};

// Every exit of a serving process comes here, so the last line says how it ended.
[[noreturn]] void sair(int codigo) {
  std::cout << "ServidorZYN64 stopped (exit code " << codigo << ")" << std::endl;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(codigo);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread and the engine's first use; the workers and the
  // engine's tools inherit it.
  const std::string pastaTravasMotor = zyn::fb::settleEngineLockFolder();
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGHUP);
  // The idle close (getTempoDesdeUltimaConexao) asks for the end with SIGUSR1.
  sigaddset(&sinais, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  Arguments args;
  try {
    args = parseArguments(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
    return zyn::server_host::kSaidaFalhaInicio;
  }
  if (args.help) {
    std::cout << kUso << "\n" << zyn::describeSettings();
    return 0;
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
  if (args.newAccessKeyUser) return novaChaveDeAcesso(base, *args.newAccessKeyUser);

  // One server per installation, decided before anything is written: a
  // second start leaves the running server's files as they are.
  zyn::SystemClock relogio;
  zyn::SystemSleeper dorminhoco;
  zyn::platform::NamedLocks travas(zyn::InstallationLayout(base).runDir(), relogio, dorminhoco);
  std::optional<zyn::platform::NamedLock> instancia;
  try {
    instancia = travas.acquire(zyn::server_host::kTravaInstancia);
    if (!instancia) {
      std::cerr << zyn::server_host::mensagemInstanciaEmExecucao(
                       base, travas.fileFor(zyn::server_host::kTravaInstancia))
                << "\n";
      return zyn::server_host::kSaidaFalhaInicio;  // nothing runs yet: no "stopped" line either
    }
  } catch (const zyn::EInOutError& e) {
    // A base folder that cannot be written is the start's own concern (its
    // write test records it); the lock is only missing.
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
  }
  // The engine's lock folder, held open for the process's life: its
  // programs and attaches are refused once the path leads to another folder,
  // where they would lock the database in a second lock table, or once it
  // has less room than the engine's tables need, where the engine would
  // end the process (SIGBUS) at the first page it could not get.
  std::optional<zyn::KeptFolder> pastaTravas;
  if (!pastaTravasMotor.empty()) {
    // The engine could not lock the database there, and a restart would
    // not mend that: the unfit engine's code, which systemd leaves alone.
    const auto naoInicia = [](const std::string& motivo) {
      std::cerr << "ServidorZYN64: " << motivo << "; o servidor não inicia (código "
                << zyn::server_host::kSaidaFatal << ")\n";
      return zyn::server_host::kSaidaFatal;  // nothing runs yet: no "stopped" line either
    };
    const char* raizMotor = std::getenv(zyn::fb::kEngineRootVariable);
    try {
      pastaTravas.emplace(
          pastaTravasMotor, zyn::fb::kLockFolderDescription,
          [](const std::string& linha) { std::cerr << ("ServidorZYN64: " + linha + "\n"); },
          zyn::server_host::regraEspacoPastaTravas(raizMotor ? raizMotor : ""));
    } catch (const std::exception& e) {
      return naoInicia(e.what());
    }
    if (const std::string risco = zyn::fb::lockFolderRisk(*pastaTravas); !risco.empty())
      std::cerr << "ServidorZYN64: " << risco << "\n";
    if (const auto falta = pastaTravas->shortfall()) return naoInicia(*falta);
    zyn::fb::watchEngineLockFolder(&*pastaTravas);
  }
  elevaLimiteDescritores();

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
  opcoes.parametros = std::move(args.parametros);
  opcoes.notificar = [](std::string_view texto) { zyn::server_host::notificaGerenciadorServico(texto); };
  opcoes.encerrarProcesso = [](int codigo) { sair(codigo); };
  opcoes.pastaTravasMotor = pastaTravas ? &*pastaTravas : nullptr;
  auto servico = std::make_unique<zyn::server_host::TServidorZYNServico>(std::move(opcoes));
  servico->setFabricas(
      [](const zyn::server_host::PartesServico& partes) {
        // CryptString's passphrase is a secret whose default is the one the
        // stored certificate files of the suite were enciphered with.
        std::string frase =
            partes.secrets.getOr(zyn::gov_portals::kSecretCryptStringPassphrase, zyn::kCryptStringPassphrase);
        return zyn::server_host::criaVerificacoesServidor(partes, [frase](std::string_view pfx) {
          return zyn::gov_portals::TCriptografiaPFX::Criptografa(pfx, frase);
        });
      },
      [](const zyn::server_host::PartesServico& partes) {
        return zyn::server_host::criaServicosVizinhosComTarefas(
            partes, zyn::server_host::criaServicosVizinhosServidor(partes));
      });
  servico->setRegistrosBibliotecas(
      {zyn::tax_books::registerTaxBooks,
       // The jobs' finance requests are the neighbours' (connected before
       // the libraries register), the object the finance thread runs.
       [s = servico.get()](zyn::rpc::ClassRegistry& registry,
                           zyn::remote_methods::TServidorMetodosGlobais& globais) {
         zyn::accounting_finance::registerAccountingFinance(
             registry, globais,
             {&s->email(), &s->vendorServices().nomeSistema(),
              dynamic_cast<zyn::jobs::PedidosFinanceiro*>(
                  globais.servicosHost().ligacoes().pedidosFinanceiro)});
       },
       zyn::gov_portals::registerGovPortals,
       [s = servico.get()](zyn::rpc::ClassRegistry& registry,
                           zyn::remote_methods::TServidorMetodosGlobais& globais) {
         zyn::hr_payroll::registerHrPayroll(registry, globais, &s->ambienteTalvo());
       },
       [s = servico.get()](zyn::rpc::ClassRegistry& registry,
                           zyn::remote_methods::TServidorMetodosGlobais& globais) {
         zyn::vendor_services::registerVendorServices(registry, globais, s->vendorServices());
       }});

  // Runs the stop on the first SIGTERM, SIGINT or SIGHUP; the stop waits for a start
  // still under way. SIGUSR1 is the idle close: once the answer that asked
  // for it is out, the TCP listener stops, the logs are flushed and the
  // process ends with 0 without the orderly stop, which systemd (exit 0,
  // Restart=on-failure) does not restart.
  std::thread sinaleiro([&servico, sinais] {
    int sinal = 0;
    while (sigwait(&sinais, &sinal) != 0) {
    }
    if (sinal == SIGUSR1) {
      std::this_thread::sleep_for(kFolgaEncerramentoOcioso);
      if (auto* container = servico->container()) container->server().stop();
      servico->textLog().finalizar();
      sair(zyn::server_host::kSaidaNormal);
    }
    servico->ServiceStop();
  });

  // The run-time class registry: the units register their classes before
  // the service starts and withdraw them once it has stopped.
  zyn::platform::NamedClassRegistry classes;
  zyn::hr_payroll::portal_records::registrar(classes);
  // The module-process contexts: this server runs no module code
  // unattended, so nothing registers one and IsServiceNivra stays false.
  zyn::proxies::ClientesConectados clientesConectados([] {
    const auto* contexto = zyn::contextoSessaoAtual();
    return contexto == nullptr ? 0 : contexto->numeroSessao;
  });

  bool iniciado = false;
  try {
    iniciado = servico->ServiceStart();
  } catch (const std::exception& e) {
    std::cerr << "ServidorZYN64: " << e.what() << "\n";
  }
  if (!iniciado) sair(zyn::server_host::kSaidaFalhaInicio);
  // The line a person at the terminal waits for; the ports are the ones bound.
  if (auto* container = servico->container()) {
    const auto& servidor = container->server();
    std::cout << "ServidorZYN64 listening on "
              << enderecoEPorta(servidor.options().tcpAddress, servidor.tcpPort()) << " (TCP) and "
              << enderecoEPorta(servidor.options().httpAddress, servidor.httpPort()) << " (HTTP)"
              << std::endl;
  }

  sinaleiro.join();
  zyn::hr_payroll::portal_records::retirar(classes);
  // Threads that outlived their bounded waits may still run: no static
  // destructor runs under them.
  sair(zyn::server_host::kSaidaNormal);
}
