// The finance job triggers as clients call them over TCP, reaching the
// finance thread of the jobs (on a test clock) through the requests the
// start-up connects; the finance operations are a recording stand-in that
// can hold a call inside until the test lets it go.

#include <gmock/gmock.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "accounting_finance/threads/thread_financeiro.h"
#include "accounting_finance_fixture.h"
#include "common/text/br_format.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/pedidos_financeiro.h"

namespace zyn::accounting_finance::test {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The operations' calls as "Name(args)", each with the test clock's time;
// a call that `segurar` picks waits inside until `solta`, and its end is
// recorded as "fim Name(args)".
class FinanceiroRegistrado {
 public:
  // Holds the clock by reference, so the clock must outlive this recorder; the fixture declares
  // `relogio` before `financeiro` for that reason.
  explicit FinanceiroRegistrado(const Clock& clock) : clock_(clock) {}
  // Releases any held call so that a job thread still waiting inside `registra` can return before
  // the mutex and condition variable are destroyed.
  ~FinanceiroRegistrado() { solta(); }

  // Each call of the factory builds a new `Instancia` bound to this recorder, so every instance
  // the jobs create writes into the same shared lists.
  jobs::FabricaFinanceiroMetodos fabrica() {
    return [this] { return std::make_unique<Instancia>(*this); };
  }
  std::vector<std::string> chamadas() const {
    std::lock_guard l(m_);
    return chamadas_;
  }
  // `chamadas_` and `horas_` stay the same length because `registra` pushes to both under the same
  // lock. The first exact match gives the index into `horas_`; no match gives a default
  // `LocalDateTime`.
  LocalDateTime quando(const std::string& chamada) const {
    std::lock_guard l(m_);
    for (size_t i = 0; i < chamadas_.size(); ++i)
      if (chamadas_[i] == chamada) return horas_[i];
    return {};
  }
  // Matches by prefix, so "GerarCobrancaServicoProcesso(4" counts only calls whose first argument
  // starts with 4. End records never match a call name because they begin with "fim ".
  size_t quantas(std::string_view nome) const {
    std::lock_guard l(m_);
    return static_cast<size_t>(std::count_if(chamadas_.begin(), chamadas_.end(),
                                             [&](const std::string& c) { return c.starts_with(nome); }));
  }
  // Arms a single hold: the next recorded call the predicate accepts waits in `registra`.
  // Resetting `solto_` matters because an earlier `solta` would otherwise let that call through at
  // once.
  void segura(std::function<bool(const std::string&)> quais) {
    std::lock_guard l(m_);
    segurar_ = std::move(quais);
    solto_ = false;
  }
  bool segurando() const {
    std::lock_guard l(m_);
    return dentro_;
  }
  // The flag is set under the lock before notifying, so a waiter that checks it cannot miss the
  // release. Calling it when nothing is held is harmless.
  void solta() {
    {
      std::lock_guard l(m_);
      solto_ = true;
    }
    cv_.notify_all();
  }

 private:
  // Each override records its name and arguments joined by '|'. For example ("4","2",5,202402,0)
  // gives "GerarCobrancaServicoProcesso(4|2|5|202402|0)", and empty strings with zeros give
  // "(||0|0|0)".
  struct Instancia final : jobs::TFinanceiroMetodosTarefas {
    explicit Instancia(FinanceiroRegistrado& f) : f(f) {}
    void AtualizaFaturasGerenciaNet() override { f.registra("AtualizaFaturasGerenciaNet()"); }
    void EnviaEmailCobrancaAutomatica() override { f.registra("EnviaEmailCobrancaAutomatica()"); }
    void ExcluirPDFsExpirados() override { f.registra("ExcluirPDFsExpirados()"); }
    void GerarCobrancaServicoProcesso(const std::string& a, const std::string& b, int32_t c, int32_t d,
                                      int32_t e) override {
      f.registra("GerarCobrancaServicoProcesso(" + a + "|" + b + "|" + std::to_string(c) + "|" +
                 std::to_string(d) + "|" + std::to_string(e) + ")");
    }
    void GerarSituacoesAutomaticas(const std::string& a, const std::string& b) override {
      f.registra("GerarSituacoesAutomaticas(" + a + "|" + b + ")");
    }
    FinanceiroRegistrado& f;
  };

  void registra(const std::string& chamada) {
    std::unique_lock l(m_);
    chamadas_.push_back(chamada);
    horas_.push_back(clock_.now());
    // The predicate runs with `m_` held, and `std::mutex` is not recursive, so it must not call
    // the recorder's own locking members.
    if (!segurar_ || !segurar_(chamada)) return;
    dentro_ = true;
    // `wait_for` releases `m_` while waiting, which lets the test call `segurando`, `chamadas` and
    // `solta`. The wait ends on release or after 60 s of real time, not test-clock time.
    cv_.wait_for(l, 60s, [&] { return solto_; });
    dentro_ = false;
    // Clearing the predicate makes each `segura` hold only one call.
    segurar_ = nullptr;
    // The end time is read after release, so tests can compare it with the time of later calls.
    chamadas_.push_back("fim " + chamada);
    horas_.push_back(clock_.now());
  }

  const Clock& clock_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> chamadas_;
  std::vector<LocalDateTime> horas_;
  std::function<bool(const std::string&)> segurar_;
  bool dentro_ = false;
  bool solto_ = false;
};

class GatilhosTest : public AccountingFinanceFixture {
 protected:
  GatilhosTest() {
    // The jobs' sleeps move the test clock forward by their length instead of waiting in real
    // time. Since the clock moves only this way, a later time means at least one sleep came
    // between two calls.
    tarefas.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    tarefas.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    // The operations must be registered before `iniciaThread` creates the thread that uses them.
    tarefas.ambiente->financeiro().registraMetodos(financeiro.fabrica());
  }
  void SetUp() override {
    AccountingFinanceFixture::SetUp();
    // Requests reach the finance object only once it is connected here; the destructor disconnects
    // it with nullptr.
    ligaPedidosFinanceiro(&tarefas.ambiente->financeiro());
  }
  ~GatilhosTest() override {
    // The held call is released before unlinking so the job thread is not left blocked inside a
    // recorded call.
    financeiro.solta();
    ligaPedidosFinanceiro(nullptr);
  }
  // Started at 09:00: the first pass runs the daily group and the e-mails.
  void iniciaThread() {
    thread = jobs::TThreadFinanceiro::Create(*tarefas.ambiente);
    thread->start();
  }
  void primeiraPassagem() {
    ASSERT_TRUE(espera([&] { return financeiro.quantas("EnviaEmailCobrancaAutomatica") == 1; }));
  }
  std::vector<std::string> desde(size_t i) {
    const auto c = financeiro.chamadas();
    // `std::min` clamps the start, so an index past the end yields an empty list instead of an
    // invalid iterator.
    return {c.begin() + static_cast<std::ptrdiff_t>(std::min(i, c.size())), c.end()};
  }
  void cobrarSobre(const char* clientes, const char* empresas, int32_t servico, int32_t de, int32_t ate) {
    chamada("TFinanceiroMetodos", "InicarCobrarSobre", {s(clientes), s(empresas), n(servico), n(de), n(ate)});
  }

  // Members are built in declaration order, and both `tarefas` and `financeiro` take this clock,
  // so it must come first.
  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 15, 9, 0, 0)};
  jobs::test::InstalacaoTarefas tarefas{&relogio};
  FinanceiroRegistrado financeiro{relogio};
  std::shared_ptr<jobs::TThreadFinanceiro> thread;
};

TEST_F(GatilhosTest, ARunNowRequestRunsTheBillingAndTheCleanUpWithoutTheSituations) {
  iniciaThread();
  primeiraPassagem();
  // Counting after the first pass makes `desde` show only what the run-now request causes.
  const size_t antes = financeiro.chamadas().size();
  chamada("TFinanceiroMetodos", "ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso");
  // The count of two is one clean-up from the first pass plus one from this request.
  ASSERT_TRUE(espera([&] { return financeiro.quantas("ExcluirPDFsExpirados") == 2; }));
  EXPECT_THAT(desde(antes), ElementsAre("GerarCobrancaServicoProcesso(||0|0|0)", "ExcluirPDFsExpirados()"));
  EXPECT_EQ(financeiro.quantas("GerarSituacoesAutomaticas"), 1u);
  EXPECT_FALSE(tarefas.ambiente->financeiro().wpTThreadFinanceiro_GerarCobrancaServicoProcesso);
}

TEST_F(GatilhosTest, OfTwoRequestsPlacedBetweenPassesOnlyTheSecondRuns) {
  // The first pass is held at its e-mails while both requests come in.
  financeiro.segura([](const std::string& c) { return c == "EnviaEmailCobrancaAutomatica()"; });
  iniciaThread();
  // The thread is now inside the first pass's e-mail call, so both requests arrive before that
  // pass ends.
  ASSERT_TRUE(espera([&] { return financeiro.segurando(); }));
  cobrarSobre("3", "1", 0, 202401, 202403);
  cobrarSobre("4", "2", 5, 202402, 0);
  // Taken while the call is held, so the list starts with its end record.
  const size_t antes = financeiro.chamadas().size();
  financeiro.solta();
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarCobrancaServicoProcesso(4") == 1; }));
  const size_t passos = tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso);
  // More than five further steps have passed, so a late run of the first request would already be
  // listed; `ElementsAre` then shows it never ran.
  ASSERT_TRUE(espera([&] { return tarefas.sleeper.quantos(jobs::TThreadFinanceiro::kPasso) > passos + 5; }));
  EXPECT_THAT(desde(antes), ElementsAre("fim EnviaEmailCobrancaAutomatica()",
                                        "GerarCobrancaServicoProcesso(4|2|5|202402|0)"));
}

TEST_F(GatilhosTest, ARequestPlacedWhileOneRunsWaitsForALaterPass) {
  iniciaThread();
  primeiraPassagem();
  // Armed after the first pass, so only the first request's billing blocks.
  financeiro.segura([](const std::string& c) { return c.starts_with("GerarCobrancaServicoProcesso(1|"); });
  cobrarSobre("1", "", 1, 202401, 202401);
  ASSERT_TRUE(espera([&] { return financeiro.segurando(); }));
  cobrarSobre("2", "9", 2, 202402, 202403);
  EXPECT_TRUE(tarefas.ambiente->financeiro().temCobrarSobre()) << "pending, not taken by the running one";
  financeiro.solta();
  ASSERT_TRUE(espera([&] { return financeiro.quantas("GerarCobrancaServicoProcesso(2") == 1; }));
  const auto chamadas = financeiro.chamadas();
  EXPECT_THAT(chamadas, Contains("fim GerarCobrancaServicoProcesso(1||1|202401|202401)"));
  EXPECT_THAT(chamadas, Not(Contains(HasSubstr("(1|9|"))));
  // A strictly later test-clock time means the second request was taken at a pass after the first
  // one ended.
  EXPECT_GT(financeiro.quando("GerarCobrancaServicoProcesso(2|9|2|202402|202403)"),
            financeiro.quando("fim GerarCobrancaServicoProcesso(1||1|202401|202401)"))
      << "taken at a later pass";
}

}  // namespace
}  // namespace zyn::accounting_finance::test
