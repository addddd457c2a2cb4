// TRHMetodos.EnvioZYNReport over the protocol: the payslips go to a console
// worker (the stub, through the real launcher and hand-off), then the
// status rows the test writes decide the answer; the waits run on a test
// clock that each 500 ms pause moves.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "common/net/http_client.h"
#include "hr_payroll/hr_payroll.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "jobs/servico_nivra.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/rpc_fixture.h"
#include "rpc/server_classes.h"
#include "workers_rh_fixture.h"

namespace zyn::hr_payroll::test {
namespace {

using namespace std::chrono_literals;

// Replies EnvioZYNReport gives: processed for status 1, error for status 3, and the time-limit
// text when polling runs out or there is nothing to poll.
constexpr const char* kProcessados = "Arquivos .PDF processados!\r\nFim do processamento";
constexpr const char* kErro = "Ocorreu um erro ao processar o arquivo!";
constexpr const char* kTempoLimite = "Tempo limite excedido...";

// The launcher, with the order of its starts beside the test's own marks.
class StarterComRegistro final : public remote_methods::ConsoleWorkerStarter {
 public:
  explicit StarterComRegistro(remote_methods::ConsoleWorkerStarter& real) : real_(real) {}
  int32_t IniciarComParametros(int32_t prProcesso, const JsonValue& prParametros,
                               std::string_view descricao) override {
    const int32_t pid = real_.IniciarComParametros(prProcesso, prParametros, descricao);
    // The mark is made after the real start returns, so "inicio" follows the worker's launch in
    // the event list.
    marca("inicio " + std::to_string(prProcesso));
    return pid;
  }
  void marca(std::string evento) {
    std::lock_guard lock(m_);
    eventos_.push_back(std::move(evento));
  }
  std::vector<std::string> eventos() {
    std::lock_guard lock(m_);
    return eventos_;
  }

 private:
  remote_methods::ConsoleWorkerStarter& real_;
  std::mutex m_;
  std::vector<std::string> eventos_;
};

// Sessions reach TRHMetodos through a real server whose worker launcher is the recording starter,
// on WorkersRhFixture's jobs installation.
class EnvioZYNReport : public rpc::test::RpcFixture, public WorkersRhFixture {
 protected:
  EnvioZYNReport()
      : globais({*inst.fabrica, inst.base.path(), relogio, inst.textLog.get(), nullptr, nullptr}) {
    // Each pause the code under test asks for advances relogio, so the polling deadline passes on
    // test time.
    espera.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
  }
  ~EnvioZYNReport() override {
    // The server stops in the body, before this class's members are destroyed ahead of the base.
    // The registered methods use portal, starter and globais.
    if (server_) server_->stop();
  }
  void SetUp() override {
    globais.iniciarServico();
    remote_methods::ServicosHost::Ligacoes ligacoes;
    // The recording starter is bound as the services' worker launcher before the methods are
    // registered and the server starts.
    ligacoes.workers = &starter;
    globais.servicosHost().ligar(ligacoes);
    remote_methods::registerMetodosPadrao(registry_, globais);
    registerHrPayroll(registry_, globais, &portal);
    rpc::registerServerClasses(registry_);
    start();
  }

  // `n` records of company 5, period 202403, automation code `automacao`.
  static JsonValue registros(int n, int automacao, const std::string& colaborador = "7") {
    JsonValue lista = JsonValue::array();
    for (int i = 0; i < n; ++i) {
      JsonValue r = JsonValue::object();
      r.add("codemp_central", JsonValue::number(int64_t{5}));
      r.add("codcol_central", JsonValue::string(colaborador));
      r.add("refproc_central", JsonValue::number(int64_t{202403}));
      r.add("codthread_central", JsonValue::number(int64_t{automacao}));
      lista.append(std::move(r));
    }
    return lista;
  }
  // Writes a status row for company 5, employee 7, period 202403, matching what registros()
  // produces with its default employee.
  void status(int automacao, int valor) {
    inst.executar(
        "insert into VQT_BASE_TIPO_ENVIO_ZYNREPORT (BDCODEMP, BDCODCOL, BDREFPROC, BDCODAUTOTHREAD, "
        "BDSTATUS) "
        "values (5, 7, 202403, " +
        std::to_string(automacao) + ", " + std::to_string(valor) + ")");
  }
  // The two flags reach the worker as "-1" for true and "0" for false, in envio_individual and
  // gerar_email_zynreport.
  std::string envia(rpc::RpcClient& c, const JsonValue& lista, bool individual = true, bool email = false) {
    return c
        .call("TRHMetodos", "EnvioZYNReport",
              {lista, JsonValue::boolean(individual), JsonValue::boolean(email)})
        .back()
        .text();
  }
  std::string envia(const JsonValue& lista) { return envia(*connect(), lista); }
  // 500 ms is the poll interval, so this counts polls.
  size_t pausas() { return espera.quantos(500ms); }

  jobs::test::SleeperCurto espera;
  CurlHttpClient http{HttpClientOptions{}};
  WebRequestStamp carimbo{MachineIdentity{"SRV01", "zyn", "/opt/zyn/servidor/ServidorZYN64"}};
  AmbienteTalvo portal{AmbienteTalvo::Dependencies{
      http, carimbo, inst.base.path(), *inst.paths_, inst.secrets_, *inst.config, relogio, espera,
      [this] { return inst.fabrica->criaeRetornaSQLConnectionBanco(); }}};
  // A default stop_token can never be stopped, so it never cuts the launcher's runs short.
  jobs::IniciadorWorkers iniciador{*inst.ambiente, std::stop_token{}};
  StarterComRegistro starter{iniciador};
  remote_methods::TServidorMetodosGlobais globais;
};

TEST_F(EnvioZYNReport, TheWorkerGetsThePayslipsAndTheStatusRowDecidesTheAnswer) {
  const JsonValue lista = registros(1, 900);
  status(900, 1);
  EXPECT_EQ(envia(lista), kProcessados);
  const auto t = trabalhos();
  ASSERT_EQ(t.size(), 1u);
  // The process code is 26. reg_central carries the list's JSON text as a JSON string, so that
  // text is encoded twice.
  EXPECT_EQ(t[0].codigo, "26");
  EXPECT_EQ(t[0].json, R"({"reg_central":)" + JsonValue::string(lista.toJson()).toJson() +
                           R"(,"envio_individual":"-1","gerar_email_zynreport":"0"})");
  EXPECT_EQ(descricoes(), std::vector<std::string>{"Envio da folha para o ZYN Report (uServidorMetodos)"});

  struct Caso {
    int automacao, valor;
    const char* resposta;
  };
  for (const Caso& caso : {Caso{901, 3, kErro}, Caso{902, 1, kProcessados}}) {
    // Status rows are written before each send, so each sending finds its answer on the first
    // check and takes no pause.
    status(caso.automacao, caso.valor);
    EXPECT_EQ(envia(*connect(), registros(1, caso.automacao), false, true), caso.resposta) << caso.valor;
  }
  // Only the flags at the end of the last job's parameters are compared: individual false gives
  // "0", email true gives "-1".
  EXPECT_EQ(trabalhos().back().json.substr(trabalhos().back().json.find(",\"envio")),
            R"(,"envio_individual":"0","gerar_email_zynreport":"-1"})");
  EXPECT_EQ(pausas(), 0u);
}

// Status 2 is not a final value, so polling runs the whole limit. Six minutes is 360 000 ms, and
// one pause per 500 ms gives 720.
TEST_F(EnvioZYNReport, WithoutAStatusRowThreeRecordsWaitSixMinutes) {
  status(900, 2);  // still in progress
  EXPECT_EQ(envia(registros(3, 900)), kTempoLimite);
  // A poll every 500 ms: at 5 minutes still polling, at 6 the end.
  EXPECT_EQ(pausas(), 720u);
}

TEST_F(EnvioZYNReport, AnEmptySendingRunsTheWorkerAndPollsNothing) {
  // An empty list still launches one worker, but with no records there is nothing to poll, and the
  // answer is the time-limit text.
  EXPECT_EQ(envia(JsonValue::array()), kTempoLimite);
  EXPECT_EQ(trabalhos().size(), 1u);
  EXPECT_EQ(pausas(), 0u);
}

TEST_F(EnvioZYNReport, WithoutAWorkerTheAnswerIsEmpty) {
  // With the worker program removed, no worker starts and the answer is empty, even though the
  // status row says processed.
  std::filesystem::remove(inst.base.path() / "ZORIRIZEVUDEREZAZER.EXE");
  status(900, 1);
  EXPECT_EQ(envia(registros(1, 900)), "");
  EXPECT_TRUE(trabalhos().empty());
}

TEST_F(EnvioZYNReport, AValueThatIsNoIntegerIsRefusedBeforeAnyWorker) {
  // Employees and periods come from every record, company and automation
  // code from the first.
  const auto com = [](size_t registro, const char* membro, JsonValue valor) {
    // Rebuilds two default records, replacing one member of one record with the given value.
    const JsonValue lista = registros(2, 900);
    JsonValue nova = JsonValue::array();
    for (size_t i = 0; i < lista.elements().size(); ++i) {
      JsonValue r = JsonValue::object();
      for (const auto& m : lista.elements()[i].members())
        r.add(m.name, i == registro && m.name == membro ? valor : m.value);
      nova.append(std::move(r));
    }
    return nova;
  };
  auto c = connect();
  for (const JsonValue& lista :
       {com(1, "codcol_central", JsonValue::string("5 or 1=1")),
        com(1, "refproc_central", JsonValue::number("2024.5")), com(0, "codemp_central", JsonValue()),
        com(0, "codthread_central", JsonValue::array())}) {
    try {
      envia(*c, lista);
      ADD_FAILURE() << lista.toJson();
    } catch (const rpc::RemoteException& e) {
      // Each refusal comes back as a remote error about an invalid value, and neither the starter
      // nor the stub saw any worker.
      EXPECT_NE(std::string(e.what()).find("Valor inválido para "), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(starter.eventos().empty());
  EXPECT_TRUE(trabalhos().empty());
}

TEST_F(EnvioZYNReport, TwoSessionsSendOneAfterTheOther) {
  auto a = connect(), b = connect();
  auto primeiro = std::async(std::launch::async, [&] { return envia(*a, registros(3, 1)); });
  // The first sending has started its worker and is polling before the second begins.
  ASSERT_TRUE(jobs::test::espera([&] { return pausas() > 0; }));
  auto segundo = std::async(std::launch::async, [&] { return envia(*b, registros(1, 2)); });
  std::this_thread::sleep_for(300ms);  // time for the second sending to start its worker, were it let
  // The mark goes in after the 300 ms. The status rows then let the first sending finish (1) and
  // the second end in error (3).
  starter.marca("linha 1");
  status(1, 1);
  status(2, 3);
  EXPECT_EQ(primeiro.get(), kProcessados);
  EXPECT_EQ(segundo.get(), kErro);
  // The second "inicio" comes after the mark, so the second worker was not started while the first
  // sending was still polling.
  EXPECT_EQ(starter.eventos(), (std::vector<std::string>{"inicio 26", "linha 1", "inicio 26"}));
}

}  // namespace
}  // namespace zyn::hr_payroll::test
