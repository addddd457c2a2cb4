// The start-up's temporary-table jobs: the loader thread always lets clients
// in at its end, the stand-in restart picks the load mode by the clock, and a
// failed SPED export rebuild is only recorded.

#include "server_host/temp_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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
  EXPECT_TRUE(textos[0].starts_with("Erro ao carregar tabelas temporárias: \r\nEInOutError - disco cheio\r\n"))
      << textos[0];
}

TEST_F(TabelasTemporariasTest, TheStandInChoosesAFullLoadOutsideOfficeHoursOrByHand) {
  struct Caso {
    int hora, minuto;
    bool manual;
    uint8_t modo;
  };
  const Caso casos[] = {{0, 0, false, 0},  {5, 59, false, 0}, {6, 0, false, 1},  {12, 0, false, 1},
                        {19, 59, false, 1}, {20, 0, false, 0}, {23, 59, false, 0}, {12, 0, true, 0}};
  FakeClock relogio(makeDateTime(2026, 3, 10, 0, 0));
  ReinicioTabelasTemporariasProvisorio reinicio(globais, relogio);
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.hora) + ":" + std::to_string(c.minuto) + (c.manual ? " by hand" : ""));
    relogio.set(makeDateTime(2026, 3, 10, c.hora, c.minuto));
    globais.carga().FTipoExecucaoTemporarias() = c.modo == 0 ? 1 : 0;
    globais.carga().FLoadingTempTables() = true;
    if (c.manual) {
      reinicio.ReiniciarTabelasTemporarias(true, {});
    } else {
      TThreadCarregaTabelasTemporarias carga(globais, reinicio, log);
      carga.Execute({});
      EXPECT_FALSE(globais.carga().FLoadingTempTables().load());
    }
    EXPECT_EQ(globais.carga().FTipoExecucaoTemporarias().load(), c.modo);
  }
  EXPECT_TRUE(mensagens(log.file()).empty());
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

TEST_F(TabelasTemporariasTest, SpedExportRebuildEmptiesTheTableOrRecordsItsFailure) {
  // Before the service part the import locks do not exist: the rebuild
  // fails, the failure is recorded and the start goes on.
  EXPECT_NO_THROW(pCarregarTabelasTemporarias(globais, log));
  auto textos = mensagens(log.file());
  ASSERT_EQ(textos.size(), 1u);
  EXPECT_EQ(textos[0], "Erro em RefazTabelaTExportacao_Sped: \rOs bloqueios de importação ainda não foram criados.\r\r");

  globais.iniciarServico();
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 1, 'C100')");
  pCarregarTabelasTemporarias(globais, log);
  EXPECT_EQ(inst.escalar("select count(*) from TEXPORTACAO_SPED"), "0");
  EXPECT_EQ(mensagens(log.file()).size(), 1u);
}

}  // namespace
}  // namespace zyn::server_host
