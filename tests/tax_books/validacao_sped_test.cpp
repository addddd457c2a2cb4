// The SPED validator's request and result files in a temporary base folder.

#include "tax_books/validacao_sped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "common/text/datetime.h"

namespace zyn::tax_books {
namespace {

namespace fs = std::filesystem;

class ValidacaoSped : public ::testing::Test {
 protected:
  static fs::path pastaDoTeste() {
    return fs::temp_directory_path() / ("validacao_sped_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void SetUp() override {
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  static std::string ler(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void resultado(const std::string& nome, const std::string& bytes) {
    std::ofstream(util_.GetPastaPrincipal() / nome, std::ios::binary) << bytes;
  }
  fs::path base_ = pastaDoTeste();
  TUtilValidacaoSped util_{base_};
};

TEST_F(ValidacaoSped, RequestFileInWindows1252WithItsMembersInOrder) {
  TDadosValidacao dados;
  dados.Id = 7;
  dados.ArquivoImportacao = "ação.txt";
  dados.CaminhoPrograma = "C:\\prog\\zedarid.exe";
  dados.PastaPDF = "pdf";
  dados.Rotina = TTipoSped::tsContribuicoes;
  dados.CNPJ = "11.222.333/0001-44";
  dados.DataIncial = makeDateTime(2024, 3, 1);
  dados.DataFinal = makeDateTime(2024, 3, 31);
  util_.SalvarArquivoValidacaoSped(dados, "PC", "ana");
  const fs::path pedido = base_ / "validacao_sped" / "PC_ana" / "7.json";
  EXPECT_EQ(ler(pedido),
            "{\"id\":7,\"arquivo_importacao\":\"a\xE7\xE3o.txt\",\"caminho_programa\":\"C:\\\\prog\\\\\","
            "\"pasta_arquivos\":\"pdf\",\"rotina\":\"fiscal_contribuicoes\",\"esconder\":true,"
            "\"caminho_arquivos_anteriores\":\"\",\"cnpj\":\"11222333000144\",\"data_inicial\":\"01/03/2024\","
            "\"data_final\":\"31/03/2024\"}");
  EXPECT_FALSE(fs::exists(pedido.string() + ".tmp"));
  std::ofstream(util_.GetPastaPrincipal() / "naoesconder.zyn").put('\n');
  util_.SalvarArquivoValidacaoSped(dados, "PC", "ana");
  EXPECT_NE(ler(pedido).find("\"esconder\":false"), std::string::npos);
}

TEST_F(ValidacaoSped, ResultFilesByKind) {
  EXPECT_EQ(util_.LerRetornoValidacaoSped().TipoRetorno, TTipoRetorno::trNenhum);
  resultado("b.json", R"({"computer":"PC","user":"ana","id_status":3,"status":"validando"})");
  auto r = util_.LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trStatus);
  EXPECT_EQ(r.Id, 3);
  EXPECT_EQ(r.Status, "validando");

  resultado("a.JSON", "\xEF\xBB\xBF" R"({"id_status":0,"date_reboot":"2024-03-05T12:00:00-03:00"})");
  r = util_.LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trDataReboot);
  EXPECT_EQ(r.DataReboot, std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(15));
  fs::remove(util_.GetPastaPrincipal() / "a.JSON");
  fs::remove(util_.GetPastaPrincipal() / "b.json");

  resultado("c.json", R"({"computer":"PC","user":"ana","id_status":0,"date_reboot":"","id":5,"ok":true,)"
                      R"("arquivo":"rel.pdf","erro":"e","erro_completo":"ec"})");
  r = util_.LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trRegistro);
  EXPECT_EQ(r.Id, 5);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.CaminhoPDF, (util_.GetPastaPrincipal() / "rel.pdf").string());
  EXPECT_EQ(r.ErroCompleto, "ec");
  fs::remove(util_.GetPastaPrincipal() / "c.json");

  resultado("d.json", "{\"computer\":\"PC\",\"user\":\"jo\xE3o\",\"id_status\":0,\"date_reboot\":\"\",\"id\":-1,"
                      "\"arquivo\":\"x\"}");
  r = util_.LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trNenhum);
  EXPECT_EQ(r.Computador, "PC");
  EXPECT_EQ(r.Usuario, "joão");
  EXPECT_TRUE(r.CaminhoPDF.empty());
  EXPECT_EQ(r.NomeArquivo, (util_.GetPastaPrincipal() / "d.json").string());
  fs::remove(util_.GetPastaPrincipal() / "d.json");

  resultado("e.json", "{ quebrado");
  EXPECT_EQ(util_.LerRetornoValidacaoSped().TipoRetorno, TTipoRetorno::trNenhum);
}

}  // namespace
}  // namespace zyn::tax_books
