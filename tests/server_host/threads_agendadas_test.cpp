// The scheduled threads without console workers: the time rules, the
// finance thread against a recording stand-in of the finance operations,
// the finance requests' slot and the start gates of the threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "accounting_finance/threads/thread_calculo_faturamento.h"
#include "accounting_finance/threads/thread_envio_saldos.h"
#include "accounting_finance/threads/thread_financeiro.h"
#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "hr_payroll/thread_auditor_esocial.h"
#include "hr_payroll/thread_auditoria_folha.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"
#include "support/free_port.h"

namespace zyn::jobs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each rule is a free function of local times, so the cases are plain instants with no thread
// running; the formatted instant is streamed into every expectation so a failing row names itself.
TEST(RegrasHorario, EachRuleAsWorded) {
  const LocalDateTime q = makeDateTime(2024, 5, 15, 10, 0, 0);  // a Wednesday
  // A day change is a calendar-date change: 23:59:59 on the same date is still the same day, and
  // midnight of the 16th is not.
  EXPECT_FALSE(mudouDia(q, makeDateTime(2024, 5, 15, 23, 59, 59)));
  EXPECT_TRUE(mudouDia(q, makeDateTime(2024, 5, 16)));
  struct Caso {
    LocalDateTime momento;
    bool baixa;        // last write-off the day before
    bool faturamento;  // billing window
    bool auditor;      // eSocial auditor window
  };
  // One row per instant with the expected answer of each of the three rules. The 15th is a
  // Wednesday, the 14th and 21st are Tuesdays, the 20th is a Monday, and the 18th and 19th are the
  // weekend; the rows pin the boundaries exactly, such as 10:00:00 against 10:00:01, 4:59 against
  // 5:00, and 19:59 against 20:00.
  for (const Caso& c : {
           Caso{makeDateTime(2024, 5, 15, 10, 0, 0), false, false, false},
           Caso{makeDateTime(2024, 5, 15, 10, 0, 1), true, false, false},
           Caso{makeDateTime(2024, 5, 15, 18, 59, 59), true, false, false},
           Caso{makeDateTime(2024, 5, 15, 19, 0, 0), true, false, true},
           Caso{makeDateTime(2024, 5, 15, 4, 59, 0), false, true, true},
           Caso{makeDateTime(2024, 5, 15, 5, 0, 0), false, true, false},
           Caso{makeDateTime(2024, 5, 15, 6, 59, 0), false, true, false},
           Caso{makeDateTime(2024, 5, 15, 7, 0, 0), false, false, false},
           Caso{makeDateTime(2024, 5, 15, 19, 59, 0), true, false, true},
           Caso{makeDateTime(2024, 5, 15, 20, 0, 0), true, true, true},
           Caso{makeDateTime(2024, 5, 14, 21, 0, 0), true, false, true},
           Caso{makeDateTime(2024, 5, 21, 21, 0, 0), true, false, true},
           Caso{makeDateTime(2024, 5, 20, 23, 59, 0), true, true, true},
           Caso{makeDateTime(2024, 5, 18, 12, 0, 0), true, false, true},  // Saturday
           Caso{makeDateTime(2024, 5, 19, 12, 0, 0), true, false, true},  // Sunday
       }) {
    const std::string quando = br::formatDateTime(c.momento);
    // The last write-off is passed as one day before the instant, so only the time of day decides.
    // The write-off is due only strictly after 10:00:00: false at 10:00:00 and true at 10:00:01.
    EXPECT_EQ(baixaBancariaDevida(c.momento - std::chrono::days(1), c.momento), c.baixa) << quando;
    EXPECT_EQ(janelaCalculoFaturamento(c.momento), c.faturamento) << quando;
    EXPECT_EQ(janelaAuditorESocial(c.momento), c.auditor) << quando;
  }
  // A write-off already made at 10:30 that day is not due again at 11:00, so it runs once per day.
  EXPECT_FALSE(baixaBancariaDevida(makeDateTime(2024, 5, 15, 10, 30), makeDateTime(2024, 5, 15, 11, 0)));

  // The audit hour is reached from its first second on (08:30:00 inclusive). An empty hour never
  // arrives, even at 23:59.
  EXPECT_FALSE(horaAuditoriaChegou("08:30", makeDateTime(2024, 5, 15, 8, 29, 59)));
  EXPECT_TRUE(horaAuditoriaChegou("08:30", makeDateTime(2024, 5, 15, 8, 30, 0)));
  EXPECT_FALSE(horaAuditoriaChegou("", makeDateTime(2024, 5, 15, 23, 59)));

  // The comparison widens to ">=" on the month's last day, both on 30 April and on 29 February of
  // the leap year 2024, so configured days past the month's end are caught. On any other day it is
  // "=".
  EXPECT_EQ(comparacaoDiaSaldos(makeDateTime(2024, 4, 30)), ">=");
  EXPECT_EQ(comparacaoDiaSaldos(makeDateTime(2024, 4, 29)), "=");
  EXPECT_EQ(comparacaoDiaSaldos(makeDateTime(2024, 2, 29)), ">=");
}

// The slot holds at most one pending on-demand request, and taking it out empties the slot.
TEST(PedidosFinanceiro, ARequestIsTakenOutOfItsSlotAndTheMissingLibraryIsToldOnce) {
  PedidosFinanceiro pedidos;
  pedidos.InicarCobrarSobre({"1", "2", 3, 202401, 202402});
  // The second request overwrites the first before anyone takes it, so only "5" comes out.
  pedidos.InicarCobrarSobre({"5", "", 0, 0, 0});  // replaces the pending one
  const auto tomado = pedidos.retiraCobrarSobre();
  ASSERT_TRUE(tomado);
  EXPECT_EQ(tomado->FListaClientes, "5");
  EXPECT_FALSE(pedidos.temCobrarSobre());
  // A request placed after the take-out is not lost. It waits in the slot for the next pass.
  pedidos.InicarCobrarSobre({"7", "", 0, 0, 0});  // placed while the first runs: kept for the next pass
  EXPECT_EQ(pedidos.retiraCobrarSobre()->FListaClientes, "7");

  std::vector<std::string> avisos;
  auto aviso = [&](std::string_view t) { avisos.emplace_back(t); };
  // No methods factory is registered, so each created object only reports the absence. Two objects
  // from two calls still give one warning, so the warning is kept once per PedidosFinanceiro, not
  // once per object.
  pedidos.criaMetodos(aviso)->GerarSituacoesAutomaticas("", "0");
  pedidos.criaMetodos(aviso)->ExcluirPDFsExpirados();
  EXPECT_THAT(avisos, ElementsAre(std::string(PedidosFinanceiro::kFinanceiroAusente)));
}

// The finance operations as calls "hh:nn:ss Name(args)"; an operation
// named in `falhas` raises.
class FinanceiroGravado {
 public:
  // Only the clock reference is kept, so the clock must outlive the recorder and every instance
  // made from it.
  explicit FinanceiroGravado(const Clock& clock) : clock_(clock) {}

  // Each call of the factory makes a new Instancia bound to this recorder, so every instance the
  // thread creates writes into one shared list. The recorder must outlive the thread that uses the
  // factory.
  FabricaFinanceiroMetodos fabrica() {
    return [this] { return std::make_unique<Instancia>(*this); };
  }
  // Returns a copy taken under the lock, because the finance thread appends while the test reads.
  std::vector<std::string> chamadas() const {
    std::lock_guard l(m_);
    return chamadas_;
  }
  // Matches " Name(" inside each entry, so a name that is only a prefix of another one is not
  // counted: " Gerar(" does not occur in " GerarSituacoesAutomaticas(".
  size_t quantas(std::string_view nome) const {
    std::lock_guard l(m_);
    return static_cast<size_t>(std::count_if(chamadas_.begin(), chamadas_.end(), [&](const std::string& c) {
      return c.find(" " + std::string(nome) + "(") != std::string::npos;
    }));
  }
  // Filled in by the tests before the thread starts; registra only reads it.
  std::set<std::string> falhas;

 private:
  struct Instancia final : TFinanceiroMetodosTarefas {
    explicit Instancia(FinanceiroGravado& g) : g(g) {}
    void AtualizaFaturasGerenciaNet() override { g.registra("AtualizaFaturasGerenciaNet()"); }
    void EnviaEmailCobrancaAutomatica() override { g.registra("EnviaEmailCobrancaAutomatica()"); }
    void ExcluirPDFsExpirados() override { g.registra("ExcluirPDFsExpirados()"); }
    // Arguments are joined with '|', so empty strings show as adjacent bars: ("", "", 0, 0, 0)
    // gives "GerarCobrancaServicoProcesso(||0|0|0)".
    void GerarCobrancaServicoProcesso(const std::string& a, const std::string& b, int32_t c, int32_t d,
                                      int32_t e) override {
      g.registra("GerarCobrancaServicoProcesso(" + a + "|" + b + "|" + std::to_string(c) + "|" +
                 std::to_string(d) + "|" + std::to_string(e) + ")");
    }
    void GerarSituacoesAutomaticas(const std::string& a, const std::string& b) override {
      g.registra("GerarSituacoesAutomaticas(" + a + "|" + b + ")");
    }
    FinanceiroGravado& g;
  };
  void registra(const std::string& chamada) {
    // The operation name is the text before '(', and falhas is checked against it.
    const std::string nome = chamada.substr(0, chamada.find('('));
    {
      std::lock_guard l(m_);
      // Each entry starts with the 8-character "hh:nn:ss" time and a space, which is the 9
      // characters semHora strips.
      chamadas_.push_back(br::formatDateTime(clock_.now(), "hh:nn:ss") + " " + chamada);
    }
    // The call is recorded before the throw, and the throw is outside the lock, so a failing
    // operation still appears in chamadas.
    if (falhas.contains(nome)) throw Exception("falhou " + nome);
  }
  const Clock& clock_;
  mutable std::mutex m_;
  std::vector<std::string> chamadas_;
};

class ThreadFinanceiroTest : public ::testing::Test {
 protected:
  ThreadFinanceiroTest() {
    // Every sleep of the thread moves the test clock forward by its length, so one 1000 ms sleep
    // after starting at 09:00:00 makes the first call read 09:00:01.
    inst.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    // Gives the database its personalization row, which the finance thread waits for before doing
    // any work (see the gate test below).
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    // Routes the thread's finance calls to the recorder.
    inst.ambiente->financeiro().registraMetodos(financeiro.fabrica());
  }
  void inicia(LocalDateTime inicio) {
    // The clock is set before the thread is created, so its first reading of time is inicio.
    relogio.set(inicio);
    thread = TThreadFinanceiro::Create(*inst.ambiente);
    thread->start();
  }
  // The calls from `desde` on, without their times.
  std::vector<std::string> semHora(size_t desde = 0) {
    std::vector<std::string> r;
    const auto c = financeiro.chamadas();
    for (size_t i = desde; i < c.size(); ++i) r.push_back(c[i].substr(9));
    return r;
  }

  // Declaration order is construction order: the clock comes before the installation and the
  // recorder that hold it. The thread is last, so it is destroyed first, before the recorder its
  // factory points to.
  RelogioTeste relogio{makeDateTime(2024, 5, 15, 9, 0, 0)};
  InstalacaoTarefas inst{&relogio};
  FinanceiroGravado financeiro{relogio};
  std::shared_ptr<TThreadFinanceiro> thread;
};

TEST_F(ThreadFinanceiroTest, StartedAtNineTheDailyGroupRunsAtOnceAndTheWriteOffOnlyAfterTen) {
  inicia(makeDateTime(2024, 5, 15, 9, 0, 0));
  // At 09:00 the write-off is not yet due, so only the four-operation daily group runs, in this
  // order.
  ASSERT_TRUE(espera([&] { return financeiro.quantas("EnviaEmailCobrancaAutomatica") == 1; }));
  EXPECT_THAT(semHora(), ElementsAre("GerarSituacoesAutomaticas(|0)", "GerarCobrancaServicoProcesso(||0|0|0)",
                                     "ExcluirPDFsExpirados()", "EnviaEmailCobrancaAutomatica()"));
  EXPECT_EQ(financeiro.chamadas()[0].substr(0, 8), "09:00:01");

  // Two 1 s steps from 09:59:58 reach 10:00:00, where the write-off is still not due. It runs at
  // 10:00:01.
  relogio.set(makeDateTime(2024, 5, 15, 9, 59, 58));
  ASSERT_TRUE(espera([&] { return financeiro.quantas("AtualizaFaturasGerenciaNet") == 1; }));
  EXPECT_EQ(financeiro.chamadas().back(), "10:00:01 AtualizaFaturasGerenciaNet()") << "not at 10:00:00";
  // Waiting for more than 20 further one-second sleeps gives the thread time to repeat the
  // write-off if it would.
  const size_t passos = inst.sleeper.quantos(1000ms);
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(1000ms) > passos + 20; }));
  EXPECT_EQ(financeiro.quantas("AtualizaFaturasGerenciaNet"), 1u) << "once that day";
  // Four daily operations plus the single write-off make five calls.
  EXPECT_EQ(financeiro.chamadas().size(), 5u);
}

TEST_F(ThreadFinanceiroTest, StartedAtThreeAllRunAtOnceAndARunNowRequestSkipsTheSituations) {
  // At 15:00 the write-off is already due, so it runs first, ahead of the daily group.
  inicia(makeDateTime(2024, 5, 15, 15, 0, 0));
  ASSERT_TRUE(espera([&] { return financeiro.chamadas().size() == 5; }));
  EXPECT_THAT(semHora(), ElementsAre("AtualizaFaturasGerenciaNet()", "GerarSituacoesAutomaticas(|0)",
                                     "GerarCobrancaServicoProcesso(||0|0|0)", "ExcluirPDFsExpirados()",
                                     "EnviaEmailCobrancaAutomatica()"));

  // A run-now request repeats only billing and PDF deletion. It skips the situations step and the
  // e-mail, as entries 5 and 6 show.
  inst.ambiente->financeiro().ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso();
  ASSERT_TRUE(espera([&] { return financeiro.quantas("ExcluirPDFsExpirados") == 2; }));
  EXPECT_THAT(semHora(5), ElementsAre("GerarCobrancaServicoProcesso(||0|0|0)", "ExcluirPDFsExpirados()"));
  // The request flag is cleared once the thread takes it.
  EXPECT_FALSE(inst.ambiente->financeiro().wpTThreadFinanceiro_GerarCobrancaServicoProcesso);

  // The next four-hour run is 240 minutes after the request's.
  const std::string hora = financeiro.chamadas()[5].substr(0, 8);
  const LocalDateTime pedido = makeDateTime(2024, 5, 15, std::stoi(hora.substr(0, 2)),
                                            std::stoi(hora.substr(3, 2)), std::stoi(hora.substr(6, 2)));
  // Three seconds short of 240 minutes after the request, three 1 s steps land exactly on the run
  // time. Entries 5 and 6 are the request's, so entry 7 is the next situations run.
  relogio.set(pedido + 240min - 3s);
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarSituacoesAutomaticas") == 2; }));
  EXPECT_EQ(financeiro.chamadas()[7],
            br::formatDateTime(pedido + 240min, "hh:nn:ss") + " GerarSituacoesAutomaticas(|0)");
}

TEST_F(ThreadFinanceiroTest, AFailingSituationStepSkipsBillingAndIsTriedAgainFourHoursLater) {
  // Only the situations step throws. The failure skips billing and PDF deletion, but the e-mail
  // still runs.
  financeiro.falhas = {"GerarSituacoesAutomaticas"};
  inicia(makeDateTime(2024, 5, 15, 15, 0, 0));
  ASSERT_TRUE(espera([&] { return financeiro.quantas("EnviaEmailCobrancaAutomatica") == 1; }));
  EXPECT_THAT(semHora(), ElementsAre("AtualizaFaturasGerenciaNet()", "GerarSituacoesAutomaticas(|0)",
                                     "EnviaEmailCobrancaAutomatica()"));
  EXPECT_THAT(inst.mensagensServico(),
              ::testing::Contains("1|Erro ao iniciar processo de cobranca servico processo 4 horas: falhou "
                                  "GerarSituacoesAutomaticas"));

  // The first attempt was at 15:00:01, so two steps from 18:59:59 bring the retry to 19:00:01,
  // four hours later. Billing never runs, because each attempt fails.
  relogio.set(makeDateTime(2024, 5, 15, 18, 59, 59));
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarSituacoesAutomaticas") == 2; }));
  EXPECT_EQ(financeiro.chamadas().back(), "19:00:01 GerarSituacoesAutomaticas(|0)");
  EXPECT_EQ(financeiro.quantas("GerarCobrancaServicoProcesso"), 0u);
}

TEST_F(ThreadFinanceiroTest, TwoOnDemandRequestsInTurnBothReachTheOperationWithTheirValues) {
  inicia(makeDateTime(2024, 5, 15, 9, 0, 0));
  ASSERT_TRUE(espera([&] { return financeiro.quantas("EnviaEmailCobrancaAutomatica") == 1; }));
  // The first four calls are the 09:00 daily group, so the on-demand runs start at index 4. Each
  // request's five values reach the operation in order.
  inst.ambiente->financeiro().InicarCobrarSobre({"1,2", "9", 4, 202401, 202403});
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarCobrancaServicoProcesso") == 2; }));
  inst.ambiente->financeiro().InicarCobrarSobre({"3", "", 5, 202404, 202404});
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarCobrancaServicoProcesso") == 3; }));
  EXPECT_THAT(semHora(4), ElementsAre("GerarCobrancaServicoProcesso(1,2|9|4|202401|202403)",
                                      "GerarCobrancaServicoProcesso(3||5|202404|202404)"));
}

// The gates: the billing thread does not look at the test-database flag,
// the finance thread and the payroll audit wait for an official database.
TEST(PortoesThreads, OnATestDatabaseOnlyTheBillingRuns) {
  // The clock is a Thursday at 21:00, inside the billing window.
  RelogioTeste relogio{makeDateTime(2024, 5, 16, 21, 0, 0)};
  InstalacaoTarefas inst{&relogio};
  // A free loopback port that nothing listens on, so the manager cannot be reached.
  inst.config->WriteParametro("GERENCIADOR", "PORT", static_cast<int32_t>(zyn::test::freeLoopbackPort()));
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
  // Marks the database as a test database.
  inst.executar("insert into TUPDATE (BDBASETESTE) values (true)");
  FinanceiroGravado financeiro{relogio};
  inst.ambiente->financeiro().registraMetodos(financeiro.fabrica());

  auto faturamento = TThreadAcessoBancoBase::Create<TThreadEnvioCalculoFaturamento>(*inst.ambiente);
  auto financeira = TThreadFinanceiro::Create(*inst.ambiente);
  auto auditoria = TThreadAcessoBancoBase::Create<TThreadAuditoriaFolha>(*inst.ambiente);
  for (auto* t :
       std::initializer_list<platform::WorkerThread*>{faturamento.get(), financeira.get(), auditoria.get()})
    t->start();
  // The billing thread asks its queue at least twice, so it runs in spite of the flag.
  ASSERT_TRUE(espera([&] {
    return inst.contagem("select count(*) from TEST_CALLS where NAME = 'SP_TDADOS_EMPRESAS_PROXIMA'") >= 2;
  }));
  // More than four further personalization-interval sleeps give the other two threads time to
  // start if they would.
  const size_t esperas = inst.sleeper.quantos(TThreadAcessoBancoBase::kIntervaloPersonalizacao);
  ASSERT_TRUE(espera(
      [&] { return inst.sleeper.quantos(TThreadAcessoBancoBase::kIntervaloPersonalizacao) > esperas + 4; }));
  EXPECT_TRUE(financeiro.chamadas().empty());
  const auto mensagens = inst.mensagensServico();
  EXPECT_THAT(mensagens,
              ::testing::Contains("1|Aguardando personalização para iniciar a thread Auditoria Folha"));
  // The audit thread announces that it is waiting, and none of the threads ever reports its
  // personalization as done.
  EXPECT_THAT(mensagens, ::testing::Not(::testing::Contains(HasSubstr("Personalização feita"))));
}

}  // namespace
}  // namespace zyn::jobs::test
