// The scheduled threads that hand their work to console workers, against
// the stub program in worker mode: what each worker gets (its command
// word, code and parameters, and its description row) and when.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "accounting_finance/threads/thread_calculo_faturamento.h"
#include "accounting_finance/threads/thread_envio_saldos.h"
#include "accounting_finance/threads/thread_recebimento_automatico.h"
#include "common/files/exclusive_access.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "hr_payroll/thread_atualizacao_esocial.h"
#include "hr_payroll/thread_auditor_esocial.h"
#include "hr_payroll/thread_auditoria_folha.h"
#include "jobs/ambiente_fixture.h"
#include "support/free_port.h"
#include "support/sibling_stand_in.h"
#include "support/test_stub.h"

namespace zyn::jobs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One worker as the stub saw it.
struct Trabalho {
  std::string argumentos;  // after the program's path and its "/ID <id>"
  // The second '|'-separated field of the mailbox record.
  std::string codigo;
  // Everything after the second '|', so the JSON may itself contain '|'.
  std::string json;
};

class ThreadsComWorkers : public ::testing::Test {
 protected:
  ThreadsComWorkers() {
    // The sleeps of the threads advance the test clock by their length.
    inst.sleeper.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (77, 'Escritório')");
    // Puts the stub program in the base folder under the worker's file name. Its settings make
    // each started worker record a 'mailbox' call and a 'description' call in TEST_CALLS, which
    // trabalhos and descricoes read.
    zyn::test::installTestStub(inst.base.path(), "ZORIRIZEVUDEREZAZER.EXE",
                               {{"mailbox", inst.db.connectionString()}, {"description", "1"}});
  }
  // Opens a fresh connection for each query and returns the first column as text, with NULL shown
  // as "<null>".
  std::vector<std::string> coluna(const std::string& sql) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.openOrRaise();
    std::vector<std::string> r;
    for (; !q.Eof(); q.Next()) r.push_back(q.Fields(0).asString().value_or("<null>"));
    return r;
  }
  // Each mailbox row is "args|code|json". From args, everything up to the word after " /ID " is
  // dropped: "X.EXE /ID 17 CmDTFoo" gives "CmDTFoo", and an args value with nothing after the id
  // gives "".
  std::vector<Trabalho> trabalhos() {
    std::vector<Trabalho> r;
    for (const std::string& linha :
         coluna("select ARGS from TEST_CALLS where NAME = 'mailbox' order by ID")) {
      const size_t a = linha.find('|'), b = linha.find('|', a + 1);
      std::string args = linha.substr(0, a);
      const size_t id = args.find(" /ID ");
      const size_t depois = args.find(' ', id + 5);
      args = depois == std::string::npos ? "" : args.substr(depois + 1);
      r.push_back({args, linha.substr(a + 1, b - a - 1), linha.substr(b + 1)});
    }
    return r;
  }
  // Each worker records its description a moment after its mailbox, so the
  // list is read once every listed worker has had its say.
  std::vector<std::string> descricoes() {
    const std::string sql = "select ARGS from TEST_CALLS where NAME = 'description' order by ID";
    // The number of descriptions to wait for is the number of mailbox rows at this moment.
    const size_t esperadas = trabalhos().size();
    EXPECT_TRUE(espera([&] { return coluna(sql).size() >= esperadas; }));
    return coluna(sql);
  }
  // The name is spliced into the SQL as it stands, so it must not contain a quote.
  int64_t chamadas(const std::string& nome) {
    return inst.contagem("select count(*) from TEST_CALLS where NAME = '" + nome + "'");
  }

  // Thursday 16 May 2024 at 21:00, inside the billing window.
  RelogioTeste relogio{makeDateTime(2024, 5, 16, 21, 0, 0)};
  InstalacaoTarefas inst{&relogio};
};

// --- Billing calculation ---------------------------------------------------

// The engine's current_time is the process's local time: a fixed zone
// that puts it near noon keeps "now + 30 minutes" on the same day.
void fusoPertoDoMeioDia() {
  // Picks a whole-hour offset that makes local time 12:xx now. If UTC is 03:xx, deslocamento is 9,
  // and the POSIX string "<ZYN>-9" means nine hours east, giving 12:xx.
  const std::time_t agora = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&agora, &utc);
  // Ranges from -11 to 12. A POSIX TZ offset is written with the opposite sign, hence the minus
  // below.
  const int deslocamento = 12 - utc.tm_hour;  // hours east of UTC
  const std::string tz = "<ZYN>" + std::to_string(-deslocamento);
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

class CalculoFaturamento : public ThreadsComWorkers {
 protected:
  CalculoFaturamento() {
    // Points the manager port at a free loopback port nobody listens on, so asking the manager
    // about a backup fails and counts as no backup running.
    inst.config->WriteParametro("GERENCIADOR", "PORT", static_cast<int32_t>(portaFechada));
  }
  uint16_t portaFechada = zyn::test::freeLoopbackPort();
  // Built directly and not started, so each test drives passes by calling executaPasso itself.
  std::shared_ptr<TThreadEnvioCalculoFaturamento> thread =
      std::make_shared<TThreadEnvioCalculoFaturamento>(*inst.ambiente);
};

// Listed first in the bases of CalculoFaturamentoNoFuso, so the zone is set before the
// installation and its database exist.
struct FusoAntes {
  FusoAntes() { fusoPertoDoMeioDia(); }
};

class CalculoFaturamentoNoFuso : public FusoAntes, public CalculoFaturamento {};

TEST_F(CalculoFaturamentoNoFuso, OutsideTheWindowNothingIsAskedAndInsideABatchGoesToOneWorker) {
  inst.executar("insert into TEST_FILA_EMPRESAS (LOTE, BDCODEMP) values (1, 12)");
  inst.executar("insert into TEST_FILA_EMPRESAS (LOTE, BDCODEMP) values (1, 15)");
  inst.executar("insert into TEST_FILA_EMPRESAS (LOTE, BDCODEMP) values (1, 31)");
  // Tuesday the 14th and the 21st at 21:00, and Thursday at 07:00 and 19:59, are all outside the
  // window. Each pass reports false, and the queue is never asked.
  for (const LocalDateTime fora : {makeDateTime(2024, 5, 14, 21, 0), makeDateTime(2024, 5, 21, 21, 0),
                                   makeDateTime(2024, 5, 16, 7, 0), makeDateTime(2024, 5, 16, 19, 59)}) {
    relogio.set(fora);
    EXPECT_FALSE(thread->executaPasso()) << br::formatDateTime(fora);
  }
  EXPECT_EQ(chamadas("SP_TDADOS_EMPRESAS_PROXIMA"), 0);

  // Inside the window one pass asks the queue once and sends the whole batch 1 to one worker, with
  // the company codes joined by ';'.
  relogio.set(makeDateTime(2024, 5, 16, 21, 0));
  EXPECT_TRUE(thread->executaPasso());
  EXPECT_EQ(chamadas("SP_TDADOS_EMPRESAS_PROXIMA"), 1);
  const auto t = trabalhos();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].argumentos, "CmDTThreadEnvioCalculoFaturamento");
  EXPECT_EQ(t[0].codigo, "2");
  EXPECT_EQ(t[0].json, "{\"cod_empresas\":\"12;15;31\"}");
  EXPECT_THAT(descricoes(), ElementsAre("Envio de Cálculo do Faturamento Empresas 12;15;31"));

  // An empty queue: asked twice, no worker.
  relogio.set(makeDateTime(2024, 5, 16, 21, 0));
  EXPECT_TRUE(thread->executaPasso());
  EXPECT_EQ(chamadas("SP_TDADOS_EMPRESAS_PROXIMA"), 3);
  EXPECT_EQ(trabalhos().size(), 1u);
}

TEST_F(CalculoFaturamentoNoFuso, ABackupAboutToStartOrRunningBlocksTheCalculation) {
  relogio.set(makeDateTime(2024, 5, 16, 21, 0));
  // A backup 30 minutes ahead counts as about to start. The fixed zone keeps that time on the same
  // day.
  inst.executar("insert into TAGENDABACKUP (BDCHAVE, BDHORA) values (1, dateadd(30 minute to current_time))");
  EXPECT_TRUE(thread->PossuiAgendamentoBackup());
  EXPECT_FALSE(thread->executaPasso());
  EXPECT_EQ(chamadas("SP_TDADOS_EMPRESAS_PROXIMA"), 0);

  // A backup at exactly the current time no longer counts as about to start. With the manager
  // unreachable, nothing is running, so the pass goes on.
  inst.executar("update TAGENDABACKUP set BDHORA = current_time");
  EXPECT_FALSE(thread->PossuiAgendamentoBackup());
  EXPECT_FALSE(thread->BackupEmExecucao()) << "the manager's port is closed";
  EXPECT_TRUE(thread->executaPasso());

  zyn::test::GerenciadorStandIn gerenciador;
  gerenciador.script().answer("TGerenciadorZYNMetodos.BackupRuning", JsonValue::boolean(true));
  inst.config->WriteParametro("GERENCIADOR", "PORT", static_cast<int32_t>(gerenciador.port()));
  // The secrets file is written with owner-only permissions and loaded into the installation
  // before the pass that asks the manager.
  inst.base.write("secrets.conf",
                  "FIREBIRD_SYSDBA_PASSWORD=masterkey\n" + zyn::test::SiblingStandIn::secretsLines());
  ::chmod((inst.base.path() / "secrets.conf").c_str(), 0600);
  inst.secrets_ = SecretsFile::load(inst.base.path() / "secrets.conf");
  const int64_t antes = chamadas("SP_TDADOS_EMPRESAS_PROXIMA");
  // The running backup stops the pass before the queue is asked, and the manager is asked exactly
  // once.
  EXPECT_FALSE(thread->executaPasso());
  EXPECT_EQ(chamadas("SP_TDADOS_EMPRESAS_PROXIMA"), antes);
  ASSERT_EQ(gerenciador.calls().size(), 1u);
  EXPECT_EQ(gerenciador.calls()[0].method, "TGerenciadorZYNMetodos.BackupRuning");
}

// The engine ending the thread's attachment costs one pass, not the thread:
// the next pass reopens and asks the queue again.
TEST_F(CalculoFaturamentoNoFuso, ALostConnectionEndsThePassAndTheNextOneReopens) {
  relogio.set(makeDateTime(2024, 5, 16, 21, 0));
  // Started at 21:00 so the running thread is in its window and keeps asking the queue.
  thread->start();
  ASSERT_TRUE(espera([&] { return chamadas("SP_TDADOS_EMPRESAS_PROXIMA") >= 2; }));
  // Deletes every attachment except this isql session, which drops the thread's connection.
  inst.db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
  const int64_t antes = chamadas("SP_TDADOS_EMPRESAS_PROXIMA");
  ASSERT_TRUE(espera([&] { return chamadas("SP_TDADOS_EMPRESAS_PROXIMA") >= antes + 2; }));
  EXPECT_FALSE(thread->finished());
  // The lost connection leaves exactly one error entry, and that entry names the shutdown.
  ASSERT_EQ(inst.eventLog.quantos(platform::TipoEventoLog::Erro), 1u);
  EXPECT_THAT(inst.eventLog.entradas()[0], HasSubstr("shutdown"));
  // The thread must be stopped explicitly, and the test waits until it has finished.
  thread->terminate();
  EXPECT_TRUE(espera([&] { return thread->finished(); }));
}

// --- Payroll audit -----------------------------------------------------------

class AuditoriaFolha : public ThreadsComWorkers {
 protected:
  AuditoriaFolha() {
    // Thursday at 07:00, with the plan set to run at 08:30 and last run the day before.
    relogio.set(makeDateTime(2024, 5, 16, 7, 0));
    inst.executar(
        "insert into VRH_BASE_PLANO_ALERTA_VENC (BDCHAVE, BDHORAEXECUCAO, BDDATAULTEXECUCAO) values (1, "
        "'08:30', "
        "'2024-05-15')");
  }
  // Each source alert carries fixed type values and the vacation settings true, false, 30 and 60,
  // which reappear in the worker's JSON. The description is passed through quotedSql, so an
  // apostrophe such as "d'Ana" is accepted.
  void alerta(int empresa, int colaborador, const std::string& vencimento, const std::string& descricao) {
    inst.executar(
        "insert into TEST_ALERTA_VENCIMENTOS (BDCODEMP, BDCOLCON, BDTIPOALERTA, BDCADASTRO, BDTIPO, "
        "BDDATAVENC, "
        "BDCAMINHO, BDDESCRICAO, BDCHAVECAD, BDCAMPO, BDFERIASPRIMEIROVENC, BDFERIASSEGUNDOVENC, "
        "BDDIASFERIASPRIMEIROVENC, BDDIASFERIASSEGUNDOVENC) values (" +
        std::to_string(empresa) + ", " + std::to_string(colaborador) + ", 1, 2, 3, '" + vencimento +
        "', 'Cadastros\\Férias', " + quotedSql(descricao) + ", 'K" + std::to_string(colaborador) +
        "', 'BDDATA', true, false, 30, 60)");
  }
  std::string ultimaExecucao() {
    return coluna("select BDDATAULTEXECUCAO from VRH_BASE_PLANO_ALERTA_VENC")[0];
  }
  std::shared_ptr<TThreadAuditoriaFolha> thread = std::make_shared<TThreadAuditoriaFolha>(*inst.ambiente);
};

TEST_F(AuditoriaFolha, RunsOnceAtTheFirstCheckAfterTheHourStoringNewAlertsAsGiven) {
  alerta(3, 10, "2024-06-01", "Férias d'Ana vencem");
  alerta(3, 11, "2024-06-02", "Férias vencem");
  alerta(7, 20, "2024-06-03", "Férias vencem");
  // An alert for company 3, collaborator 11 already exists, so it must be kept as it is and not
  // stored again.
  inst.executar(
      "insert into VRH_BASE_ALERTA_VENC (BDCODEMP, BDCOLCON, BDTIPOALERTA, BDDATAVENC, BDDESCRICAO) values "
      "(3, 11, "
      "1, '2024-06-02', 'já avisado')");
  // Both checks come before 08:30:00, so neither runs the procedure.
  for (const LocalDateTime antes : {makeDateTime(2024, 5, 16, 7, 0), makeDateTime(2024, 5, 16, 8, 29, 59)}) {
    relogio.set(antes);
    thread->verificaAgenda();
  }
  EXPECT_EQ(chamadas("SP_VRH_ALERTA_VENCIMENTOS"), 0);

  // The first check after the hour runs the audit. The check at 08:40 finds today's date already
  // stamped and does not run it again.
  relogio.set(makeDateTime(2024, 5, 16, 8, 30, 5));
  thread->verificaAgenda();
  relogio.set(makeDateTime(2024, 5, 16, 8, 40, 0));
  thread->verificaAgenda();
  EXPECT_EQ(chamadas("SP_VRH_ALERTA_VENCIMENTOS"), 1);
  EXPECT_THAT(ultimaExecucao(), HasSubstr("2024-05-16"));
  // New alerts are stored with user 4 and not acknowledged. The existing row keeps its NULL user
  // (shown as 0) and its empty acknowledgement.
  EXPECT_THAT(
      coluna("select BDCOLCON || '|' || coalesce(BDCODUSU, 0) || '|' || BDDESCRICAO || '|' || "
             "coalesce(cast(BDCIENTE as varchar(5)), '') from VRH_BASE_ALERTA_VENC order by BDCOLCON"),
      ElementsAre("10|4|Férias d'Ana vencem|FALSE", "11|0|já avisado|", "20|4|Férias vencem|FALSE"));
  const auto t = trabalhos();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].argumentos, "CmDTThreadAuditoriaFolha");
  EXPECT_EQ(t[0].codigo, "31");
  // The filter lists the companies of the new alerts, 3 and 7, and anomes is the month of the
  // clock.
  EXPECT_EQ(
      t[0].json,
      "{\"filtro_empresa\":\"BDCODEMP in (3, 7)\",\"anomes\":202405,\"ferias_primeiro_venc\":true,"
      "\"ferias_segundo_venc\":false,\"dias_ferias_primeiro_venc\":30,\"dias_ferias_segundo_venc\":60}");
  EXPECT_THAT(descricoes(), ElementsAre("Auditoria da Folha"));
}

TEST_F(AuditoriaFolha, AnEmptyHourNeverRunsAndARunWithoutRowsOnlyStampsTheDate) {
  // With an empty hour nothing runs, even at 23:59.
  inst.executar("update VRH_BASE_PLANO_ALERTA_VENC set BDHORAEXECUCAO = ''");
  relogio.set(makeDateTime(2024, 5, 16, 23, 59));
  thread->verificaAgenda();
  EXPECT_EQ(chamadas("SP_VRH_ALERTA_VENCIMENTOS"), 0);

  // Restoring 08:30 while the clock is at 23:59 lets the very next check run. No alert rows exist,
  // so only the date is stamped and no worker starts.
  inst.executar("update VRH_BASE_PLANO_ALERTA_VENC set BDHORAEXECUCAO = '08:30'");
  thread->verificaAgenda();
  EXPECT_EQ(chamadas("SP_VRH_ALERTA_VENCIMENTOS"), 1) << ::testing::PrintToString(inst.mensagensServico());
  EXPECT_THAT(ultimaExecucao(), HasSubstr("2024-05-16"));
  EXPECT_TRUE(trabalhos().empty());
}

// --- eSocial auditor ------------------------------------------------------------

class AuditorESocial : public ThreadsComWorkers {
 protected:
  AuditorESocial() {
    // Wednesday the 15th at 19:00, the start of the weekday window.
    relogio.set(makeDateTime(2024, 5, 15, 19, 0));  // a Wednesday
    // Five companies. Company 5 has an auditor version set, and company 6 has its 202404 reference
    // marked 'TRUE'; these two are the ones left out of the candidate list below.
    for (int e : {2, 10, 100, 5, 6}) {
      inst.executar(
          "insert into TEMPRESAS (BDCODEMP, BDRAZAOEMP, BDVERSAOAUDITOR, BDSITUACAOESOCIAL) values (" +
          std::to_string(e) + ", 'E" + std::to_string(e) + "', " + (e == 5 ? "1000" : "null") + ", 1)");
      inst.executar("insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDSITEMP) values (" + std::to_string(e) +
                    ", 202403, 'FALSE')");
      inst.executar("insert into TEMPRESAS_REF (BDCODEMP, BDREFEMP, BDSITEMP) values (" + std::to_string(e) +
                    ", 202404, " + (e == 6 ? "'TRUE'" : "null") + ")");
      for (int ref : {202403, 202404})
        inst.executar("insert into VRHF_BASE_TEMPGPS (BDCODEMP, BDREFEMP, BDCODFPAS) values (" +
                      std::to_string(e) + ", " + std::to_string(ref) + ", 515)");
      inst.executar(
          "insert into VRH_ESOCIAL_TFASEAMENTO (BDCODEMP, BDDATAINITABELA, BDOPCAOESOCIAL) values (" +
          std::to_string(e) + ", '2018-01-01', 1)");
    }
  }
  std::vector<std::string> empresasIniciadas() {
    std::vector<std::string> r;
    for (const Trabalho& t : trabalhos()) r.push_back(t.json);
    return r;
  }
  std::shared_ptr<TThreadProcessoAuditoreSocial> thread =
      TThreadAcessoBancoBase::Create<TThreadProcessoAuditoreSocial>(*inst.ambiente);
};

TEST_F(AuditorESocial, CandidatesAndWindowWithTheMarkerFiles) {
  // The candidates come sorted as text, so "100" sorts before "2".
  EXPECT_THAT(thread->getListaEmpresas(), ElementsAre("10", "100", "2"));
  struct Caso {
    LocalDateTime momento;
    const char* marcador;
    bool pode;
  };
  // On Wednesday the window opens at 19:00. The RodarAuditor.zyn marker opens it at 10:00.
  // Saturday is open all day unless CancelaAuditor.zyn is present.
  for (const Caso& c : {Caso{makeDateTime(2024, 5, 15, 18, 59), nullptr, false},
                        Caso{makeDateTime(2024, 5, 15, 19, 0), nullptr, true},
                        Caso{makeDateTime(2024, 5, 15, 10, 0), "RodarAuditor.zyn", true},
                        Caso{makeDateTime(2024, 5, 18, 10, 0), nullptr, true},
                        Caso{makeDateTime(2024, 5, 18, 10, 0), "CancelaAuditor.zyn", false}}) {
    relogio.set(c.momento);
    if (c.marcador) inst.base.write(c.marcador, "");
    EXPECT_EQ(thread->fPodeRodarAgora(), c.pode)
        << br::formatDateTime(c.momento) << (c.marcador ? c.marcador : "");
    // The marker is removed after each case so it does not carry into the next one.
    if (c.marcador) std::filesystem::remove(inst.base.path() / c.marcador);
  }
}

TEST_F(AuditorESocial, EachCompanyRunsOnceInTextOrderAndWaitsForTheDesktopAuditorsLock) {
  // Holds the "auditorAutomatico" manual lock, as a desktop auditor would.
  acesso_exclusivo::AcessoExclusivoProcesso processo(inst.base.path(), relogio, inst.sleeper);
  auto manual = std::make_unique<acesso_exclusivo::TAcessoExclusivo>(processo, inst.base.path());
  ASSERT_TRUE(manual->fTravaManual("auditorAutomatico"));
  thread->start();
  // One company starts before the thread reaches the lock, and after more than 50 further 100 ms
  // sleeps it is still the only one.
  ASSERT_TRUE(espera([&] { return trabalhos().size() == 1; }));
  const size_t passos = inst.sleeper.quantos(100ms);
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(100ms) > passos + 50; }));
  EXPECT_EQ(trabalhos().size(), 1u) << "the next company waits for the lock";
  // Releasing the lock lets the remaining two companies start.
  manual.reset();
  ASSERT_TRUE(espera([&] { return trabalhos().size() == 3; }));
  const size_t pausas = inst.sleeper.quantos(100ms);
  // Two more full pauses of 601 sleeps each pass without any company starting again.
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(100ms) > pausas + 2 * 601; }));
  EXPECT_THAT(empresasIniciadas(),
              ElementsAre("{\"cod_emp\":\"10\"}", "{\"cod_emp\":\"100\"}", "{\"cod_emp\":\"2\"}"));
  EXPECT_EQ(trabalhos()[0].argumentos, "CmDTThreadProcessoAuditoreSocial");
  EXPECT_EQ(trabalhos()[0].codigo, "32");
  EXPECT_THAT(descricoes(), ElementsAre("Auditor eSocial", "Auditor eSocial", "Auditor eSocial"));
}

// A company whose worker could not start is not done: the next pass tries
// it again (before, it counted as started and waited for the next restart).
TEST_F(AuditorESocial, ACompanyWhoseWorkerDidNotStartIsTriedAgain) {
  // Without the worker program no company can start. After one full pause none has started.
  fs::rename(inst.base.path() / "ZORIRIZEVUDEREZAZER.EXE", inst.base.path() / "guardado");
  thread->start();
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(100ms) >= 601; }));
  EXPECT_TRUE(trabalhos().empty());
  // Once the program is back all three start, possibly across two passes, so their order is not
  // checked.
  fs::rename(inst.base.path() / "guardado", inst.base.path() / "ZORIRIZEVUDEREZAZER.EXE");
  ASSERT_TRUE(espera([&] { return trabalhos().size() == 3; }));
  // In the pass that finds the worker back, or the one after it.
  EXPECT_THAT(empresasIniciadas(),
              ::testing::UnorderedElementsAre("{\"cod_emp\":\"10\"}", "{\"cod_emp\":\"100\"}",
                                              "{\"cod_emp\":\"2\"}"));
}

TEST_F(AuditorESocial, AFailingCandidateQueryGivesOneDebugEntryPerPause) {
  // Without this table the candidate query fails on every pass.
  inst.executar("drop table VRH_ESOCIAL_TFASEAMENTO");
  thread->start();
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(100ms) >= 3 * 601; }));
  thread->terminate();
  ASSERT_TRUE(espera([&] { return thread->finished(); }));
  // Rounds the number of 100 ms sleeps up to whole pauses of 601. At most one debug entry is
  // expected per pause, and at least three.
  const size_t pausas = (inst.sleeper.quantos(100ms) + 600) / 601;
  const size_t entradas = inst.eventLog.quantos(platform::TipoEventoLog::Depuracao);
  EXPECT_GE(entradas, 3u);
  EXPECT_LE(entradas, pausas);
  EXPECT_THAT(inst.eventLog.entradas().back(), HasSubstr("TThreadProcessoAuditoreSocial.Execute: "));
}

// --- eSocial events --------------------------------------------------------------

class AtualizacaoESocial : public ThreadsComWorkers {
 protected:
  // Every file belongs to company 4, collaborator 50, with the fixed codes 6, 7, 8 and 9. extra is
  // placed in BDCODSTATUS, and file 4 is linked to file 3.
  void evento(int codigo, int tipo, const std::string& data, int versao, int status,
              const std::string& extra = "") {
    inst.executar(
        "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODCOL, BDCODTIPO, BDDATAEVENTO, BDCODVER, "
        "BDCODPLAFUC, BDCODTFUC, BDCODQHH, BDCODSTATUS, BDSTATUS, BDVERSAOXML, BDEVENTOVINC) values (" +
        std::to_string(codigo) + ", 4, 50, " + std::to_string(tipo) + ", '" + data + "', 6, 7, 8, 9, " +
        (extra.empty() ? "null" : extra) + ", " + std::to_string(status) + ", " + std::to_string(versao) +
        ", " + (codigo == 4 ? "3" : "null") + ")");
  }
  std::shared_ptr<TThreadAtualizacaoeSocial> thread =
      TThreadAcessoBancoBase::Create<TThreadAtualizacaoeSocial>(*inst.ambiente);
};

TEST_F(AtualizacaoESocial, OnlyTheFilesToRegenerateGoToWorkersAndTheStopFileHoldsTheSearch) {
  evento(1, 34, "2018-05-02", 2401, 0);
  evento(2, 34, "2018-05-01", 2401, 0);
  evento(3, 34, "2018-05-10", 2401, 2);  // linked below by a status-2 file of another version
  evento(4, 34, "2018-05-10", 2400, 2);
  evento(5, 2, "2018-05-10", 2401, 1, "403");
  // While this file exists, the thread does not search for files to regenerate.
  inst.base.write("PararESocial2.txt", "");
  thread->start();
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(100ms) > 20; }));
  EXPECT_TRUE(trabalhos().empty());
  std::filesystem::remove(inst.base.path() / "PararESocial2.txt");
  // Of the five files, only file 1 (dated 2018-05-02) reaches a worker, with its date written as
  // dd/mm/yyyy.
  ASSERT_TRUE(espera([&] { return trabalhos().size() == 1; }));
  const auto t = trabalhos();
  EXPECT_EQ(t[0].argumentos, "CmDTThreadAtualizacaoeSocial");
  EXPECT_EQ(t[0].codigo, "7");
  EXPECT_EQ(t[0].json,
            "{\"cod_empresa\":\"4\",\"cod_colcon\":\"50\",\"cod_tipo\":\"34\",\"data_evento\":\"02/05/2018\","
            "\"cod_verba\":\"6\",\"cod_plafuc\":\"7\",\"cod_fuc\":\"8\",\"cod_hor\":\"9\"}");
  EXPECT_THAT(descricoes(), ElementsAre("Atualizaçado do eSocial"));
}

// --- Balance sending ----------------------------------------------------------------

class EnvioSaldos : public ThreadsComWorkers {
 protected:
  EnvioSaldos() {
    // Six configurations with keys 1 to 6, each holding one company and its day and reference.
    int chave = 0;
    for (auto [dia, referencia, empresa] : {std::tuple{30, 202401, 1},
                                            {31, 202401, 2},
                                            {15, 202401, 3},
                                            {15, 202405, 4},
                                            {16, 202401, 6},
                                            {17, 202401, 7}}) {
      ++chave;
      inst.executar("insert into VKRD_CONFIG_MORVEX (BDCHAVE, BDDIA, BDREFERENCIA) values (" +
                    std::to_string(chave) + ", " + std::to_string(dia) + ", " + std::to_string(referencia) +
                    ")");
      inst.executar("insert into VKRD_CONFIG_MORVEX_EMP (BDCHAVE, BDCODEMP) values (" +
                    std::to_string(chave) + ", " + std::to_string(empresa) + ")");
    }
  }
  std::shared_ptr<TThreadEnvioSaldosMorvex> thread =
      TThreadAcessoBancoBase::Create<TThreadEnvioSaldosMorvex>(*inst.ambiente);
};

TEST_F(EnvioSaldos, TheDueConfigurationsOfEachDayGoToOneWorker) {
  // April 30 is the month's last day, so days 30 and 31 both match: companies 1 and 2 go to one
  // worker with anomes 202404.
  thread->processaDia(makeDateTime(2024, 4, 30));
  thread->processaDia(makeDateTime(2024, 4, 15));
  thread->processaDia(makeDateTime(2024, 4, 10));  // none due
  // On May 15 company 4, whose reference is 202405, joins company 3. On April 15 company 3 went
  // alone.
  thread->processaDia(makeDateTime(2024, 5, 15));
  std::vector<std::string> json;
  for (const Trabalho& t : trabalhos()) json.push_back(t.json);
  EXPECT_THAT(json, ElementsAre("{\"empresas\":\"1, 2\",\"anomes\":\"202404\"}",
                                "{\"empresas\":\"3\",\"anomes\":\"202404\"}",
                                "{\"empresas\":\"3, 4\",\"anomes\":\"202405\"}"));
  EXPECT_EQ(trabalhos()[0].argumentos, "CmDTThreadEnvioSaldosMorvex");
  EXPECT_EQ(trabalhos()[0].codigo, "18");
  EXPECT_THAT(descricoes(),
              ElementsAre("Envio dos Saldos Morvex", "Envio dos Saldos Morvex", "Envio dos Saldos Morvex"));
}

TEST_F(EnvioSaldos, AfterAClockJumpEachDayRunsOnceInOrder) {
  relogio.set(makeDateTime(2024, 4, 14, 10, 0));
  thread->start();
  // Started on the 14th, a day with no configuration. No worker starts, and that day is not
  // retried.
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(500ms) > 3; }));
  EXPECT_TRUE(trabalhos().empty()) << "the 14th has no company and is not tried again";
  // A three-day jump makes the thread run the 15th, 16th and 17th once each, in date order.
  relogio.set(makeDateTime(2024, 4, 17, 10, 0));
  ASSERT_TRUE(espera([&] { return trabalhos().size() == 3; }));
  const size_t passos = inst.sleeper.quantos(500ms);
  // More than ten further half-second sleeps show that no day is repeated.
  ASSERT_TRUE(espera([&] { return inst.sleeper.quantos(500ms) > passos + 10; }));
  std::vector<std::string> json;
  for (const Trabalho& t : trabalhos()) json.push_back(t.json);
  EXPECT_THAT(json, ElementsAre("{\"empresas\":\"3\",\"anomes\":\"202404\"}",
                                "{\"empresas\":\"6\",\"anomes\":\"202404\"}",
                                "{\"empresas\":\"7\",\"anomes\":\"202404\"}"));
}

// --- Bank-return pickup ------------------------------------------------------------

class RecebimentoAutomatico : public ThreadsComWorkers {
 protected:
  void configura(const std::filesystem::path& retorno) {
    inst.executar("insert into VFIN_BASE_TCONFIGARQRET (BDCHAVE, BDDIRARQRET, BDDIRARQRECEB) values (1, " +
                  quotedSql(retorno.string()) + ", " + quotedSql(recebidos.string()) + ")");
  }
  // Concatenates every file in the thread log folder. If the folder is missing, the error_code
  // stops the loop and the result is empty.
  std::string logThread() {
    std::string tudo;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(inst.base.path() / "LogThreadZYN", ec)) {
      std::ifstream in(e.path());
      tudo += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tudo;
  }
  std::filesystem::path retorno = inst.base.path() / "retorno";
  std::filesystem::path recebidos = inst.base.path() / "recebidos";
  std::shared_ptr<TThreadRecebimentoAutomatico> thread =
      TThreadAcessoBancoBase::Create<TThreadRecebimentoAutomatico>(*inst.ambiente);
  // Never requested, so no step is asked to stop.
  std::stop_source parada;
};

TEST_F(RecebimentoAutomatico, AReturnFileOfAnyCaseStartsOneWorkerAndAPdfNone) {
  std::filesystem::create_directories(retorno);
  configura(retorno);
  // A PDF in the return folder is not treated as a return file.
  inst.base.write("retorno/boleto.pdf", "");
  thread->executaPasso(parada.get_token());  // the first reload
  thread->executaPasso(parada.get_token());
  EXPECT_TRUE(trabalhos().empty());
  // The upper-case .RET extension is accepted, and one file starts one worker.
  inst.base.write("retorno/x.RET", "");
  thread->executaPasso(parada.get_token());
  const auto t = trabalhos();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].argumentos, "CmDTThreadRecebimentoAutomatico");
  EXPECT_EQ(t[0].codigo, "9");
  EXPECT_EQ(t[0].json,
            "{\"dir_arqret\":\"" + retorno.string() + "\",\"dir_arqreceb\":\"" + recebidos.string() + "\"}");
  EXPECT_THAT(descricoes(), ElementsAre("Recebimento Automático de Arquivos"));
  // No teste.tmp file is left behind in the return folder.
  EXPECT_FALSE(std::filesystem::exists(retorno / "teste.tmp"));
}

TEST_F(RecebimentoAutomatico, AMissingFolderStaysUnusedUntilARunNowRequestReloads) {
  configura(retorno);
  // The reload finds the folder missing and writes the message to the thread log.
  thread->executaPasso(parada.get_token());
  EXPECT_THAT(logThread(),
              HasSubstr("A pasta \"" + retorno.string() +
                        "\" não existe. CRIE A PASTA (Reinicie a thread ou o servidor, ou espere 4h)."));
  // Creating the folder and adding a file later is not noticed by ordinary passes.
  std::filesystem::create_directories(retorno);
  inst.base.write("retorno/x.RET", "");
  thread->executaPasso(parada.get_token());
  thread->executaPasso(parada.get_token());
  EXPECT_TRUE(trabalhos().empty());

  // On the next pass the thread takes the run-now flag and reloads, but starts no worker in that
  // pass. The pass after it finds the file and starts one worker.
  inst.ambiente->financeiro().ExecuteThreadRecebimentoAutomatico();
  thread->executaPasso(parada.get_token());
  EXPECT_FALSE(inst.ambiente->financeiro().wpTThreadRecebimentoAutomatico_Executar);
  EXPECT_TRUE(trabalhos().empty());
  thread->executaPasso(parada.get_token());
  EXPECT_EQ(trabalhos().size(), 1u);
}

}  // namespace
}  // namespace zyn::jobs::test
