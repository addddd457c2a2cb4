// The invoice-notice thread against an HTTPS stand-in of the maker's
// endpoint, on the jobs' test clock: each 1 s turn moves the clock by the
// turn.

#include "vendor_services/thread_vendrix.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/net/http_client.h"
#include "jobs/ambiente_fixture.h"
#include "remote_methods/product_names.h"
#include "support/loopback_server.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;

constexpr const char* kCaminho = "/aviso/avisoNovasNotas.php";
constexpr auto kRegistroAtrasado = 200ms;

class ThreadVendrixTest : public ::testing::Test {
 protected:
  ThreadVendrixTest() {
    inst.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (1001, 'ESCRITORIO')");
    servidor.script(kCaminho, {200, "\"Empresa A, Ltda\",3\r\nEmpresa B,0\r\n", "text/plain"});
    // The test clock moves only while the thread sleeps, never during its
    // request: the time a request arrives is the time of the poll, however
    // late the test looks. The moment is kept after the answer is written,
    // so the thread may be done with it first; the pause makes that the
    // rule here, as a loaded machine can, and the tests wait for the
    // moments they read.
    servidor.onAnswered([this](const zyn::test::LoopbackRequest&, const zyn::test::LoopbackResponse&) {
      const LocalDateTime agora = relogio.now();
      std::this_thread::sleep_for(kRegistroAtrasado);
      std::lock_guard lock(mutex_);
      momentos_.push_back(agora);
    });
    servidor.start();
    vendor = std::make_unique<VendorServices>(VendorServices::Dependencies{
        inst.base.path(), *inst.config, inst.secrets_, http, relogio, nomes,
        [this] { return inst.fabrica->criaeRetornaSQLConnectionBanco(); }, [](std::string_view) {}});
  }
  ~ThreadVendrixTest() override {
    if (thread) {
      thread->terminate();
      EXPECT_TRUE(espera([&] { return !thread->started() || thread->finished(); }));
    }
    inst.sleeper.avanca = nullptr;
  }
  void inicia(std::string url, HttpClient* cliente = nullptr) {
    TThreadVendrix::Dependencias d{*inst.ambiente, *vendor, cliente != nullptr ? *cliente : http,
                                   std::move(url)};
    auto criada = fabricaThreadVendrix(d)();
    thread = vendor->wpTThreadVendrix();
    ASSERT_EQ(criada.get(), static_cast<platform::WorkerThread*>(thread.get()));
    thread->start();
  }
  // The thread is in its loop (after the start gate and the first due time).
  bool noLaco() { return inst.sleeper.quantos(TThreadVendrix::kPasso) > 0; }
  size_t consultas() { return servidor.recorded().size(); }
  // The test clock at each poll.
  std::vector<LocalDateTime> momentos() {
    std::lock_guard lock(mutex_);
    return momentos_;
  }
  std::string lista() {
    std::lock_guard lock(vendor->wpMutexVendrix());
    return thread->GetListaEmpresasProperty();
  }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 3, 5, 8, 0)};
  jobs::test::InstalacaoTarefas inst{&relogio};
  zyn::test::TempDir pkiDir;
  zyn::test::TestPki pki = zyn::test::makeTestPki(pkiDir);
  // Before the server: its end waits for a poll's moment still being kept,
  // which must find them.
  std::mutex mutex_;
  std::vector<LocalDateTime> momentos_;
  zyn::test::LoopbackServer servidor{pki.serverCert, pki.serverKey};
  CurlHttpClient http{HttpClientOptions{pki.caFile}};
  TControleNomeSistema nomes;
  std::unique_ptr<VendorServices> vendor;
  std::shared_ptr<TThreadVendrix> thread;
};

TEST_F(ThreadVendrixTest, FirstPollAfterTenMinutesThenTheCountsDecideTheLines) {
  const LocalDateTime inicio = relogio.now();
  inicia(servidor.url() + kCaminho);
  ASSERT_TRUE(espera([&] { return thread->FimExecute() && momentos().size() == 1; }));
  EXPECT_GE(momentos()[0] - inicio, TThreadVendrix::kPrimeiraConsulta);
  EXPECT_LT(momentos()[0] - inicio, TThreadVendrix::kPrimeiraConsulta + 5s);
  const auto pedidos = servidor.recorded();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].target, std::string(kCaminho) + "?clienteId=1001");
  EXPECT_EQ(pedidos[0].header("SISTEMAID"), "52");
  EXPECT_EQ(lista(), "[\"Empresa A, Ltda\",3]");

  const struct {
    const char* resposta;
    const char* esperado;
  } casos[] = {
      {"l1,2\nl2,5\n", "[l1,2],[l2,5]"},
      {"", ""},
      {"l1,x\nsozinha\nl3,-1\n", ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.resposta);
    servidor.script(kCaminho, {200, caso.resposta, "text/plain"});
    const size_t antes = consultas();
    thread->ExecutarAgora();
    ASSERT_TRUE(espera([&] { return thread->FimExecute() && consultas() == antes + 1; }));
    EXPECT_EQ(lista(), caso.esperado);
  }
}

TEST_F(ThreadVendrixTest, RunNowPollsAtTheNextTurnAndAFailureWaitsTwoHours) {
  servidor.script(kCaminho, {500, "falhou", "text/plain"});
  const LocalDateTime inicio = relogio.now();
  inicia(servidor.url() + kCaminho);
  ASSERT_TRUE(espera([&] { return noLaco(); }));
  thread->ExecutarAgora();
  ASSERT_TRUE(espera([&] { return thread->FimExecute() && momentos().size() == 1; }));
  EXPECT_LT(momentos()[0] - inicio, 10s);
  EXPECT_EQ(lista(), "");
  servidor.script(kCaminho, {200, "l1,2\n", "text/plain"});
  relogio.avanca(TThreadVendrix::kIntervalo - 1min);
  const size_t turnos = inst.sleeper.quantos(TThreadVendrix::kPasso);
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(TThreadVendrix::kPasso) > turnos + 3; }));
  EXPECT_EQ(consultas(), 1u) << "not before two hours";
  ASSERT_TRUE(espera([&] { return momentos().size() == 2; }));
  EXPECT_GE(momentos()[1] - momentos()[0], TThreadVendrix::kIntervalo - 2s);
  ASSERT_TRUE(espera([&] { return lista() == "[l1,2]"; }));
}

TEST_F(ThreadVendrixTest, APeerFromAnUnknownAuthorityGivesTheEmptyList) {
  CurlHttpClient semCa;
  inicia(servidor.url() + kCaminho, &semCa);
  ASSERT_TRUE(espera([&] { return noLaco(); }));
  thread->ExecutarAgora();
  ASSERT_TRUE(espera([&] { return thread->FimExecute(); }));
  EXPECT_EQ(lista(), "");
  EXPECT_EQ(servidor.recorded().size(), 0u);
}

}  // namespace
}  // namespace zyn::vendor_services
