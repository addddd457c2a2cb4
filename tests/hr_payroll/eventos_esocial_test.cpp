// eSocial event ids and event totals on an injected clock and a real
// database.

#include "hr_payroll/methods/eventos_esocial.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "remote_methods/metodos_fixture.h"

namespace zyn::hr_payroll::test {
namespace {

using namespace std::chrono_literals;
using remote_methods::test::InstalacaoTeste;

class EventosESocialTest : public ::testing::Test {
 protected:
  FakeClock clock{makeDateTime(2024, 3, 15, 10, 0, 0)};
  SystemClock relogioBanco;
  InstalacaoTeste inst{relogioBanco};
  EventosESocial eventos{clock, [this] { return inst.conexao(); }};
};

TEST_F(EventosESocialTest, IdsCarryTypeInscriptionStampAndSequence) {
  struct Caso {
    const char* numero;
    int32_t natureza;
    const char* esperado;
  };
  const Caso casos[] = {
      {"11.222.333/0001-81", 2062, "ID1112223330000002024031510000000001"},
      {"11.222.333/0001-81", 1015, "ID1112223330001812024031510000000002"},
      {"123.456.789-01", 2062, "ID2123456789010002024031510000000003"},
      {"11222333000100", 2062, "ID3112223330000002024031510000000004"},
      {"00000000000000", 2062, "ID1000000000000002024031510000000005"},
      {"123456789012", 0, "ID4123456789012002024031510000000006"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.numero);
    EXPECT_EQ(eventos.GetIdEventoeSocial(caso.numero, caso.natureza), caso.esperado);
  }
  // The next second starts its sequence anew.
  clock.advance(1s);
  EXPECT_EQ(eventos.GetIdEventoeSocial("123.456.789-01", 0), "ID2123456789010002024031510000100001");
  EXPECT_EQ(eventos.GetIdEventoeSocial("123.456.789-01", 0), "ID2123456789010002024031510000100002");
}

// A clock whose next reading, once asked for, waits until released and then
// answers the time it read.
class RelogioRetido final : public Clock {
 public:
  explicit RelogioRetido(LocalDateTime inicio) : agora_(inicio) {}
  LocalDateTime now() const override {
    std::unique_lock lock(m_);
    const LocalDateTime lido = agora_;
    if (reter_) {
      reter_ = false;
      retido_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, 30s, [this] { return !retido_; });
    }
    return lido;
  }
  std::chrono::steady_clock::time_point steadyNow() const override {
    return std::chrono::steady_clock::now();
  }
  void set(LocalDateTime momento) {
    std::lock_guard lock(m_);
    agora_ = momento;
  }
  void reterProxima() {
    std::lock_guard lock(m_);
    reter_ = true;
  }
  bool esperaRetida() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 30s, [this] { return retido_; });
  }
  void libera() {
    std::lock_guard lock(m_);
    retido_ = false;
    cv_.notify_all();
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  LocalDateTime agora_;
  mutable bool reter_ = false;
  mutable bool retido_ = false;
};

// A call delayed inside its reading of the clock, while another one runs in
// the next second, must not start the used second's sequence again.
TEST_F(EventosESocialTest, ADelayedClockReadingRepeatsNoId) {
  RelogioRetido relogio(makeDateTime(2024, 3, 15, 10, 0, 0));
  EventosESocial ids(relogio, [this] { return inst.conexao(); });
  const std::string primeiro = ids.GetIdEventoeSocial("123.456.789-01", 0);
  relogio.reterProxima();
  auto retida = std::async(std::launch::async, [&] { return ids.GetIdEventoeSocial("123.456.789-01", 0); });
  ASSERT_TRUE(relogio.esperaRetida());
  relogio.set(makeDateTime(2024, 3, 15, 10, 0, 1));
  auto seguinte = std::async(std::launch::async, [&] { return ids.GetIdEventoeSocial("123.456.789-01", 0); });
  std::this_thread::sleep_for(50ms);  // time for the second call to run, were it not held back
  relogio.libera();
  const std::set<std::string> todos = {primeiro, retida.get(), seguinte.get()};
  EXPECT_EQ(todos.size(), 3u) << ::testing::PrintToString(todos);
  EXPECT_TRUE(todos.contains("ID2123456789010002024031510000100001"));
}

TEST_F(EventosESocialTest, TotalsCountTheBucketsFromACacheRefreshedEveryFiveSeconds) {
  auto insere = [&](int codigo, const char* empresa, int status, const char* envio) {
    inst.executar(
        "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDSTATUS, BDDATAENVIAREVT) values (" +
        std::to_string(codigo) + ", " + empresa + ", " + std::to_string(status) + ", " + envio + ")");
  };
  insere(1, "5", 0, "'2024-03-16 08:00:00'");  // sent tomorrow: scheduled
  // Within 5 s of the start nothing was read yet.
  EXPECT_EQ(eventos.getTotais("", 5).toJson(), "[]");
  clock.advance(6s);
  EXPECT_EQ(eventos.getTotais("", 5).toJson(),
            R"([{"BDCODEMP":null,"BDSTATUS":7,"BDTOTAL":1},{"BDCODEMP":5,"BDSTATUS":7,"BDTOTAL":1}])");
  insere(2, "5", 2, "null");
  insere(3, "6", 9, "'2024-03-01 08:00:00'");
  insere(4, "null", 7, "null");  // not a counted status
  clock.advance(3s);
  EXPECT_EQ(eventos.getTotais("", 5).toJson(),
            R"([{"BDCODEMP":null,"BDSTATUS":7,"BDTOTAL":1},{"BDCODEMP":5,"BDSTATUS":7,"BDTOTAL":1}])");
  clock.advance(3s);
  EXPECT_EQ(eventos.getTotais("15/03/2024", 5).toJson(),
            R"([{"BDCODEMP":null,"BDSTATUS":3,"BDTOTAL":1},{"BDCODEMP":null,"BDSTATUS":7,"BDTOTAL":1},)"
            R"({"BDCODEMP":null,"BDSTATUS":10,"BDTOTAL":1},{"BDCODEMP":5,"BDSTATUS":3,"BDTOTAL":1},)"
            R"({"BDCODEMP":5,"BDSTATUS":7,"BDTOTAL":1}])");
  // A reference after the send date: no longer scheduled; a company without
  // events: only the all-companies entries.
  EXPECT_EQ(eventos.getTotais("17/03/2024 10:00", 8).toJson(),
            R"([{"BDCODEMP":null,"BDSTATUS":1,"BDTOTAL":1},{"BDCODEMP":null,"BDSTATUS":3,"BDTOTAL":1},)"
            R"({"BDCODEMP":null,"BDSTATUS":10,"BDTOTAL":1}])");
}

TEST_F(EventosESocialTest, ATotalsReadFailureReachesTheCaller) {
  inst.executar("drop table VRH_ESOCIAL_TARQUIVO");
  clock.advance(6s);
  EXPECT_ANY_THROW(eventos.getTotais("", 5));
}

}  // namespace
}  // namespace zyn::hr_payroll::test
