// Two runs of the situation rules at once: a client's call held by another
// attachment's lock on a row it must update, and the finance thread (on a
// test clock) starting its own run meanwhile. The second waits for the
// first and sees what it committed.

#include <gmock/gmock.h>

#include <thread>

#include "accounting_finance/threads/thread_financeiro.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"
#include "situacoes_fixture.h"
#include "support/isql_anexado.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using zyn::test::IsqlAnexado;

class SituacoesConcorrentes : public SituacoesFixture {
 protected:
  SituacoesConcorrentes() {
    tarefas.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    tarefas.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    ligacoesFinanceiro.tarefas = &tarefas.ambiente->financeiro();
  }

  int64_t contagem(const std::string& sql) {
    const auto r = linhas(sql);
    return r.empty() ? -1 : std::stoll(r[0]);
  }
  // Another attachment holds the row: an update that does not wait fails.
  bool linhaPresa(const std::string& update) {
    const auto c = inst.conexao();
    TransactionScope t(*c, fb::TransactionOptions{.wait = false});
    TSQLQueryZYN q(c.get());
    q.setSQL(update);
    try {
      q.ExecSQL();
    } catch (const std::exception&) {
      return true;
    }
    return false;
  }

  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 15, 9, 0, 0)};
  jobs::test::InstalacaoTarefas tarefas{&relogio};
};

TEST_F(SituacoesConcorrentes, ASecondRunWaitsForTheFirstAndSeesWhatItCommitted) {
  cliente(7, 1);
  situacao({.cliente = 7, .situacao = 2});
  item({.item = 1, .condicao = 1, .quantidade = 1, .situacao = 5, .prorrogacao = 5});
  faturas(7, 2);
  exec(
      "insert into VFIN_ESC_TREGPRORROGSITCLI (BDCODCLI, BDCODPLASITFIN, BDCODITEMSITFIN, BDDATAPREVIA) "
      "values "
      "(7, 1, 1, " +
      diasAtras(5) + ")");
  const std::string toque =
      "update VFIN_ESC_TREGPRORROGSITCLI set BDDATAPREVIA = BDDATAPREVIA where BDCODCLI = 7";

  IsqlAnexado isql(inst.pasta(), inst.db().connectionString());
  isql.escreve(toque + ";\n");
  ASSERT_TRUE(espera([&] { return linhaPresa(toque); }, 30s));

  std::thread primeira([&] { gerar(); });
  const bool esperando = espera(
      [&] {
        return contagem(
                   "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$SQL_TEXT starting with "
                   "'update VFIN_ESC_TREGPRORROGSITCLI set BDDATAEXECITEM'") > 0;
      },
      30s);
  EXPECT_TRUE(esperando) << "the first run waits at the prorogation's update";

  // The thread's first pass runs the situations; it stays in it, waiting
  // for the run lock, while its steps stop.
  auto thread = jobs::TThreadFinanceiro::Create(*tarefas.ambiente);
  thread->start();
  ASSERT_TRUE(espera([&] { return tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso) >= 1; }));
  std::this_thread::sleep_for(300ms);
  const size_t passos = tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso), passos) << "the thread's run waits";

  isql.escreve("rollback;\n");
  primeira.join();
  // The thread's pass goes on with the billing jobs, which log too.
  const auto situacoes = [&] {
    std::vector<std::string> r;
    for (std::string& m : mensagensLog())
      if (m.starts_with("O processo de situações automáticas")) r.push_back(std::move(m));
    return r;
  };
  ASSERT_TRUE(espera([&] { return situacoes().size() >= 2; }, 60s));
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|5|FALSE|FALSE|1|1"));
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|1|-5|0"));
  const auto log = situacoes();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(
      log[0],
      StartsWith("O processo de situações automáticas alterou a situação financeira de 1 cliente(s)"));
  EXPECT_THAT(log[1], StartsWith("O processo de situações automáticas foi realizado e não houve alteração"));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
