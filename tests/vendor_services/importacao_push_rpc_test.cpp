// The push service's legal-table method over the protocol, down to the
// payroll tables.
#include "support/linhas_consulta.h"
#include "support/recording_http_client.h"
#include "vendor_services/importacao_tabelas_push.h"
#include "vendor_services/metodos_conteudo_fixture.h"

namespace zyn::vendor_services::test {
namespace {

class ImportacaoPushRpc : public MetodosConteudo {
 protected:
  // The default INSS table, code 7, is in place before the service starts.
  void antesDeIniciar() override {
    inst.executar("INSERT INTO VRHF_TABELAS_TINSS VALUES (7, 'INSS', 'TRUE')");
  }
  std::vector<std::string> linhas(const std::string& sql) {
    auto conexao = inst.conexao();
    return zyn::test::linhasConsulta(conexao.get(), sql, "null");
  }

  // The clock stays at 5 March 2024, 09:00. The HTTP client only records; with no config passed,
  // the log rows' address stays empty.
  FakeClock relogio{makeDateTime(2024, 3, 5, 9, 0)};
  zyn::test::RecordingHttpClient semRede;
};

TEST_F(ImportacaoPushRpc, TwoInssLinesWriteOneReferenceAndASecondPushChangesNothing) {
  // The importer gets a connection per call from `inst`, and always reports "MAQUINA" as the
  // machine name. Binding it into `recursosExternos` is what lets the RPC method reach it.
  TImportacaoTabelasPush_Servico importador(TImportacaoTabelasPush_Servico::Dependencies{
      [this] { return inst.conexao(); }, relogio, semRede, nullptr, [] { return std::string("MAQUINA"); }});
  remote_methods::RecursosExternos::Ligacoes l;
  l.importacaoPush = &importador;
  globais.recursosExternos().ligar(std::move(l));

  const std::string conteudo =
      "Salário mínimo;Março\r\nINSS;Fevereiro/2024;a;1412.00;7.5;b\r\nINSS;Fevereiro/2024;a;2666.68;9;b\r\n";
  // The last of the seven offers is salário família's, which finds no line.
  EXPECT_EQ(chamar("ExecutaAtualizacaoTabelasPeloPush", {s(conteudo)}).text(), "0;Integrado com sucesso!");
  const auto inss = [&] {
    return linhas(
        "select d.BDCODINSS, d.BDREFINSS, d.BDMINGPSINSS, f.BDORDEM from VRHF_TABELAS_TINSSDADOS d "
        "join VRHF_TABELAS_TINSSFAIXAS f on f.BDCODINSS = d.BDCODINSS and f.BDREFINSS = d.BDREFINSS "
        "order by f.BDORDEM");
  };
  // Both bands go under reference 202402 with a minimum of 10.00, which the lines do not carry.
  const std::vector<std::string> esperado{"7|202402|10.00|1", "7|202402|10.00|2"};
  EXPECT_EQ(inss(), esperado);
  const auto logs = [&] {
    return linhas("select ARGS from TEST_CALLS where NAME = 'SP_INSERIR_LOG' order by ID");
  };
  const std::string log =
      "NULL|NULL|1|NULL|2|NULL|2024-03-05|hora|Inclusão de registro pelo agendamento de atualização de "
      "tabelas "
      "do Push ZYN.|0|0|MAQUINA||TFRCADTABINSSDADOS|Tabela de cálculo do INSS (faixas)|NULL|"
      "VRHF_TABELAS_TINSSDADOS|NULL|FALSE|2024-02-01";
  // The log holds one row per band.
  EXPECT_EQ(logs(), (std::vector<std::string>{log, log}));

  // The reference already exists, so the second push writes no band and no log row.
  EXPECT_EQ(chamar("ExecutaAtualizacaoTabelasPeloPush", {s(conteudo)}).text(), "0;Integrado com sucesso!");
  EXPECT_EQ(inss(), esperado);
  EXPECT_EQ(logs().size(), 2u);
}

}  // namespace
}  // namespace zyn::vendor_services::test
