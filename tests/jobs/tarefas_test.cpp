// The worker-thread base, the process codes and job names, the job probes
// and the timer-process runner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "common/core/exceptions.h"
#include "common/text/br_format.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/precisa_executar.h"
#include "jobs/processos_timers.h"
#include "jobs/thread_acesso_banco.h"
#include "support/wait.h"

namespace zyn::jobs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Reads the whole file in binary so CRLF line ends survive for exact substring checks.
std::string ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A job whose Execute runs what the test gives it.
class ThreadTeste final : public TThreadAcessoBancoBase {
 public:
  // corpo is optional; without one Execute does nothing, so the thread starts and ends at once.
  ThreadTeste(AmbienteTarefas& a, std::function<void(ThreadTeste&)> corpo = {})
      : TThreadAcessoBancoBase(a), corpo_(std::move(corpo)) {}
  // This name prefixes the log files (TThreadTeste_Data…, TThreadTeste_PID…) and the service
  // messages the tests check.
  std::string className() const override { return "TThreadTeste"; }
  std::string GetDescricaoLogProcesso() override { return ""; }
  TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return TTipoProcessoServicoNivra::tpMigracaoCertificado;
  }
  std::string GetNomeProcesso() override { throw Exception("Rotina não implementada"); }

 protected:
  // Runs the test's body on the worker thread, giving it the thread itself so the body can use its
  // connection and query.
  void Execute(std::stop_token) override {
    if (corpo_) corpo_(*this);
  }

 private:
  std::function<void(ThreadTeste&)> corpo_;
};

TEST(ProcessosServidor, JobNamesAndDescriptionsByIndexRaiseOutsideTheList) {
  // Indices run 0 to 34; 35 and -1 fall outside and each lookup raises an informative exception
  // naming the method and the index.
  EXPECT_EQ(TUtilitario_Threads_Servidor::getProcessoPorIdxCombo(34), "TThreadValidacaoSped");
  EXPECT_EQ(TUtilitario_Threads_Servidor::getProcessoPorIdxCombo(0), "TThreadApagaExternalFiles");
  EXPECT_EQ(TUtilitario_Threads_Servidor::getDescricaoProcessoPorIdxCombo(34), "Validação dos Speds");
  for (int indice : {35, -1}) {
    try {
      TUtilitario_Threads_Servidor::getProcessoPorIdxCombo(indice);
      ADD_FAILURE() << indice;
    } catch (const EExceptionTratadaInformativa_ZYN& e) {
      EXPECT_EQ(std::string(e.what()),
                "TUtilitario_Threads_Servidor.getProcessoPorIdxCombo: Thread não informada para o índice de "
                "combo " +
                    std::to_string(indice));
    }
    try {
      TUtilitario_Threads_Servidor::getDescricaoProcessoPorIdxCombo(indice);
      ADD_FAILURE() << indice;
    } catch (const EExceptionTratadaInformativa_ZYN& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "TUtilitario_Threads_Servidor.getDescricaoProcessoPorIdxCombo: Descrição não implementada para o "
          "índice de combo " +
              std::to_string(indice));
    }
  }
  std::vector<std::string> itens{"velho"};
  // The earlier "velho" entry is not kept: the list comes back with exactly the 35 descriptions.
  TUtilitario_Threads_Servidor::preencheComboThreads(itens);
  ASSERT_EQ(itens.size(), 35u);
  EXPECT_EQ(itens[19], "Notificações");
  EXPECT_EQ(ordinal(TTipoProcessoServicoNivra::tpIntegracaoArquivosClineteContabil), 29);
  EXPECT_EQ(ordinal(TTipoProcessoServicoNivra::tpRetificacaoEventosColetivos), 53);
}

TEST(ProcessosServidor, ASwitchMissingFromTheFileIsCreatedAutomaticAndTheOtherLinesStay) {
  InstalacaoTarefas inst;
  // CRLF lines, an unrelated section, an existing switch and a comment line, all of which must
  // survive the write.
  inst.base.write("ServidorZYN.ini",
                  "[SERVER]\r\nDATABASE=x\r\n[SERV_THREADS]\r\nTThreadQuelt=0\r\n; nota\r\n");
  // The job's switch is missing, so it is written as -1 (automatic) and the rest of the file is
  // left as it was.
  inst.ambiente->utilitarioThreads().limpaPodeRodarTreadProcessoFilho("TThreadNotificacoes");
  const std::string ini = ler(inst.base.path() / "ServidorZYN.ini");
  EXPECT_THAT(ini, HasSubstr("DATABASE=x\r\n"));
  EXPECT_THAT(ini, HasSubstr("TThreadQuelt=0\r\n"));
  EXPECT_THAT(ini, HasSubstr("; nota\r\n"));
  EXPECT_THAT(ini, HasSubstr("TThreadNotificacoes=-1"));
}

TEST(ProcessosServidor, TheThreadLogOfADayIsOneFileAndDebugAddsTheProcessLog) {
  // The real clock: the writer turns a file born before the clock's day over.
  InstalacaoTarefas inst;
  auto t = std::make_shared<ThreadTeste>(*inst.ambiente);
  t->gravaLogArquivoTXT("primeira");
  t->gravaLogArquivoTXT("segunda");
  const fs::path dia = inst.base.path() / "LogThreadZYN" /
                       ("TThreadTeste_Data" + br::formatDateTime(SystemClock().now(), "ddmmyyyy") + ".txt");
  const std::string texto = ler(dia);
  EXPECT_THAT(texto, HasSubstr("primeira"));
  EXPECT_THAT(texto, HasSubstr("segunda"));
  // Only that one file exists in the folder after two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dia.parent_path()), fs::directory_iterator()), 1);
  const fs::path porProcesso =
      inst.base.path() / "log" / ("TThreadTeste_PID" + std::to_string(::getpid()) + ".txt");
  // Without debug.zyn no per-process log is written.
  EXPECT_FALSE(fs::exists(porProcesso));

  // debug.zyn makes each line go also to a per-process file named with the pid, while the day file
  // keeps getting it.
  inst.base.write("debug.zyn", "");
  t->gravaLogArquivoTXT("terceira");
  EXPECT_THAT(ler(porProcesso), HasSubstr("terceira"));
  EXPECT_THAT(ler(dia), HasSubstr("terceira"));
}

TEST(ThreadAcessoBanco, ARegisteredThreadLeavesTheRegistryWhenExecuteRaisesAndTheConnectionReopens) {
  InstalacaoTarefas inst;
  // Built with make_shared, not Create, so it is not put in the registry.
  auto simples = std::make_shared<ThreadTeste>(*inst.ambiente);
  EXPECT_EQ(inst.threads->size(), 0u);

  bool reaberta = false;
  // Create registers the thread at once, before it starts; the body closes the connection, reads
  // it back as reopened on access, runs a query, then raises.
  auto t = TThreadAcessoBancoBase::Create<ThreadTeste>(*inst.ambiente, [&](ThreadTeste& eu) {
    eu.Connection().Close();
    reaberta = eu.Connection().Connected();
    eu.Query().setSQL("select count(*) from RDB$DATABASE");
    eu.Query().openOrRaise();
    throw Exception("falhou");
  });
  EXPECT_EQ(inst.threads->size(), 1u);
  t->start();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return t->finished(); }, "the job to finish"));
  EXPECT_TRUE(reaberta);
  // The raised exception still removes the thread from the registry when it finishes.
  EXPECT_EQ(inst.threads->size(), 0u);
}

TEST(ThreadAcessoBanco, TheStartGatePollsEvery5sUntilACustomerAndValidatesTheTestDatabase) {
  InstalacaoTarefas inst;
  inst.executar("insert into TPROXY (BDUSAPROXY, BDHOST, BDPORTA) values ('TRUE', 'proxy.local', 3128)");
  struct Caso {
    std::string preparo;
    bool valida;
    // Counted over calls: with 3, the third call answers true, so two 5 s waits happen before it.
    int passadas;  // the stop test answers true from this call on
    int32_t codigo;
    size_t esperas;
  };
  // Run in order against one database, each case adding to the rows of the last: no row and code 0
  // poll until stopped; code 7 returns at once; a test-database flag with valida keeps polling (4
  // calls, 3 waits); flag false passes again.
  const std::vector<Caso> casos{
      {"", false, 3, 0, 2},  // no row: polls
      {"insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (0, 'Zero')", false, 3, 0, 2},
      {"update TPERSONALIZACAO set BDCODIGO = 7, BDPERSONALIZACAO = 'Escritório'", false, 10, 7, 0},
      {"insert into TUPDATE (BDBASETESTE) values (true)", true, 4, 7, 3},  // a test database: keeps polling
      {"update TUPDATE set BDBASETESTE = false", true, 10, 7, 0},
  };
  for (const Caso& caso : casos) {
    if (!caso.preparo.empty()) inst.executar(caso.preparo);
    const size_t antes = inst.sleeper.quantos(5000ms);
    int chamadas = 0;
    TProxy proxy;
    const TPersonalizacao p = TThreadAcessoBancoBase::aguardaPersonalizacaoEProxy(
        *inst.ambiente, nullptr, [&] { return ++chamadas >= caso.passadas; }, proxy, caso.valida);
    EXPECT_EQ(p.wCodigo, caso.codigo) << caso.preparo;
    if (caso.codigo == 7) {
      EXPECT_EQ(p.wNome, "Escritório");
    }
    EXPECT_EQ(inst.sleeper.quantos(5000ms) - antes, caso.esperas) << caso.preparo;
    // The proxy row is read in every case, polled or not.
    EXPECT_EQ(proxy.bdHost, "proxy.local");
  }
  // A stop at once: the proxy is loaded and the code is 0.
  TProxy proxy;
  // A stop test that is true at once still loads the proxy, but the code stays 0 since no customer
  // was awaited.
  const auto p = TThreadAcessoBancoBase::aguardaPersonalizacaoEProxy(
      *inst.ambiente, nullptr, [] { return true; }, proxy, false);
  EXPECT_EQ(p.wCodigo, 0);
  EXPECT_TRUE(proxy.bdUsaProxy);
  EXPECT_EQ(proxy.bdPorta, 3128);
}

TEST(ThreadAcessoBanco, AFailingStartGateSaysEachDistinctErrorOnceAndWhenItClears) {
  InstalacaoTarefas inst;
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (7, 'Escritório')");
  inst.executar("drop table TPROXY");
  // Three rounds without TPROXY, two without TUPDATE, then both are back.
  int rodada = 0;
  inst.sleeper.acao = [&] {
    // A round sleeps five 1 s slices, so only every fifth slice counts a round; round 3 restores
    // TPROXY and drops TUPDATE, round 5 restores TUPDATE with false.
    if (inst.sleeper.quantos(1000ms) % 5 != 0) return;  // a round sleeps 5 slices of 1 s
    ++rodada;
    if (rodada == 3) {
      inst.executar(
          "create table TPROXY (BDUSAPROXY varchar(5), BDHOST varchar(100), BDPORTA integer, "
          "BDUSERNAME varchar(100), BDPASSWORD varchar(100))");
      inst.executar("drop table TUPDATE");
    } else if (rodada == 5) {
      inst.executar("create table TUPDATE (BDBASETESTE boolean)");
      inst.executar("insert into TUPDATE (BDBASETESTE) values (false)");
    }
  };
  ThreadTeste portao(*inst.ambiente);
  std::stop_source parada;
  EXPECT_TRUE(
      TThreadAcessoBancoBase::passaPortao(*inst.ambiente, &portao, parada.get_token(), inst.sleeper, true));
  EXPECT_EQ(rodada, 5);

  const auto mensagens = inst.mensagensServico();
  // Three TPROXY-failing rounds give one message, two TUPDATE-failing rounds one more, and the
  // recovery a third at level 4.
  ASSERT_EQ(mensagens.size(), 3u) << ::testing::PrintToString(mensagens);
  EXPECT_THAT(mensagens[0], HasSubstr("1|TThreadTeste: erro ao ler TPROXY, TPERSONALIZACAO ou TUPDATE"));
  EXPECT_THAT(mensagens[0], HasSubstr("TPROXY"));
  EXPECT_THAT(mensagens[1], HasSubstr("1|TThreadTeste: erro ao ler"));
  EXPECT_THAT(mensagens[1], HasSubstr("Table unknown\n-TUPDATE"));
  EXPECT_THAT(mensagens[2], HasSubstr("4|TThreadTeste: a leitura do banco no início voltou a funcionar"));
  // The thread's own log says the same.
  std::string log;
  for (const auto& f : fs::directory_iterator(inst.base.path() / "LogThreadZYN"))
    if (f.path().filename().string().starts_with("TThreadTeste")) log += ler(f.path());
  EXPECT_THAT(log, HasSubstr("Table unknown\n-TUPDATE"));
  EXPECT_THAT(log, HasSubstr("voltou a funcionar"));
}

// ---------------------------------------------------------------- probes

TEST(PrecisaExecutar, ClockProbesAnswerOnceADayAtTheirHours) {
  FakeClock clock(makeDateTime(2024, 4, 30, 10, 0, 0));
  InstalacaoTarefas inst(&clock);
  TPrecisaExecutar p(*inst.ambiente);
  // Has no connection, so these probes must answer from the clock alone.
  TSQLQueryZYN semConexao;  // a probe that queried would raise
  struct Passo {
    LocalDateTime quando;
    bool (TPrecisaExecutar::*sonda)(TSQLQueryZYN&);
    bool esperado;
  };
  // Steps share one probe object, so order matters: a yes at an hour marks the day and a repeat
  // the same day says no. The trash probe answers at 20:00, not 19:59 or later at 23:00, and again
  // the next day at 05:00; FinanceiroRemAPI at 17:00 only; ApagaExternalFiles once, then no.
  const std::vector<Passo> passos{
      {makeDateTime(2024, 4, 30, 19, 59), &TPrecisaExecutar::ExclusaoLixeiraContabil, false},
      {makeDateTime(2024, 4, 30, 20, 0), &TPrecisaExecutar::ExclusaoLixeiraContabil, true},
      {makeDateTime(2024, 4, 30, 23, 0), &TPrecisaExecutar::ExclusaoLixeiraContabil, false},
      {makeDateTime(2024, 5, 1, 5, 0), &TPrecisaExecutar::ExclusaoLixeiraContabil, true},
      {makeDateTime(2024, 4, 30, 16, 59), &TPrecisaExecutar::FinanceiroRemAPI, false},
      {makeDateTime(2024, 4, 30, 17, 0), &TPrecisaExecutar::FinanceiroRemAPI, true},
      {makeDateTime(2024, 4, 30, 18, 0), &TPrecisaExecutar::FinanceiroRemAPI, false},
      {makeDateTime(2024, 4, 30, 12, 0), &TPrecisaExecutar::IntegracoesParceiros, false},
      {makeDateTime(2024, 4, 30, 12, 0), &TPrecisaExecutar::ApagaExternalFiles, true},
      {makeDateTime(2024, 4, 30, 12, 0), &TPrecisaExecutar::ApagaExternalFiles, false},
      {makeDateTime(2024, 4, 30, 12, 0), &TPrecisaExecutar::ReinicioGerenciador, true},
  };
  for (const Passo& passo : passos) {
    clock.set(passo.quando);
    EXPECT_EQ((p.*passo.sonda)(semConexao), passo.esperado)
        << br::formatDateTime(passo.quando, "dd/mm hh:nn");
  }
}

TEST(PrecisaExecutar, TableProbesLookForPendingRows) {
  FakeClock clock(makeDateTime(2024, 4, 30, 10, 0, 0));
  InstalacaoTarefas inst(&clock);
  TPrecisaExecutar p(*inst.ambiente);
  auto conexao = inst.fabrica->criaeRetornaSQLConnectionBanco();
  TSQLQueryZYN q(conexao.get());
  const auto pergunta = [&](bool (TPrecisaExecutar::*sonda)(TSQLQueryZYN&)) {
    // Closing after each call lets the next probe reuse the same query.
    const bool r = (p.*sonda)(q);
    q.Close();
    return r;
  };
  // Depreciation: on the month's last day a day beyond it runs; once a day.
  inst.executar("insert into VDSR_DEPRECIACAO_AUTO (BDCHAVE, BDDIAPROC) values (1, 31)");
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::DepreciacaoAutomatica));
  EXPECT_FALSE(pergunta(&TPrecisaExecutar::DepreciacaoAutomatica));
  clock.set(makeDateTime(2024, 4, 29, 10, 0, 0));
  // Moving to the 29th and clearing the day run makes the probe ask again: the day-31 row is not
  // due then, the day-29 row is.
  inst.ambiente->sondas().FDiaExecutouDepreciacaoAutomatica.reset();
  EXPECT_FALSE(pergunta(&TPrecisaExecutar::DepreciacaoAutomatica));
  inst.executar("insert into VDSR_DEPRECIACAO_AUTO (BDCHAVE, BDDIAPROC) values (2, 29)");
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::DepreciacaoAutomatica));

  // File sending: yes on the first pass without rows, then by the rows.
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::EnvioArquivoZYN));
  EXPECT_FALSE(pergunta(&TPrecisaExecutar::EnvioArquivoZYN));
  inst.executar("insert into TENVIOARQUIVOSZYN (BDCHAVE, BDETAPA) values (1, 4)");
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::EnvioArquivoZYN));

  // Partners at noon only with the force file, then by the totals waiting.
  clock.set(makeDateTime(2024, 4, 30, 12, 0, 0));
  inst.executar("insert into TEMPRESAS (BDCODEMP, BDCNPJEMP, BDIE) values (1, '1', '2')");
  inst.executar("insert into VW_TEMPRESAS_REF (BDCODEMP, BDNOMEMP) values (1, 'Empresa')");
  inst.executar("insert into TTOTALINTPARCEIRO (BDEMPRESA, BDREFERENCIA, BDENVIAR) values (1, '202404', 1)");
  // Totals waiting at noon are not enough without ForcesIntegracaoParceiro.zyn.
  EXPECT_FALSE(pergunta(&TPrecisaExecutar::IntegracoesParceiros));
  inst.base.write("ForcesIntegracaoParceiro.zyn", "");
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::IntegracoesParceiros));

  EXPECT_FALSE(pergunta(&TPrecisaExecutar::Quelt));
  inst.executar("insert into VQT_BASE_TAGENDAMENTO (BDCODAGENDAMENTO, BDINATIVO) values (1, 'FALSE')");
  EXPECT_TRUE(pergunta(&TPrecisaExecutar::Quelt));
}

// ---------------------------------------------------------------- timers

class ProcessoContador final : public TProcessoTimer {
 public:
  explicit ProcessoContador(std::atomic<int>& n) : n_(n) {}
  std::string className() const override { return "ProcessoContador"; }
  // Atomic because the runner thread increments it while the test reads it.
  void executa() override { ++n_; }

 private:
  std::atomic<int>& n_;
};

class ProcessoQueFalha final : public TProcessoTimer {
 public:
  std::string className() const override { return "ProcessoQueFalha"; }
  // Raises on every call, so every pass of the runner logs it.
  void executa() override { throw EExceptionTratadaInformativa_ZYN("sem banco"); }
};

TEST(ProcessosTimers, AProcessThatAlwaysRaisesIsLoggedOnEveryPassWhileAnotherKeepsBeingCalled) {
  InstalacaoTarefas inst;
  std::atomic<int> chamadas{0};
  TThreadProcessosTimers& runner = ThreadProcessosTimers(*inst.ambiente);
  // Repeated calls return the same runner, and it is registered as one thread.
  EXPECT_EQ(&runner, &ThreadProcessosTimers(*inst.ambiente));
  EXPECT_EQ(inst.threads->size(), 1u);
  runner.addProcesso(std::make_unique<ProcessoQueFalha>());
  runner.addProcesso(std::make_unique<ProcessoContador>(chamadas));
  ASSERT_TRUE(zyn::test::waitUntil([&] { return chamadas >= 5; }, "five calls of the counting process"));
  runner.terminate();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return runner.finished(); }, "the timer runner to finish"));
  const auto entradas = inst.eventLog.entradas();
  ASSERT_GE(chamadas.load(), 5);
  // The failing process logs on each pass, so the log holds at least as many entries as the
  // counter has calls.
  EXPECT_GE(entradas.size(), static_cast<size_t>(chamadas.load()));
  // Every entry is the same text: the source, the CRLF-joined header, the class name, and the
  // exception type with its message.
  for (const auto& e : entradas)
    EXPECT_EQ(e,
              "ServidorZYNServico|Erro ao executar processo de timer!\r\nTipo: ProcessoQueFalha\r\n"
              "EExceptionTratadaInformativa_ZYN - sem banco");
}

}  // namespace
}  // namespace zyn::jobs::test
