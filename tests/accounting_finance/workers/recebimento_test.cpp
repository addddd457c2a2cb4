// The bank-return pickup's run-now request as a client places it over TCP:
// the thread started through its starter on the jobs' test clock, the
// console worker the stub program.

#include <gmock/gmock.h>

#include <fstream>

#include "accounting_finance/accounting_finance_fixture.h"
#include "accounting_finance/threads/thread_recebimento_automatico.h"
#include "common/text/text.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"
#include "jobs/utilitario_servidor.h"
#include "server_host/threads_agendadas.h"
#include "support/test_stub.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;
using ::testing::HasSubstr;

// Members are built in declaration order, so relogio exists before tarefas takes its address, and
// retorno and utilitario can use tarefas.base; the constructor body runs with all four ready.
class RecebimentoTest : public AccountingFinanceFixture {
 protected:
  RecebimentoTest() {
    // Each duration the sleeper is asked to wait moves relogio forward by the same amount, so the
    // thread's passes advance test time, not real time.
    tarefas.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    tarefas.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    // Key 1 names retorno as the return folder, which the test leaves missing until the thread has
    // reported it.
    tarefas.executar("insert into VFIN_BASE_TCONFIGARQRET (BDCHAVE, BDDIRARQRET, BDDIRARQRECEB) values (1, " +
                     quotedSql(retorno.string()) + ", " +
                     quotedSql((tarefas.base.path() / "recebidos").string()) + ")");
    zyn::test::installTestStub(tarefas.base.path(), "ZORIRIZEVUDEREZAZER.EXE",
                               {{"mailbox", tarefas.db.connectionString()}});
    // The slots are filled here, before the test body calls Iniciar_TThreadRecebimentoAutomatico.
    jobs::preencheSlotsThreadsAgendadas(utilitario.slots(), *tarefas.ambiente);
  }
  void SetUp() override {
    AccountingFinanceFixture::SetUp();
    ligaPedidosFinanceiro(&tarefas.ambiente->financeiro());
  }
  ~RecebimentoTest() override { ligaPedidosFinanceiro(nullptr); }
  // With the error_code overload, a missing LogThreadZYN folder ends the loop at once and yields
  // an empty string, so espera can poll before the thread has logged anything.
  std::string logThread() {
    std::string tudo;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tarefas.base.path() / "LogThreadZYN", ec)) {
      std::ifstream in(e.path());
      tudo += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tudo;
  }
  int64_t workers() { return tarefas.contagem("select count(*) from TEST_CALLS where NAME = 'mailbox'"); }
  // Counts only sleeps of exactly kPasso; a rising count shows the thread keeps looping.
  size_t passos() { return tarefas.sleeper.quantos(jobs::TThreadRecebimentoAutomatico::kPasso); }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 15, 9, 0, 0)};
  jobs::test::InstalacaoTarefas tarefas{&relogio};
  std::filesystem::path retorno = tarefas.base.path() / "retorno";
  jobs::TUtilitarioServidorZYN utilitario{{tarefas.base.path(), tarefas.base.path() / "modulos", {}}};
};

TEST_F(RecebimentoTest, ARunNowRequestReloadsAMissingFolderAndTheNextPassStartsOneWorker) {
  ASSERT_NE(utilitario.Iniciar_TThreadRecebimentoAutomatico(), nullptr);
  ASSERT_TRUE(espera([&] { return logThread().find("não existe. CRIE A PASTA") != std::string::npos; }));
  EXPECT_THAT(logThread(),
              HasSubstr("A pasta \"" + retorno.string() +
                        "\" não existe. CRIE A PASTA (Reinicie a thread ou o servidor, ou espere 4h)."));
  std::filesystem::create_directories(retorno);
  std::ofstream(retorno / "x.RET").put('\n');
  const size_t antes = passos();
  // Waiting for more than five passes beyond antes gives the thread several chances to see the new
  // folder and x.RET before the worker count is checked.
  ASSERT_TRUE(espera([&] { return passos() > antes + 5; }));
  EXPECT_EQ(workers(), 0) << "the folder stays unused until a reload";

  const LocalDateTime pedido = relogio.now();
  chamada("TFinanceiroMetodos", "ExecuteThreadRecebimentoAutomatico");
  // Waits until wpTThreadRecebimentoAutomatico_Executar reads false again after the request.
  ASSERT_TRUE(
      espera([&] { return !tarefas.ambiente->financeiro().wpTThreadRecebimentoAutomatico_Executar; }));
  ASSERT_TRUE(espera([&] { return workers() == 1; }));
  // On the test clock the worker must start within 5 minutes of the request, far short of the 240
  // minutes (4h) the log message gives for a reload.
  EXPECT_LT(relogio.now() - pedido, std::chrono::minutes(5)) << "not at the 240-minute reload";
}

}  // namespace
}  // namespace zyn::accounting_finance::test
