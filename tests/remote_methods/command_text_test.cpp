/*
 * Exercises the method globals' command-text runner, which executes statements one at a time on a
 * shared connection guarded by a shared command lock. A job opened with
 * IniciaTransacaoCommandText, or with a TransacaoCommandText scope, keeps its writes invisible
 * until its end commits them, and every way out of the job must leave the lock free and the
 * connection out of a transaction. comandoLivre checks the lock from another thread, so a hold by
 * the test's own thread counts as taken. Later tests cover the mutex log's numbered files, a stop
 * that closes the lock mid-job, reconnection and the quick-select runner.
 */
#include <future>
#include <optional>
#include <thread>

#include "metodos_fixture.h"
#include "support/wait.h"

namespace zyn::remote_methods::test {
namespace {

class CommandTextTest : public GlobaisFixture {
 protected:
  TCommandText& kit() { return globais.commandText(); }
  // The shared command connection, looked at by this thread while no job runs.
  TSQLConnectionZYN& conexaoCompartilhada() {
    // The guard returned by lock() lives only until the end of this return statement, so the lock
    // is not held while the caller uses the connection.
    return *globais.travas().FMutexCommandText()->lock()->FConnectionImp;
  }

  bool comandoLivre() {
    return std::async(std::launch::async,
                      [&] {
                        // try_lock is followed at once by unlock, so the probe never keeps the
                        // lock. A false answer means some other thread holds it.
                        auto& trava = globais.travas().FMutexCommandText()->mutex();
                        if (!trava.try_lock()) return false;
                        trava.unlock();
                        return true;
                      })
        .get();
  }
};

// The fixture has no mutex-log switch file (see WithoutTheSwitchTheMutexLogWritesNothing), so the
// SaveLogMutex calls here run their path but write nothing.
TEST_F(CommandTextTest, FailingMiddleStatementIsLoggedAndTheOthersCommit) {
  const std::string falha = "insert into TABELA_QUE_NAO_EXISTE (BDCODEMP) values (2)";
  kit().SaveLogMutex("TesteJob", TTipoAcaoMutex::taTranca);
  kit().IniciaTransacaoCommandText(nullptr, nullptr);
  std::vector<std::unique_ptr<TSQLQueryZYN>> respostas;
  respostas.push_back(
      kit().ExecuteCommandText("insert into TEMPRESAS (BDCODEMP) values (1)", true, false, nullptr, nullptr));
  respostas.push_back(kit().ExecuteCommandText(falha, true, false, nullptr, nullptr));
  respostas.push_back(
      kit().ExecuteCommandText("insert into TEMPRESAS (BDCODEMP) values (3)", true, false, nullptr, nullptr));
  // Nothing is visible to others before the commit.
  EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "0");
  kit().SaveLogMutex("TesteJob", TTipoAcaoMutex::taLibera);
  kit().FinalizaTransacaoCommandText(nullptr, nullptr);

  // A write that succeeds answers null. The failed one answers a query that is not open, which
  // lets a caller tell the two apart.
  EXPECT_EQ(respostas[0], nullptr);
  ASSERT_NE(respostas[1], nullptr);  // the failed execution's query, not open
  EXPECT_FALSE(respostas[1]->Active());
  EXPECT_EQ(respostas[2], nullptr);
  // The result "1,3" shows that both good inserts committed around the failed one. The ordered
  // subquery fixes the order in which list() joins the values.
  EXPECT_EQ(inst.escalar("select list(BDCODEMP) from (select BDCODEMP from TEMPRESAS order by 1)"), "1,3");
  const std::string log = lerArquivo(inst.queryLogFile());
  EXPECT_NE(log.find(falha), std::string::npos) << log;
  // The query log records only the failing statement, not the ones that succeeded.
  EXPECT_EQ(log.find("values (1)"), std::string::npos) << log;
  EXPECT_TRUE(comandoLivre());
}

TEST_F(CommandTextTest, SelectAnswersAnOpenQueryAndAFailingSelectAClosedOne) {
  inst.executar("insert into TEMPRESAS (BDCODEMP) values (8)");
  // Inside a job: the commit at its end closes what read through it.
  kit().IniciaTransacaoCommandText(nullptr, nullptr);
  auto ok = kit().ExecuteCommandText("select BDCODEMP from TEMPRESAS", false, false, nullptr, nullptr);
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(ok->Active());
  EXPECT_EQ(ok->Fields(0).asInt64(), 8);
  // A failing select still answers a query object, left closed, rather than null.
  auto ruim = kit().ExecuteCommandText("select X from NAO_EXISTE", false, false, nullptr, nullptr);
  ASSERT_NE(ruim, nullptr);
  EXPECT_FALSE(ruim->Active());
  kit().FinalizaTransacaoCommandText(nullptr, nullptr);
  EXPECT_TRUE(comandoLivre());
}

// A text past the 65,535 bytes a statement's literal may hold reaches a
// text blob whole as a bound value.
TEST_F(CommandTextTest, BoundValuesReachTheStatementsParametersOfTheirNames) {
  // Each piece adds "Situação N" with its accented letters and a CRLF. The loop stops at the first
  // size of 100,000 bytes or more, so the text passes the literal limit.
  std::string longo;
  while (longo.size() < 100'000) longo += "Situação " + std::to_string(longo.size()) + "\r\n";
  EXPECT_EQ(
      kit().ExecuteCommandText(
          "insert into TEST_CALLS (NAME, ARGS, ARGS_TEXTO) values (:NOME, :NUMERO, :TEXTO)", true, true,
          nullptr, nullptr, {{"NOME", std::string("vinculado")}, {"TEXTO", longo}, {"numero", int64_t{42}}}),
      nullptr);
  const auto lido =
      kit().ExecuteCommandText("select ARGS, ARGS_TEXTO from TEST_CALLS where NAME = :NOME", false, false,
                               nullptr, nullptr, {{"NOME", std::string("vinculado")}});
  ASSERT_TRUE(lido->Active());
  EXPECT_EQ(lido->Fields(0).asString(), "42");
  EXPECT_EQ(lido->Fields(1).asBlob(), longo);
  EXPECT_TRUE(comandoLivre());
}

TEST_F(CommandTextTest, AJobScopeCommitsAndReleasesTheLockOnEveryWayOut) {
  {
    TransacaoCommandText job(kit(), nullptr, nullptr);
    kit().ExecuteCommandText("insert into TEMPRESAS (BDCODEMP) values (5)", true, false, nullptr, nullptr);
    // While the scope is alive, the job holds the lock and its insert is not yet visible to other
    // connections.
    EXPECT_FALSE(comandoLivre());
    EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "0");
  }
  EXPECT_TRUE(comandoLivre());
  EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "1");

  // When an exception leaves the scope, the destructor must still commit, release the lock and end
  // the transaction, as the next three checks show.
  EXPECT_THROW(
      {
        TransacaoCommandText job(kit(), nullptr, nullptr);
        kit().ExecuteCommandText("insert into TEMPRESAS (BDCODEMP) values (6)", true, false, nullptr,
                                 nullptr);
        throw std::runtime_error("falhou");
      },
      std::runtime_error);
  EXPECT_TRUE(comandoLivre());
  EXPECT_FALSE(conexaoCompartilhada().InTransaction());
  EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "2")
      << "what succeeded commits, as the job's end does";

  TransacaoCommandText job(kit(), nullptr, nullptr);
  // An explicit finaliza releases the lock. A second call, including the one the destructor will
  // make, finds nothing left to release.
  job.finaliza();
  EXPECT_TRUE(comandoLivre());
  job.finaliza();  // once only
  EXPECT_TRUE(comandoLivre());
}

// The stop closes the command lock for new takers while a job holds it and
// waits for it: the job's end, which then finds the lock closed, still
// releases it, and the stop ends.
TEST_F(CommandTextTest, AJobHoldingTheLockWhenTheStopClosesItStillReleasesIt) {
  // The optional lets the test end the job at a chosen moment with reset while the stop thread
  // waits.
  std::optional<TransacaoCommandText> job(std::in_place, kit(), nullptr, nullptr);
  std::promise<void> parou;
  std::future<void> parada = parou.get_future();
  // The stop runs on its own thread because liberaTravasServico waits for the held lock. The
  // promise reports when it returns.
  std::thread([&, p = std::move(parou)]() mutable {
    globais.travas().liberaTravasServico();
    p.set_value();
  }).detach();
  // A null FMutexCommandText() means the stop has closed the lock to new takers.
  ASSERT_TRUE(zyn::test::waitUntil([&] { return globais.travas().FMutexCommandText() == nullptr; },
                                   "the stop to close the command lock"));
  // The job's next statement finds the lock closed.
  EXPECT_THROW(kit().ExecuteCommandText("delete from TEMPRESAS", true, false, nullptr, nullptr), Exception);
  // Ending the job must release the lock even though FMutexCommandText() now answers null.
  job.reset();
  const bool terminou = parada.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(terminou) << "the job's end left the command lock held";
  if (!terminou) {
    // This thread still holds it: let the stop end.
    globais.travas().FMutexCommandTextTomada().mutex().unlock();
    parada.wait();
  }
}

TEST_F(CommandTextTest, BlankStatementWithLockAnswersNoneAndReleasesTheLock) {
  // A statement of blanks answers null, and it must not leave the lock taken or a transaction
  // open.
  EXPECT_EQ(kit().ExecuteCommandText("   ", true, true, nullptr, nullptr), nullptr);
  EXPECT_TRUE(comandoLivre());
  EXPECT_FALSE(conexaoCompartilhada().InTransaction());
}

TEST_F(CommandTextTest, JobReconnectsWhenTheSharedConnectionWasEnded) {
  kit().CreateConnectionQuery();
  TSQLQueryZYN q(&conexaoCompartilhada());
  // current_connection gives the id of the shared attachment. Deleting its row from
  // mon$attachments ends that attachment on the server.
  q.setSQL("select current_connection from RDB$DATABASE");
  q.Open();
  const std::string id = q.Fields(0).asString().value_or("");
  q.Close();
  inst.executar("delete from mon$attachments where mon$attachment_id = " + id);

  // This insert succeeds only if the runner notices the ended connection and connects again.
  EXPECT_EQ(
      kit().ExecuteCommandText("insert into TEMPRESAS (BDCODEMP) values (4)", true, true, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "1");
}

TEST_F(CommandTextTest, WithoutTheSwitchTheMutexLogWritesNothing) {
  kit().SaveLogMutex("TesteJob", TTipoAcaoMutex::taTranca);
  EXPECT_FALSE(fs::exists(kit().pastaLogMutex()));
}

class MutexLogTest : public ::testing::Test {
 protected:
  // The switch file and an earlier run's log must exist before iniciarServico, so this fixture
  // builds its own installation instead of using GlobaisFixture.
  MutexLogTest() : globais(inst.dependencias()) {
    std::ofstream(inst.pasta() / "ativalogmutex.ini").put('\n');
    fs::create_directories(inst.pasta() / "logMutex");
    std::ofstream(inst.pasta() / "logMutex" / "logMutex.xml") << "de uma execução anterior";
    globais.iniciarServico();
  }
  // Declaration order matters here: globais is built from inst.dependencias(), so inst must be
  // declared, and therefore constructed, before globais.
  SystemClock clock;
  InstalacaoTeste inst{clock};
  TServidorMetodosGlobais globais;
};

TEST_F(MutexLogTest, RecordsTrancouAndLiberouWithoutOverwritingAnEarlierRunsFile) {
  TCommandText& kit = globais.commandText();
  kit.SaveLogMutex("TImportacaoEF.Consolidar", TTipoAcaoMutex::taTranca);
  kit.SaveLogMutex("TImportacaoEF.Consolidar", TTipoAcaoMutex::taLibera);
  EXPECT_EQ(lerArquivo(inst.pasta() / "logMutex" / "logMutex.xml"), "de uma execução anterior");
  // logMutex.xml already exists, so the first free numbered name, logMutex(1).xml, receives the
  // records.
  const std::string xml = lerArquivo(inst.pasta() / "logMutex" / "logMutex(1).xml");
  EXPECT_NE(xml.find("BDACAO=\"TRANCOU\" BDMETODO=\"TImportacaoEF.Consolidar\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("BDACAO=\"LIBEROU\" BDMETODO=\"TImportacaoEF.Consolidar\""), std::string::npos) << xml;

  // Past 1000 records the next TRANCOU moves on to the next number.
  for (int i = 0; i < 1000; ++i) kit.SaveLogMutex("x", TTipoAcaoMutex::taExecucao);
  kit.SaveLogMutex("proximo", TTipoAcaoMutex::taTranca);
  // FUltFile, read under the log lock, holds the file that now receives records.
  EXPECT_EQ(globais.travas().FMutexLogMutex()->read()->FUltFile,
            (inst.pasta() / "logMutex" / "logMutex(2).xml").string());
  EXPECT_TRUE(fs::exists(inst.pasta() / "logMutex" / "logMutex(2).xml"));
}

// --- the quick-select runner ---

TEST_F(CommandTextTest, QuickSelectFindsTheQueryClosedAfterACallbackRaised) {
  TConexaoSelectsRapidos& rapidos = globais.selectsRapidos();
  // The callback opens its query and then throws. The next callback must find that query closed
  // and reusable.
  EXPECT_THROW(rapidos.exec(TExecEmSQLConn([](TSQLQueryZYN& q) {
    q.setSQL("select 1 from RDB$DATABASE");
    q.Open();
    throw Exception("falhou no meio");
  })),
               Exception);
  const int64_t valor = rapidos.exec<int64_t>([](TSQLQueryZYN& q) {
    EXPECT_FALSE(q.Active());
    q.setSQL("select 42 from RDB$DATABASE");
    q.Open();
    // value_or(-1) turns a null field into a value that fails the check.
    return q.Fields(0).asInt64().value_or(-1);
  });
  EXPECT_EQ(valor, 42);
  // The runner's connection points at the test installation's own database file.
  EXPECT_EQ(rapidos.getDataBaseName(), inst.db().file().string());
}

}  // namespace
}  // namespace zyn::remote_methods::test
