// Push processes handed to console worker stubs through the mailbox.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text/text.h"
#include "jobs/ambiente_fixture.h"
#include "remote_methods/unit_globals.h"
#include "support/test_stub.h"
#include "vendor_services/thread_processo_push.h"

namespace zyn::vendor_services {
namespace {

using jobs::test::espera;

// Each test gets its own installation. It runs the push starters against a stub worker executable
// that records its command line in the test database.
class ProcessoPush : public ::testing::Test {
 protected:
  ProcessoPush() {
    // The stub's "mailbox" setting points at the test database, where each worker run leaves a row
    // in TEST_CALLS.
    zyn::test::installTestStub(inst.base.path(), "ZORIRIZEVUDEREZAZER.EXE",
                               {{"mailbox", inst.db.connectionString()}});
    globais.iniciarServico();
  }
  ~ProcessoPush() override {
    // Threads are stopped and freed before the global service stops, in the reverse of the
    // constructor's order.
    inst.threads->pararThreads();
    inst.threads->freeThreads();
    globais.pararServico();
  }
  // What each worker found in its mailbox: "<word>|<job type>|<parameters>".
  std::vector<std::string> workers() {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    // Rows are ordered by ID, so the result follows the order in which workers wrote.
    q.setSQL("select ARGS from TEST_CALLS where NAME = 'mailbox' order by ID");
    q.openOrRaise();
    std::vector<std::string> r;
    for (; !q.Eof(); q.Next()) {
      const std::string args = q.Fields(0).asString().value_or("");
      // The text is kept from "CmD" onward. If " CmD" is absent, npos + 1 wraps to 0 and the whole
      // ARGS text is kept.
      r.push_back(args.substr(args.find(" CmD") + 1));
    }
    return r;
  }
  std::vector<std::string> depuracao() {
    std::vector<std::string> r;
    for (const std::string& e : inst.eventLog.entradas())
      if (e.find("TThreadProcessoPush") != std::string::npos) r.push_back(e);
    return r;
  }
  void linhaPush(int32_t codigo, const std::string& parametros) {
    // The row's name is "PUSH_" plus the code, the parameters go in the blob column and the code
    // goes in the integer column.
    inst.executar("insert into TTHREAD (BDPARAM, BDVALORBLOB, BDVALORINT) values ('PUSH_" +
                  std::to_string(codigo) + "', " + quotedSql(parametros) + ", " + std::to_string(codigo) +
                  ")");
  }
  // No registered threads means every started push thread has finished.
  bool semThreads() { return inst.threads->size() == 0; }

  jobs::test::InstalacaoTarefas inst;
  remote_methods::TServidorMetodosGlobais globais{
      {*inst.fabrica, inst.base.path(), inst.clock_, inst.textLog.get()}};
};

TEST_F(ProcessoPush, AStartHandsTheLowByteAndTheParametersAsTextsAndKeepsTheRow) {
  linhaPush(263, R"({"a":1.10,"b":true,"c":"x"})");
  IniciadorProcessosPush iniciador(*inst.ambiente);
  iniciador.IniciarProcessoPush(263, R"({"a":1.10,"b":true,"c":"x"})");
  ASSERT_TRUE(espera([&] { return workers().size() == 1 && semThreads(); }));
  // The job type is the code's low byte: 263 = 256 + 7. Every JSON value reaches the worker as a
  // string with its original text, so 1.10 stays "1.10".
  EXPECT_EQ(workers()[0], R"(CmDTThreadProcessoPush|7|{"a":"1.10","b":"true","c":"x"})");
  // Starting a process leaves its TTHREAD row in place.
  EXPECT_EQ(inst.contagem("select count(*) from TTHREAD where BDPARAM = 'PUSH_263'"), 1);
  EXPECT_THAT(inst.mensagensServico(),
              ::testing::Contains(::testing::HasSubstr("Processo automático do push")));
}

TEST_F(ProcessoPush, NonObjectParametersAddNothingAndAreLogged) {
  IniciadorProcessosPush iniciador(*inst.ambiente);
  iniciador.IniciarProcessoPush(5, "[1,2]");
  ASSERT_TRUE(espera([&] { return workers().size() == 1 && semThreads(); }));
  // Parameters that are not a JSON object give an empty object, and the code 5 is passed through.
  EXPECT_EQ(workers()[0], "CmDTThreadProcessoPush|5|{}");
  EXPECT_THAT(inst.mensagensServico(), ::testing::Contains(::testing::HasSubstr("não são um objeto JSON")));
}

TEST_F(ProcessoPush, ServiceStartStartsEveryRecordedProcess) {
  linhaPush(11, R"({"n":1})");
  linhaPush(12, R"({"n":2})");
  // A row with empty parameters still starts a worker, with "{}".
  linhaPush(13, "");
  TThreadProcessoPush::IniciarProcessosPendentes(*inst.ambiente, globais.FZYN_Util());
  // One opening line is written, then one line per recorded row, numbered 1, 2, 3 by the count of
  // rows seen rather than by code.
  EXPECT_THAT(depuracao(),
              ::testing::ElementsAre(
                  "ServidorZYN|TThreadProcessoPush.IniciarProcessosPendentes: Reiniciando processos do push",
                  "ServidorZYN|TThreadProcessoPush.IniciarProcessosPendentes: Possui processo do push (1)",
                  "ServidorZYN|TThreadProcessoPush.IniciarProcessosPendentes: Possui processo do push (2)",
                  "ServidorZYN|TThreadProcessoPush.IniciarProcessosPendentes: Possui processo do push (3)"));
  ASSERT_TRUE(espera([&] { return workers().size() == 3 && semThreads(); }));
  std::vector<std::string> w = workers();
  // Workers finish in any order, so the list is sorted before comparing.
  std::sort(w.begin(), w.end());
  EXPECT_EQ(w, (std::vector<std::string>{R"(CmDTThreadProcessoPush|11|{"n":"1"})",
                                         R"(CmDTThreadProcessoPush|12|{"n":"2"})",
                                         "CmDTThreadProcessoPush|13|{}"}));
  EXPECT_EQ(inst.contagem("select count(*) from TTHREAD where BDPARAM starting with 'PUSH_'"), 3);
}

TEST_F(ProcessoPush, AnAnnouncedRestartEndsTheThreadsWithoutWorkersAndKeepsTheRows) {
  linhaPush(21, "{}");
  linhaPush(22, "{}");
  // Holding the restart-notification lock is what makes the registry report an announced restart.
  auto aviso = inst.travas.acquire(platform::ThreadRegistry::kTravaNotificarReinicio);
  ASSERT_TRUE(aviso.has_value());
  ASSERT_TRUE(inst.threads->NotificadoReinicio());
  TThreadProcessoPush::IniciarProcessosPendentes(*inst.ambiente, globais.FZYN_Util());
  ASSERT_TRUE(espera([&] { return semThreads(); }));
  // With a restart announced, the threads end without running any worker, and the rows stay for
  // the next start.
  EXPECT_TRUE(workers().empty());
  EXPECT_EQ(inst.contagem("select count(*) from TTHREAD where BDPARAM starting with 'PUSH_'"), 2);
}

TEST_F(ProcessoPush, NoRecordedProcessWritesOnlyTheFirstLine) {
  TThreadProcessoPush::IniciarProcessosPendentes(*inst.ambiente, globais.FZYN_Util());
  // With no PUSH_ rows, only the opening line is logged and no thread is created.
  EXPECT_EQ(depuracao().size(), 1u);
  EXPECT_EQ(inst.threads->size(), 0u);
}

}  // namespace
}  // namespace zyn::vendor_services
