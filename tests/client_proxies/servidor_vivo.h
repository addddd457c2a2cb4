#pragma once
// The ServidorZYN64 program running on a fresh installation (a test
// database with the office's rows, free loopback ports, a secrets file with
// one user), for checks against the real server's published methods. It
// waits for the program's READY notice; the object's end stops the program
// with SIGTERM, and kills it when it does not end within the bound.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "client_proxies/datasnap_connection.h"
#include "rpc/errors.h"
#include "support/carga_tabelas.h"
#include "support/free_port.h"
#include "support/server_program.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::proxies::test {

class ServidorVivo {
 public:
  static constexpr const char* kUsuario = zyn::test::kTestUser;
  static constexpr const char* kChave = zyn::test::kTestAccessKey;

  ServidorVivo() {
    std::filesystem::create_directories(raiz_.path() / "modulos");
    db_.isql(std::string(zyn::test::kOfficeRowsSql) + "COMMIT;\n");
    zyn::test::writeTestInstallation(servidor(), db_.file().string(), portaTcp_, ZYN_DATA_DIR);
    inicia();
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
    std::unique_ptr<DataSnapConnection> aberta;
    zyn::test::entraAposCargaDasTabelas([&] {
      auto c = std::make_unique<DataSnapConnection>(p);
      c->open();
      aberta = std::move(c);
    });
    return aberta;
  }

  std::string saida() const { return programa_ ? programa_->output() : std::string(); }

 private:
  std::filesystem::path servidor() const { return raiz_.path() / "servidor"; }

  void inicia() {
    programa_.emplace(ZYN_SERVIDOR_PROGRAMA, servidor(), raiz_.path(), zyn::test::freeLoopbackPort());
    // A failing constructor leaves the stop to the member's end.
    if (!programa_->ready()) throw std::runtime_error("ServidorZYN64 not READY:\n" + saida());
  }

  zyn::test::TempDir raiz_;
  zyn::test::TestDatabase db_;
  uint16_t portaTcp_ = zyn::test::freeLoopbackPort();
  std::optional<zyn::test::ServerProgram> programa_;
};

}  // namespace zyn::proxies::test
