#pragma once
// A base folder whose zyn.env points at a PortalPeer, a database whose
// installation code is 12, and the portal environment over both, with a
// fake clock and sleeper.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "support/portal_peer.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace zyn::hr_payroll::test {

// Sleeps as the fake sleeper does, then runs `aoDormir` when set: a test
// acts while the code under test waits.
class SleeperComGancho final : public Sleeper {
 public:
  explicit SleeperComGancho(FakeSleeper& base) : base_(base) {}
  void sleepFor(std::chrono::milliseconds duration) override {
    base_.sleepFor(duration);
    if (aoDormir) aoDormir();
  }
  std::function<void()> aoDormir;

 private:
  FakeSleeper& base_;
};

class PortalFixture : public ::testing::Test {
 protected:
  PortalFixture() {
    peer.writeZynEnv(base / "zyn.env");
    db.isql(
        "INSERT INTO TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) VALUES (12, 'Escritório');\n"
        "INSERT INTO TUPDATE (BDBASETESTE) VALUES (FALSE);\nCOMMIT;\n");
    conexao = abre();
    query = std::make_unique<TSQLQueryZYN>(conexao.get());
  }

  std::unique_ptr<TSQLConnectionZYN> abre() const {
    auto c = std::make_unique<TSQLConnectionZYN>();
    c->Params().database = db.connectionString();
    c->Params().userName = "SYSDBA";
    c->Open();
    return c;
  }

  // ServidorZYN.ini text; read by the environment made after it.
  void configuracao(const std::string& ini) { base.write("ServidorZYN.ini", ini); }

  AmbienteTalvo& ambiente() {
    if (!ambiente_) {
      layout_ = std::make_unique<InstallationLayout>(base.path());
      paths_ = std::make_unique<InstallationPaths>(*layout_, IniFile::load(layout_->configFile()));
      config_ = std::make_unique<ServerConfig>(*layout_, sleeper);
      ambiente_ = std::make_unique<AmbienteTalvo>(
          AmbienteTalvo::Dependencies{*httpDoAmbiente, carimbo, base.path(), *paths_, segredos, *config_,
                                      clock, sleeperDoAmbiente, [this] { return abre(); }});
    }
    return *ambiente_;
  }

  // The answers of a portal that knows installation 12: both credential
  // pairs, a token and the version accepted.
  void roteiroPadrao() {
    peer.script(kCredenciais, R"({"Data":[{"user_auth":"portal","password_auth":"s'nha"}]})");
    peer.script(kCredenciaisMC, "{\"user_auth\":\"m\xE7\",\"password_auth\":\"s\xE9\"}");
    peer.script(kToken, R"({"access_token":"t","expires_in":3600,"token_type":"Bearer"})");
    peer.script(kVersao, "SIM");
  }
  int pedidos(const std::string& caminho) const {
    int n = 0;
    for (const auto& pedido : peer.recorded()) n += pedido.path == caminho;
    return n;
  }

  static constexpr const char* kCredenciais = "/api/exporta/json_http_credencial.php";
  static constexpr const char* kCredenciaisMC = "/zynweb/web-service/retorna-credencial/index";
  static constexpr const char* kToken = "/report/ws/token/access";
  static constexpr const char* kVersao = "/api/ws/compara_versao.php";

  // A one-value select of the test's connection, "" for null or no row.
  std::string valor(const std::string& sql) {
    TSQLQueryZYN q(conexao.get());
    q.setSQL(sql);
    q.openOrRaise();
    return q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).asBlob().value_or("");
  }
  void executa(const std::string& sql) {
    TSQLQueryZYN q(conexao.get());
    q.setSQL(sql);
    q.ExecSQL();
  }

  zyn::test::TempDir base;
  zyn::test::PortalPeer peer;
  zyn::test::TestDatabase db;
  FakeClock clock{makeDateTime(2024, 3, 5, 10, 0)};
  FakeSleeper sleeper{&clock};
  // What the environment sleeps with.
  SleeperComGancho sleeperDoAmbiente{sleeper};
  CurlHttpClient http{HttpClientOptions{peer.pki().caFile}};
  WebRequestStamp carimbo{MachineIdentity{"SRV01", "zyn", "/opt/zyn/servidor/ServidorZYN64"}};
  SecretsFile segredos;
  // What the environment sends through; set before its first use.
  HttpClient* httpDoAmbiente = &http;
  std::unique_ptr<TSQLConnectionZYN> conexao;
  std::unique_ptr<TSQLQueryZYN> query;

 private:
  std::unique_ptr<InstallationLayout> layout_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<AmbienteTalvo> ambiente_;
};

}  // namespace zyn::hr_payroll::test
