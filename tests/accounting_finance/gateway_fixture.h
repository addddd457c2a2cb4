#pragma once
// The finance methods on a fresh database with a fake payment gateway on
// loopback HTTPS: the CA of the test certifies it as cobrancas.api.localhost
// and cobrancas-h.api.localhost (libcurl resolves *.localhost to loopback),
// [GATEWAY] URL names it, and the message log is kept in memory.

#include <gmock/gmock.h>

#include <mutex>
#include <string>
#include <vector>

#include "accounting_finance_fixture.h"
#include "common/net/http_client.h"
#include "common/text/hashes.h"
#include "remote_methods/recursos_externos.h"
#include "support/loopback_server.h"

namespace zyn::accounting_finance::test {

using zyn::test::LoopbackServer;
using zyn::test::RecordedRequest;
using zyn::test::ScriptedReply;

// What the account's credentials unscramble to, and how they are stored.
inline constexpr std::string_view kIdGuardado = "abcd";      // "ebc`"
inline constexpr std::string_view kSegredoGuardado = "abc";  // "bc`"
inline const std::string kBasicEsperado = "Basic " + base64Encode("ebc`:bc`");

// A charge the gateway read: `dados` is the JSON of its "data" member.
inline ScriptedReply cobranca(const std::string& dados) {
  return {200, R"({"code":200,"data":)" + dados + "}", "application/json"};
}

class GatewayFixture : public AccountingFinanceFixture {
 protected:
  static void SetUpTestSuite() { pki_.make(); }
  static void TearDownTestSuite() { pki_.drop(); }

  explicit GatewayFixture(int servidorFirebird = 0) : AccountingFinanceFixture(servidorFirebird) {
    gateway.start();
    inst.config().WriteParametro("GATEWAY", "URL",
                                 "https://%TIPO%.api.localhost:" + std::to_string(gateway.port()));
    remote_methods::RecursosExternos::Ligacoes l;
    l.config = &inst.config();
    l.logMensagemErro = [this](std::string_view m) {
      std::lock_guard lock(logMutex_);
      logs_.emplace_back(m);
    };
    l.http = &http;
    globais.recursosExternos().ligar(std::move(l));
    conta(1);
  }

  // A bank account with its stored credentials.
  void conta(int chave, std::string_view aprovada = "TRUE") {
    inst.executar("insert into VFIN_ESC_TCONTASBAN (BDCHAVECTABAN, BDCODBANDIG, BDCTAAPR) values (" +
                  std::to_string(chave) + ", 364, '" + std::string(aprovada) + "')");
    inst.executar("insert into VFIN_ESC_TCONFIGREM (BDCHAVECTABAN, BDCLIID, BDCLISECRET) values (" +
                  std::to_string(chave) + ", '" + std::string(kIdGuardado) + "', '" +
                  std::string(kSegredoGuardado) + "')");
  }
  void aceitaLogin(const std::string& token = "tok") {
    gateway.script("/v1/authorize",
                   {200, R"({"access_token":")" + token + R"(","expires_in":600})", "application/json"});
  }

  std::vector<std::string> logs() const {
    std::lock_guard lock(logMutex_);
    return logs_;
  }
  void limpaLogs() {
    std::lock_guard lock(logMutex_);
    logs_.clear();
  }
  std::vector<RecordedRequest> pedidos(std::string_view caminho) const {
    std::vector<RecordedRequest> r;
    for (auto& p : gateway.recorded())
      if (p.path.starts_with(caminho)) r.push_back(p);
    return r;
  }
  std::string host(std::string_view rotulo) const {
    return std::string(rotulo) + ".api.localhost:" + std::to_string(gateway.port());
  }

  static inline zyn::test::SuitePki pki_;
  LoopbackServer gateway{pki_->serverCert, pki_->serverKey};
  CurlHttpClient http{[] {
    HttpClientOptions o;
    o.caFile = pki_->caFile;
    return o;
  }()};

 private:
  mutable std::mutex logMutex_;
  std::vector<std::string> logs_;
};

}  // namespace zyn::accounting_finance::test
