#pragma once
// An installation folder over a fresh test database, the unit's globals made
// on it with the service part started, and a real remote-method server with
// the fifteen method classes registered.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/diagnostics/query_log.h"
#include "common/diagnostics/text_log.h"
#include "common/files/ini_file.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/rpc_fixture.h"
#include "rpc/server_classes.h"
#include "support/servidor_metodos.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::remote_methods::test {

namespace fs = std::filesystem;

inline std::string lerArquivo(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of a folder whose name starts with the prefix.
inline std::vector<fs::path> arquivosComPrefixo(const fs::path& folder, std::string_view prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

// Counts its sleeps, runs the hook on each (with the count) and sleeps a
// moment of real time, so threads that wait for each other neither spin nor
// last. Any thread may sleep on it.
class SleeperContado final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    const int n = ++sleeps;
    if (aoDormir) aoDormir(n);
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, std::chrono::milliseconds(2)));
  }
  std::atomic<int> sleeps{0};
  std::function<void(int)> aoDormir;
};

class InstalacaoTeste {
 public:
  // `servidorFirebird`: the port of a Firebird server (tests/support) that
  // the installation reaches its database through; 0 opens it embedded.
  explicit InstalacaoTeste(const Clock& clock, int servidorFirebird = 0) : clock_(clock) {
    std::string ini = "[SERVER]\r\nDATABASE=" + db_.file().string() + "\r\n";
    if (servidorFirebird != 0)
      ini += "IP_DNS=127.0.0.1\r\nFIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=" + std::to_string(servidorFirebird) +
             "\r\n";
    raiz_.write("servidor/ServidorZYN.ini", ini);
    segredos("");
    config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    factory_ = std::make_unique<TUtilitarioServidorZYN_ServidorInterface_Update>(
        TUtilitarioServidorZYN_ServidorInterface_Update::Dependencies{
            *config_, secrets_, *paths_,
            MaquinaLocal{[](std::string_view a) { return a == "127.0.0.1" || a == "localhost"; },
                         [] { return std::string("maquina-teste"); }},
            sleeper_, nullptr});
    textLog_ = std::make_unique<TGravaLogArquivoTXT>(base_ / "log", "ServidorZYN64", clock_);
    queryLog_ = std::make_unique<QueryLog>(base_ / "QueryLog.txt", base_, clock_);
  }

  TServidorMetodosGlobais::Dependencies dependencias() {
    return {*factory_, base_, clock_, textLog_.get(), queryLog_.get(), nullptr};
  }

  // A connection of the test's own, outside the unit.
  std::unique_ptr<TSQLConnectionZYN> conexao() { return factory_->criaeRetornaSQLConnectionBanco(); }
  TUtilitarioServidorZYN_ServidorInterface_Update& fabrica() { return *factory_; }
  std::string escalar(const std::string& sql) {
    auto c = conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.Open();
    return q.Active() && !q.IsEmpty() ? q.Fields(0).asString().value_or("<null>") : "<nada>";
  }
  void executar(const std::string& sql) { conexao()->ExecuteDirect(sql); }

  // The server folder "<temporary>/servidor", so its siblings (the modules
  // folder) are the test's own.
  const fs::path& pasta() const { return base_; }
  const InstallationLayout& layout() const { return layout_; }
  const InstallationPaths& paths() const { return *paths_; }
  ServerConfig& config() { return *config_; }
  const SecretsFile& secrets() const { return secrets_; }
  // Rewrites the secrets file with the engine password and these lines.
  void segredos(const std::string& linhas) {
    const auto arquivo =
        raiz_.write("servidor/secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=masterkey\n" + linhas);
    ::chmod(arquivo.c_str(), 0600);
    secrets_ = SecretsFile::load(arquivo);
  }
  zyn::test::TestDatabase& db() { return db_; }
  fs::path queryLogFile() const { return base_ / "QueryLog.txt"; }

 private:
  const Clock& clock_;
  zyn::test::TestDatabase db_;
  zyn::test::TempDir raiz_;
  fs::path base_ = raiz_.path() / "servidor";
  FakeSleeper sleeper_;
  InstallationLayout layout_{base_};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<TUtilitarioServidorZYN_ServidorInterface_Update> factory_;
  std::unique_ptr<TGravaLogArquivoTXT> textLog_;
  std::unique_ptr<QueryLog> queryLog_;
};

// The globals with the service part started, on the system clock.
class GlobaisFixture : public ::testing::Test {
 protected:
  GlobaisFixture() : globais(inst.dependencias()) { globais.iniciarServico(); }

  SystemClock clock;
  InstalacaoTeste inst{clock};
  TServidorMetodosGlobais globais;
};

// The same behind a remote-method server. A business library's register
// function runs as the start-up runs it: after the method classes, before
// the derived classes take their bases' methods again.
class MetodosRpcFixture : public zyn::test::ServidorMetodosFixture {
 protected:
  explicit MetodosRpcFixture(const RegistroBiblioteca& biblioteca = {}) : globais(inst.dependencias()) {
    globais.iniciarServico();
    iniciaServidorMetodos(globais, biblioteca ? std::vector<RegistroBiblioteca>{biblioteca}
                                              : std::vector<RegistroBiblioteca>{});
  }

  SystemClock clock;
  InstalacaoTeste inst{clock};
  TServidorMetodosGlobais globais;
};

}  // namespace zyn::remote_methods::test
