#pragma once
// The ServidorZYN64 program started as a child on an installation folder, as
// systemd would: its READY notice arrives on a datagram socket of the test's
// own, its output goes to a file. The object's end stops it with SIGTERM; a
// program that does not end within the bound fails the test (a stop that
// hangs is a fault) and is then killed. Its end also fails the test on a
// lock-order line in the program's log (support/lock_order_log.h).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/secrets.h"
#include "rpc/client.h"
#include "rpc/server_container.h"
#include "support/carga_tabelas.h"
#include "support/lock_order_log.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::test {

// The rows every started server needs of its database: no proxy, the
// office's installation code, the database version. No COMMIT: callers add
// their own rows first.
inline constexpr const char* kOfficeRowsSql =
    "INSERT INTO TPROXY (BDUSAPROXY, BDHOST, BDPORTA, BDUSERNAME, BDPASSWORD) VALUES ('FALSE', '', 0, '', "
    "'');\n"
    "INSERT INTO TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDSISTEMAS, BDSITUACAO) "
    "VALUES (4321, 'Escritório de teste', '', 'A');\n"
    "INSERT INTO TVERSAOFDB (BDVERSAO) VALUES ('00010000');\n";

// ServidorZYN.ini of a test installation on loopback, without the start's
// reload of the staging tables and the schema minimums. `extraServer` comes
// first in [SERVER]: the first line of a key wins.
//
// Every test server shares the build's engine root, and a start points that
// root's firebird.conf at the server's temporary folder: beside the test's
// database, by default, which its test deletes, leaving every process that
// loads the engine afterwards without room for a sort or a snapshot that
// spills to disk. Each test server names the root's own folder instead.
inline std::string testServerIni(const std::string& database, uint16_t tcpPort, const std::string& dataDir,
                                 const std::string& extraServer = {}) {
  return "[SERVER]\r\n" + extraServer +
         "TEMP_DIRECTORIES=" + (std::filesystem::path(engineRoot()) / "tmp").string() +
         "\r\nNAOREINICIARTEMPORARIAS=1\r\nNaoSweep=1\r\nDATABASE=" + database +
         "\r\nIP_DNS=127.0.0.1\r\nPORT=" + std::to_string(tcpPort) +
         "\r\nLISTEN_ADDRESS=127.0.0.1\r\nMINIMO_PROCEDURES=0\r\nMINIMO_TABELAS=0\r\nMINIMO_INDICES=0\r\n"
         "[PATHS]\r\nSECRETS=ServidorZYN.secrets\r\nDATA=" +
         dataDir + "\r\n";
}

// What is wrong with the shared engine root's temporary folders after a test
// server's start: a line of its firebird.conf that points them elsewhere
// than the root's own tmp/, or that none names them; empty when it keeps
// them.
inline std::string engineRootTempFolderFault() {
  const std::filesystem::path root = engineRoot();
  std::ifstream conf(root / "firebird.conf");
  const std::regex line(R"(^\s*(TempDirectories|TempTableDirectory)\s*=\s*(.*?)\s*$)");
  bool named = false;
  for (std::string l; std::getline(conf, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    if (std::filesystem::path(m[2].str()) != root / "tmp") return l;
    named = true;
  }
  return named ? std::string() : "no line names the temporary folders";
}

// The ServidorZYN64 program of the build, seen from a test program one
// folder below the build's tests/ (build/tests/server_host/server_host_tests
// -> build/src/server_host/ServidorZYN64).
inline std::filesystem::path serverProgramPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "src" /
         "server_host" / "ServidorZYN64";
}

// The one user of a test installation and its access key.
inline constexpr const char* kTestUser = "teste";
inline constexpr const char* kTestAccessKey = "chave-do-teste";

// Writes the base folder of a test installation on `database`: the secrets
// file, with kTestUser's access key (hashed), and ServidorZYN.ini
// (testServerIni).
inline void writeTestInstallation(const std::filesystem::path& baseDir, const std::string& database,
                                  uint16_t tcpPort, const std::string& dataDir) {
  std::filesystem::create_directories(baseDir);
  const std::filesystem::path secrets = baseDir / "ServidorZYN.secrets";
  std::ofstream(secrets) << "AccessKey." << kTestUser << "="
                         << SecretsFile::hashAccessKey(kTestAccessKey, "sal", 1000) << "\n";
  ::chmod(secrets.c_str(), 0600);
  std::ofstream(baseDir / "ServidorZYN.ini", std::ios::binary) << testServerIni(database, tcpPort, dataDir);
}

// A session of kTestUser on the server's TCP port; one refused while the
// start loads its tables is tried again.
inline std::unique_ptr<rpc::RpcClient> testSession(uint16_t tcpPort) {
  rpc::ClientOptions options;
  options.port = tcpPort;
  options.user = kTestUser;
  options.password = kTestAccessKey;
  std::unique_ptr<rpc::RpcClient> session;
  entraAposCargaDasTabelas([&] { session = std::make_unique<rpc::RpcClient>(options); });
  return session;
}

class ServerProgram {
 public:
  static constexpr std::chrono::seconds kBound{180};

  // Runs `program --base-dir baseDir`; the notify socket and the output file
  // ("saida.txt") go to `workDir`. `descriptorLimit`, when given, is the
  // program's soft and hard descriptor limit, set before it starts.
  // `environment` ("NAME=value") replaces the variables of those names (the
  // engine root and lock folder of the tests, by default) or adds to them.
  ServerProgram(const std::string& program, const std::filesystem::path& baseDir,
                const std::filesystem::path& workDir, uint16_t httpPort,
                std::optional<rlim_t> descriptorLimit = std::nullopt,
                const std::vector<std::string>& environment = {})
      : socketPath_(workDir / "notify.sock"), outputFile_(workDir / "saida.txt"), logDir_(baseDir / "log") {
    sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath_.c_str(), sizeof(a.sun_path) - 1);
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(sock_);
      throw std::runtime_error("bind " + socketPath_.string());
    }
    std::vector<std::string> variables{
        "FIREBIRD=" + engineRoot(),
        "FIREBIRD_LOCK=" + engineLockFolder(),
        "NOTIFY_SOCKET=" + socketPath_.string(),
        "TZ=America/Sao_Paulo",
        "PATH=/usr/bin:/bin",
        std::string(rpc::TServerContainerZYN::kHarnessHttpPortVariable) + "=" + std::to_string(httpPort)};
    for (const std::string& given : environment) {
      const std::string name = given.substr(0, given.find('=') + 1);
      std::erase_if(variables, [&](const std::string& v) { return v.starts_with(name); });
      variables.push_back(given);
    }
    const std::string base = baseDir.string();
    const std::string output = outputFile_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (descriptorLimit) {
        const rlimit limit{*descriptorLimit, *descriptorLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--base-dir"),
                              const_cast<char*>(base.c_str()), nullptr};
      std::vector<char*> envp;
      for (auto& e : variables) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }

  ~ServerProgram() {
    if (alive()) stop(SIGTERM);
    ::close(sock_);
    ::unlink(socketPath_.c_str());
    expectNoLockOrderFaults(logDir_);
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // Waits for READY=1; false when the program ended first or the bound passed.
  bool ready() {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{sock_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[512];
        const ssize_t n = ::recv(sock_, buf, sizeof(buf), 0);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)) == "READY=1") return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
    }
    return false;
  }

  pid_t pid() const { return pid_; }

  // Still running (an end found here is kept for stop()).
  bool alive() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    ended_ = true;
    return false;
  }

  // Sends the signal and waits for the end within `bound`: the exit code,
  // or none when a signal ended the program. A program that outlives the
  // bound fails the test, is killed, and answers none.
  std::optional<int> stop(int signal, std::chrono::milliseconds bound = kBound) {
    if (alive()) {
      ::kill(pid_, signal);
      const auto ended = waitUntil([&] { return ::waitpid(pid_, &status_, WNOHANG) != 0; },
                                   "the server program to end", bound);
      if (!ended) {
        ADD_FAILURE() << "the server program did not end within " << bound.count() << " ms of signal "
                      << signal << "; killed";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return std::nullopt;
      }
      pid_ = -1;
      ended_ = true;
    }
    if (!ended_) return std::nullopt;
    ended_ = false;
    return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
  }

  // The signal that ended the program, as alive() found its end; 0 while
  // it runs or when it exited.
  int endSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

  std::string output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path socketPath_;
  std::filesystem::path outputFile_;
  std::filesystem::path logDir_;
  int sock_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;  // status_ holds an end not yet answered by stop()
};

}  // namespace zyn::test
