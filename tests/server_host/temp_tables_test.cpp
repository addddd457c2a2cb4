// The start-up's temporary-table jobs: the loader thread always lets clients
// in at its end, a full load at night keeps them out until it ends, and a
// SPED export rebuild takes no lock under the start's key section.

#include "server_host/temp_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "common/core/ranked_mutex.h"
#include "server_host/sessions_fixture.h"

namespace zyn::server_host {
namespace {

// A restart that fails with a file error.
class ReinicioComFalha : public ReinicioTabelasTemporarias {
 public:
  void ReiniciarTabelasTemporarias(bool, std::stop_token) override { throw EInOutError("disco cheio"); }
};

// A restart that runs until it is asked to stop.
class ReinicioAteParar : public ReinicioTabelasTemporarias {
 public:
  void ReiniciarTabelasTemporarias(bool, std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
  }
};

std::vector<std::string> mensagens(const std::filesystem::path& arquivo) {
  std::vector<std::string> textos;
  if (auto registros = lerLogErr(arquivo))
    for (const auto& r : *registros) textos.push_back(r.bdMENSAGEM);
  return textos;
}

class TabelasTemporariasTest : public test::SessoesFixture {
 protected:
  // The real connect handler over a server with no classes of its own.
  void iniciarSessoes() {
    criarSessoes();
    iniciarServidor();
  }
  bool entra() {
    try {
      cliente();
      return true;
    } catch (const rpc::RemoteException& e) {
      EXPECT_EQ(std::string(e.what()), SessoesServidor::kMensagemCarregando);
      return false;
    }
  }

  MessageLog log{inst.pasta() / "logerr.xml", clock, sleeper};
};

TEST_F(TabelasTemporariasTest, AFailedLoadStillLetsSessionsInAndIsRecorded) {
  globais.iniciarServico();
  iniciarSessoes();
  ASSERT_TRUE(globais.carga().FLoadingTempTables().load()) << "the flag starts raised";
  EXPECT_FALSE(entra()) << "a full load keeps clients out until it ends";

  ReinicioComFalha reinicio;
  TThreadCarregaTabelasTemporarias carga(globais, reinicio, log);
  carga.iniciar();
  ASSERT_TRUE(carga.aguardar(std::chrono::minutes(1)));

  EXPECT_FALSE(globais.carga().FLoadingTempTables().load());
  EXPECT_TRUE(entra());
  const auto textos = mensagens(log.file());
  ASSERT_EQ(textos.size(), 1u);
  EXPECT_TRUE(
      textos[0].starts_with("Erro ao carregar tabelas temporárias: \r\nEInOutError - disco cheio\r\n"))
      << textos[0];
}

TEST_F(TabelasTemporariasTest, AtNightSessionsWaitForTheWholeRestartThenComeIn) {
  globais.iniciarServico();
  iniciarSessoes();
  FakeClock noite(makeDateTime(2026, 3, 10, 21, 0));
  std::promise<void> sweepComecou;
  std::promise<void> liberaSweep;
  std::shared_future<void> liberado = liberaSweep.get_future().share();
  remote_methods::TReinicioTabelasTemporarias::Ligacoes l;
  l.clock = &noite;
  l.sleeper = &sistema;
  l.codigoInstalacao = [] { return 5; };
  l.logMensagem = [this](std::string_view t) { log.MeuLogMessage(t); };
  std::vector<int> sweeps;
  l.sweep = [&](int minutos) {
    sweeps.push_back(minutos);
    sweepComecou.set_value();
    liberado.wait_for(std::chrono::minutes(1));
  };
  remote_methods::TReinicioTabelasTemporarias reinicio(globais, l);
  TThreadCarregaTabelasTemporarias carga(globais, reinicio, log);
  carga.iniciar();
  ASSERT_EQ(sweepComecou.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);

  try {
    cliente();
    ADD_FAILURE() << "a session came in during the full load";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(std::string(e.what()), SessoesServidor::kMensagemCarregando);
    EXPECT_EQ(e.className(), "EExceptionTratadaInformativa_ZYN");
  }
  liberaSweep.set_value();
  ASSERT_TRUE(carga.aguardar(std::chrono::minutes(2)));
  EXPECT_EQ(sweeps, std::vector<int>{30});
  EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), 0);
  EXPECT_TRUE(entra());
  EXPECT_TRUE(mensagens(log.file()).size() > 0) << "the index changes went to the message log";
}

TEST_F(TabelasTemporariasTest, DestroyingTheLoaderStopsARunningRestart) {
  ReinicioAteParar reinicio;
  {
    TThreadCarregaTabelasTemporarias carga(globais, reinicio, log);
    carga.iniciar();
    carga.iniciar();  // a second start does nothing
  }
  EXPECT_FALSE(globais.carga().FLoadingTempTables().load());
}

TEST_F(TabelasTemporariasTest, SpedExportRebuildEmptiesTheTableAndAFailingStatementLosesOnlyItself) {
  // Before the service part: the rebuild needs none of the locks it makes.
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 1, 'C100')");
  EXPECT_NO_THROW(pCarregarTabelasTemporarias(globais, log));
  EXPECT_EQ(inst.escalar("select count(*) from TEXPORTACAO_SPED"), "0");
  EXPECT_TRUE(mensagens(log.file()).empty());

  // A key already dropped: the first statement fails, the others still run.
  inst.executar("ALTER TABLE TEXPORTACAO_SPED DROP CONSTRAINT PK_TEXPORTACAO_SPED");
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 1, 'C100')");
  pCarregarTabelasTemporarias(globais, log);
  EXPECT_EQ(inst.escalar("select count(*) from TEXPORTACAO_SPED"), "0");
  EXPECT_EQ(inst.escalar("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = "
                         "'PK_TEXPORTACAO_SPED'"),
            "1");
}

// The start runs the rebuild holding the key section: it takes no lock
// ranked below it (the import locks, the command lock).
TEST_F(TabelasTemporariasTest, SpedExportRebuildUnderTheKeySectionTakesNoLockOutOfOrder) {
  globais.iniciarServico();
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 1, 'C100')");
  std::vector<std::string> violacoes;
  {
    lock_order::ScopedViolationHandler registra(
        [&](const lock_order::Violation& v) { violacoes.push_back(v.message); });
    std::lock_guard secao(*globais.secao().FPIDMutex());
    pCarregarTabelasTemporarias(globais, log);
  }
  EXPECT_TRUE(violacoes.empty()) << ::testing::PrintToString(violacoes);
  EXPECT_EQ(inst.escalar("select count(*) from TEXPORTACAO_SPED"), "0");
  EXPECT_TRUE(mensagens(log.file()).empty());
}

}  // namespace
}  // namespace zyn::server_host
