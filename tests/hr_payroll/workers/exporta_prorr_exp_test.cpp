// The eSocial contract-change export thread against the stub worker: which
// extensions reach a worker and with what, the marker that makes the job
// run once per database, its gate and its failures.

#include "hr_payroll/thread_exporta_prorr_exp.h"

#include <gtest/gtest.h>

#include "jobs/utilitario_servidor.h"
#include "workers_rh_fixture.h"

namespace zyn::hr_payroll::test {
namespace {

using namespace std::chrono_literals;
using jobs::test::espera;

class ExportaProrrExp : public ::testing::Test, public WorkersRhFixture {
 protected:
  ExportaProrrExp() {
    // Contract 7 of company 5 ends on 30/06/2022; its extension dated on
    // the cut-off day is the one to export.
    rescisao(7, "2022-06-30");
    extensao(7, "2021-10-01", "2021-10-31");
    // Skipped: an extension before the cut-off, one that takes effect after
    // the termination, one that already has its type-36 event, and one of a
    // contract without a termination.
    rescisao(8, "2022-06-30");
    extensao(8, "2021-09-30", "2021-10-15");
    rescisao(9, "2021-12-01");
    extensao(9, "2021-11-01", "2021-12-15");
    rescisao(10, "2022-06-30");
    extensao(10, "2021-11-01", "2021-11-20");
    inst.executar(
        "insert into VRH_ESOCIAL_TARQUIVO (BDCODIGO, BDCODEMP, BDCODCOL, BDCODTIPO, BDDATAEVENTO, "
        "BDDATAEFEITO) "
        "values (1, 5, 10, 36, '2021-11-01', '2021-11-20')");
    extensao(11, "2021-11-01", "2021-11-20");
  }
  void rescisao(int contrato, const char* data) {
    inst.executar("insert into VRH_EMP_TRESCISAO (BDCODEMP, BDCODCOL, BDDATARESCISAO) values (5, " +
                  std::to_string(contrato) + ", '" + data + "')");
  }
  void extensao(int contrato, const char* evento, const char* efeito) {
    inst.executar(
        "insert into VRH_EMP_TCOLCON_CALCDIA (BDCODEMP, BDCODCOL, BDDATACOL, BDDATAEFEITO) values (5, " +
        std::to_string(contrato) + ", '" + evento + "', '" + efeito + "')");
  }
  std::vector<std::string> marcador() {
    return linhas("select BDCODCLI, BDCONTREXP, BDSITSUSP from VRH_BASE_TATUALIZACAOBASE");
  }
  // A start of the job, as a server start makes it; waits for its end.
  void executaJob() {
    auto t = fabricaThreadExportaProrrExpESocial(*inst.ambiente)();
    t->start();
    ASSERT_TRUE(espera([&] { return t->finished(); }));
  }
};

TEST_F(ExportaProrrExp, TheEligibleExtensionGoesToOneWorkerAndThenTheMarkerIsWritten) {
  // Through the starter's slot, as the start pack runs it.
  jobs::TUtilitarioServidorZYN utilitario(
      {inst.base.path(), inst.base.path() / "modulos", [](std::string_view) {}});
  std::shared_ptr<platform::WorkerThread> thread;
  utilitario.slots().ThreadExportaProrrExpESocial =
      [&, fabrica = fabricaThreadExportaProrrExpESocial(*inst.ambiente)] {
        thread = fabrica();
        return thread;
      };
  utilitario.Iniciar_TThreadExportaProrrExpESocial();
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->started());
  ASSERT_TRUE(espera([&] { return thread->finished(); }));

  const auto t = trabalhos();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].comando, "CmDTThreadExportaProrrExpESocial");
  EXPECT_EQ(t[0].codigo, "6");
  EXPECT_EQ(t[0].json, R"({"cod_empresa_pexp":"5","cod_colcon_pexp":"7","data_evento_pexp":"01/10/2021",)"
                       R"("data_efeito_pexp":"31/10/2021","tipo_evento_pexp":"26"})");
  EXPECT_EQ(descricoes(),
            std::vector<std::string>{"Exportação alteração contratual - Empresa 5 - Colaborador 7"});
  EXPECT_EQ(inst.sleeper.quantos(600ms), 1u);
  EXPECT_EQ(marcador(), std::vector<std::string>{"-1|TRUE|TRUE"});

  // Done once per database: a later start hands nothing over.
  extensao(7, "2021-11-05", "2021-11-30");
  executaJob();
  EXPECT_EQ(trabalhos().size(), 1u);
}

TEST_F(ExportaProrrExp, OnATestDatabaseTheJobWaitsInItsGate) {
  inst.executar("insert into TUPDATE (BDBASETESTE) values (true)");
  auto t = fabricaThreadExportaProrrExpESocial(*inst.ambiente)();
  t->start();
  const size_t pausas = inst.sleeper.quantos(jobs::TThreadAcessoBancoBase::kIntervaloPersonalizacao);
  ASSERT_TRUE(espera([&] {
    return inst.sleeper.quantos(jobs::TThreadAcessoBancoBase::kIntervaloPersonalizacao) > pausas + 3;
  }));
  EXPECT_TRUE(trabalhos().empty());
  EXPECT_TRUE(marcador().empty());

  inst.executar("update TUPDATE set BDBASETESTE = false");
  ASSERT_TRUE(espera([&] { return t->finished(); }));
  EXPECT_EQ(trabalhos().size(), 1u);
  EXPECT_EQ(marcador(), std::vector<std::string>{"-1|TRUE|TRUE"});
}

TEST_F(ExportaProrrExp, WithoutAWorkerTheMarkerIsStillWritten) {
  std::filesystem::remove(inst.base.path() / "ZORIRIZEVUDEREZAZER.EXE");
  executaJob();
  EXPECT_TRUE(trabalhos().empty());
  EXPECT_EQ(marcador(), std::vector<std::string>{"-1|TRUE|TRUE"});
}

TEST_F(ExportaProrrExp, AFailingPendingListEndsTheJobWithoutTheMarker) {
  inst.executar("drop table VRH_EMP_TCOLCON_CALCDIA");
  executaJob();
  EXPECT_TRUE(trabalhos().empty());
  EXPECT_TRUE(marcador().empty());

  inst.executar(
      "create table VRH_EMP_TCOLCON_CALCDIA (BDCODEMP integer not null, BDCODCOL integer not null, "
      "BDDATACOL date, BDDATAEFEITO date)");
  extensao(7, "2021-10-01", "2021-10-31");
  executaJob();
  EXPECT_EQ(trabalhos().size(), 1u);
  EXPECT_EQ(marcador(), std::vector<std::string>{"-1|TRUE|TRUE"});
}

}  // namespace
}  // namespace zyn::hr_payroll::test
