#pragma once
// The ServidorZYN64 program running on a fresh installation (a test
// database with the office's rows, free loopback ports, a secrets file with
// one user), for checks against the real server's published methods. It
// waits for the program's READY notice; the object's end stops the program
// with SIGTERM, and kills it when it does not end within the bound.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_proxies/datasnap_connection.h"
#include "common/config/secrets.h"
#include "rpc/errors.h"
#include "rpc/server_container.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::proxies::test {

class ServidorVivo {
 public:
  static constexpr const char* kUsuario = "teste";
  static constexpr const char* kChave = "chave-do-teste";
  static constexpr std::chrono::seconds kLimite{180};

  ServidorVivo() {
    namespace fs = std::filesystem;
    fs::create_directories(servidor());
    fs::create_directories(raiz_.path() / "modulos");
    db_.isql(
        "INSERT INTO TPROXY (BDUSAPROXY, BDHOST, BDPORTA, BDUSERNAME, BDPASSWORD) VALUES ('FALSE', '', 0, "
        "'', '');\n"
        "INSERT INTO TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDSISTEMAS, BDSITUACAO) "
        "VALUES (4321, 'Escritório de teste', '', 'A');\n"
        "INSERT INTO TVERSAOFDB (BDVERSAO) VALUES ('00010000');\nCOMMIT;\n");
    const fs::path segredos = servidor() / "ServidorZYN.secrets";
    std::ofstream(segredos) << "AccessKey." << kUsuario << "="
                            << SecretsFile::hashAccessKey(kChave, "sal", 1000) << "\n";
    ::chmod(segredos.c_str(), 0600);
    std::ofstream(servidor() / "ServidorZYN.ini", std::ios::binary)
        << "[SERVER]\r\nNAOREINICIARTEMPORARIAS=1\r\nNaoSweep=1\r\nDATABASE=" << db_.file().string()
        << "\r\nIP_DNS=127.0.0.1\r\nPORT=" << portaTcp_
        << "\r\nLISTEN_ADDRESS=127.0.0.1\r\nMINIMO_PROCEDURES=0\r\nMINIMO_TABELAS=0\r\nMINIMO_INDICES=0\r\n"
        << "[PATHS]\r\nSECRETS=ServidorZYN.secrets\r\nDATA=" << ZYN_DATA_DIR << "\r\n";
    inicia();
  }

  ~ServidorVivo() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto fim = std::chrono::steady_clock::now() + kLimite;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > fim) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(sock_);
  }
  ServidorVivo(const ServidorVivo&) = delete;
  ServidorVivo& operator=(const ServidorVivo&) = delete;

  // A new connection to the server's TCP port as the test's user, opened.
  // A session refused while the start's table load runs is tried again.
  std::unique_ptr<DataSnapConnection> conecta() const {
    DataSnapParams p;
    p.hostName = "127.0.0.1";
    p.port = portaTcp_;
    p.dsAuthenticationUser = kUsuario;
    p.dsAuthenticationPassword = kChave;
    for (int tentativa = 0;; ++tentativa) {
      auto c = std::make_unique<DataSnapConnection>(p);
      try {
        c->open();
        return c;
      } catch (const rpc::RemoteException& e) {
        if (tentativa >= 600 || std::string(e.what()).find("Carregando tabelas tempor") == std::string::npos)
          throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string saida() const { return readFileOrEmpty(saida_); }

 private:
  std::filesystem::path servidor() const { return raiz_.path() / "servidor"; }

  static std::string readFileOrEmpty(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void inicia() {
    const std::string socketPath = (raiz_.path() / "notify.sock").string();
    sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath.c_str(), sizeof(a.sun_path) - 1);
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) throw std::runtime_error("bind");

    std::vector<std::string> ambiente{"FIREBIRD=" + zyn::test::engineRoot(), "NOTIFY_SOCKET=" + socketPath,
                                      "TZ=America/Sao_Paulo", "PATH=/usr/bin:/bin",
                                      std::string(rpc::TServerContainerZYN::kHarnessHttpPortVariable) + "=" +
                                          std::to_string(zyn::test::freeLoopbackPort())};
    const std::string programa = ZYN_SERVIDOR_PROGRAMA;
    const std::string base = servidor().string();
    saida_ = raiz_.path() / "saida.txt";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(saida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv{const_cast<char*>(programa.c_str()), const_cast<char*>("--base-dir"),
                              const_cast<char*>(base.c_str()), nullptr};
      std::vector<char*> envp;
      for (auto& e : ambiente) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(programa.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    const auto fim = std::chrono::steady_clock::now() + kLimite;
    while (std::chrono::steady_clock::now() < fim) {
      pollfd p{sock_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[512];
        const ssize_t n = ::recv(sock_, buf, sizeof(buf), 0);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)) == "READY=1") return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        ::close(sock_);
        throw std::runtime_error("ServidorZYN64 ended before READY:\n" + saida());
      }
    }
    // The constructor fails, so no destructor will stop it.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::close(sock_);
    throw std::runtime_error("ServidorZYN64 not READY within the bound:\n" + saida());
  }

  zyn::test::TempDir raiz_;
  zyn::test::TestDatabase db_;
  uint16_t portaTcp_ = zyn::test::freeLoopbackPort();
  int sock_ = -1;
  int pid_ = -1;
  std::filesystem::path saida_;
};

}  // namespace zyn::proxies::test
