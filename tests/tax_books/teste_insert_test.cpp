// The main document tables: the generator probes the first keys of a company
// with test inserts, and each call leaves a trace in the server's text log.

#include <regex>

#include "tax_books_fixture.h"

namespace zyn::tax_books::test {
namespace {

class TesteInsertTest : public TaxBooksFixture {
 protected:
  std::string textLog() {
    const auto arquivo = inst.pasta() / "log" / ("ServidorZYN64_PID" + std::to_string(::getpid()) + ".txt");
    return remote_methods::test::lerArquivo(arquivo);
  }
};

TEST_F(TesteInsertTest, ProbeSkipsARejectedWindowAndTracesTheCall) {
  inst.executar("insert into TTERCEIRO (BDCODTER) values (1)");
  for (int chave = 1; chave <= 10; ++chave)
    inst.executar("insert into VEF_EMP_TMOVSAI (BDCODEMP, BDCHAVE) values (5, " + std::to_string(chave) +
                  ")");
  inst.executar("create exception E_TESTE_CHAVE_17 'chave 17 recusada pelo teste'");
  inst.executar(
      "create trigger T_TESTE_CHAVE_17 for VEF_EMP_TMOVSAI before insert as begin "
      "if (new.BDCHAVE = 17) then exception E_TESTE_CHAVE_17; end");

  // Seeded at 10; the window 11..310 fails at 17, 61..360 is clean: 60 + 3.
  EXPECT_EQ(ef("GetChave_VEF_EMP_TMOVSAI", {n(5), n(0), n(3)}), 63);
  EXPECT_EQ(inst.escalar("select count(*) || ' ' || max(BDCHAVE) from VEF_EMP_TMOVSAI"), "10 10")
      << "no probe row is left";
  // The counter is seeded: the next block follows without a probe.
  EXPECT_EQ(ef("GetChave_VEF_EMP_TMOVSAI", {n(5), n(0), n(1)}), 64);

  const auto filed = incidentes();
  ASSERT_EQ(filed.size(), size_t{1});
  EXPECT_TRUE(
      filed[0].starts_with("PK_VKRD_EMPRESAS_TLAN - pegando novas chaves. Empresa: 5 chave inicial: 10 e="))
      << filed[0];
  EXPECT_NE(filed[0].find("chave 17 recusada pelo teste"), std::string::npos) << filed[0];

  const std::string log = textLog();
  EXPECT_NE(log.find("TEFMetodos.GetChave_VEF_EMP_TMOVSAI: Entra\r\nprCodEmp: 5\r\nprChave_Codigo: 0\r\n"
                     "prQtdChave: 3\r\nChaveSL: 5.0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TEFMetodos.GetChave_VEF_EMP_TMOVSAI: Sair\r\nResult: 63"), std::string::npos) << log;
  EXPECT_NE(log.find("TEFMetodos.GetChave_VEF_EMP_TMOVSAI: Sair\r\nResult: 64"), std::string::npos) << log;
  // Each entry carries the thread and the moment it was written.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\r\nTEFMetodos\.GetChave_VEF_EMP_TMOVSAI: Entra)")))
      << log;
}

TEST_F(TesteInsertTest, ServiceDocumentsProbeWithCityAndParticipant) {
  inst.executar("insert into TTERCEIRO (BDCODTER) values (1)");
  inst.executar("insert into TCIDADE (BDCODCID, BDNOMCID) values (1, 'Cidade')");
  inst.executar("insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE) values (5, 4)");
  EXPECT_EQ(ef("GetChave_VEF_EMP_TMOVSER", {n(5), n(0), n(2)}), 6);
  EXPECT_EQ(ef("GetChave_VEF_EMP_TMOVENT", {n(5), n(0), n(1)}), 1);
  EXPECT_TRUE(incidentes().empty());
  EXPECT_EQ(inst.escalar("select count(*) from VEF_EMP_TMOVSER"), "1");
}

// A table missing from the database fails the seed: the client gets the
// error and the trace stops after its first entry.
class TesteInsertSemTabelaTest : public TesteInsertTest {
 protected:
  void antesDeIniciar() override { inst.executar("drop table VEF_EMP_TMOVENT"); }
};

TEST_F(TesteInsertSemTabelaTest, FailedSeedReachesTheClientWithoutExitEntry) {
  const auto [classe, mensagem] = erro("GetChave_VEF_EMP_TMOVENT", {n(5), n(0), n(1)});
  EXPECT_NE(classe, "<no error>");
  EXPECT_NE(mensagem.find("VEF_EMP_TMOVENT"), std::string::npos) << mensagem;
  const std::string log = textLog();
  EXPECT_NE(log.find("TEFMetodos.GetChave_VEF_EMP_TMOVENT: Entra"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sair"), std::string::npos) << log;
}

}  // namespace
}  // namespace zyn::tax_books::test
