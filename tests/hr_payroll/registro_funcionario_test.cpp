// The worker's contract and the contributor records: the import lines the
// payroll's worker and contributor imports read by position, the JSON the
// portal receives, the export query's text, Clear and the comparison.

#include "hr_payroll/portal_records/registro_funcionario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "registros_json_teste.h"
#include "support/temp_dir.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// The values of a line of `quantidade` values, each ending with ";".
std::vector<std::string> valores(const std::string& linha, size_t quantidade) {
  // Every value ends with ";", so the number of semicolons must equal the number of values.
  EXPECT_EQ(std::count(linha.begin(), linha.end(), ';'), static_cast<ptrdiff_t>(quantidade)) << linha;
  return valoresDaLinha(linha);
}

// The keys behind positions 6 to 12 of the employee line, in that order. They are also cleared on
// the record itself when the address is emptied.
constexpr std::string_view kEnderecoBrasileiro[] = {
    "enderecoLogradouroId", "endereco",    "enderecoNumero",  "enderecoComplemento",
    "enderecoBairro",       "enderecoCep", "enderecoCidadeId"};

TEST(WorkerRecordTest, EmployeeLineHas192ValuesInTheWorkerImportsOrder) {
  Tjson_funcionario_contribuinte_php r;
  // Each key holds its own name, so a position copied from a key shows that key's name.
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(12);
  r.setReferencia(202403);
  r.texto("estrangeiroEnderecoPaisId") = "105";
  r.texto("funcionarioId") = "15";
  const auto v = valores(r.GetStringImportacao(), 192);
  ASSERT_EQ(v.size(), 192u);
  const auto em = [&](size_t posicao) { return v[posicao - 1]; };
  EXPECT_EQ(em(1), "12");
  EXPECT_EQ(em(2), "empresaId");
  // Position 4 takes funcionarioId. Building the line also writes it into
  // vFuncionarioContribuinteId, as the next check shows.
  EXPECT_EQ(em(4), "15");
  EXPECT_EQ(r.texto("vFuncionarioContribuinteId"), "15");  // the adjustment stays
  // Brazil keeps the Brazilian address at 6 to 12.
  EXPECT_EQ(
      (std::vector<std::string>(v.begin() + 5, v.begin() + 12)),
      (std::vector<std::string>{"enderecoLogradouroId", "endereco", "enderecoNumero", "enderecoComplemento",
                                "enderecoBairro", "enderecoCep", "enderecoCidadeId"}));
  EXPECT_EQ(em(17), "email");
  EXPECT_EQ(em(32), "admissaoData");
  // Position 52 is always empty; its label is "<Deprecated>".
  EXPECT_EQ(em(52), "");
  EXPECT_EQ(em(61), "salarioInicial");
  EXPECT_EQ(em(74), "observacao");
  EXPECT_EQ(em(86), "1");
  EXPECT_EQ(em(118), "nascimentoCidadeId");
  EXPECT_EQ(em(124), "1");  // a regime that is no number
  // Built from reference 202403 as day 01, then the month "03" from the last two digits, then the
  // year "2024" from the first four.
  EXPECT_EQ(em(136), "01/03/2024");
  EXPECT_EQ(em(151), "1");
  EXPECT_EQ(em(160), "percentualComissao");
  EXPECT_EQ(em(172), "estrangeiroCondicaoIngresso");
  EXPECT_EQ(em(173), "estrangeiroCondicaoIngresso");
  EXPECT_EQ(em(174), "1");
  EXPECT_EQ(em(181), "");
  EXPECT_EQ(em(188), "1");
  EXPECT_EQ(em(189), "idAdmissaoPreliminar");
  // The remark key holds its own name, so it is not empty, and that alone sets position 190.
  EXPECT_EQ(em(190), "1");  // the remark is not empty
  EXPECT_EQ(em(191), "1");
  EXPECT_EQ(em(192), "matriculaAnterior");

  // One label per value, misspellings as the import's log knows them.
  const auto& rotulos = r.StringDebug();
  ASSERT_EQ(rotulos.size(), 192u);
  const std::pair<size_t, std::string_view> esperados[] = {
      {1, "Personalizacao: "},
      {2, "empresaId: "},
      {52, "<Deprecated>: "},
      {86, "regimeTrabalhistaId: "},
      {107, "estrangeiroComFilhoBrasileito: "},
      {136, "<Data competência>: "},
      {151, "categoria: "},
      {152, "fgtsOcorenciaId: "},
      {176, "tranferenciaOnus: "},
      {178, "cnhPrimeiroHabilitacao: "},
      {181, "tipoEscalaId: "},
      {188, "<Fixo>: "},
      {190, "possuiDeficiencia: "},
      {191, "descontoSimplificadoIr: "},
  };
  for (const auto& [posicao, rotulo] : esperados) EXPECT_EQ(rotulos[posicao - 1], rotulo) << posicao;
}

TEST(WorkerRecordTest, EmployeeLineComputedValues) {
  struct Caso {
    std::vector<std::pair<std::string_view, std::string>> chaves;
    size_t posicao;
    std::string esperado;
  };
  // A funcionarioId of 0 or one that is not a number gives way to vFuncionarioContribuinteId.
  // admissaoData wins over dataAdmissao when both are set. An empty category gives 1. The
  // residence type is trimmed before it is mapped. Any disability flag or a remark sets 190. A
  // blank salary gives 0. A decimal point becomes a comma. A regime of 0 gives 1.
  const Caso casos[] = {
      {{{"funcionarioId", "0"}, {"vFuncionarioContribuinteId", "9"}}, 4, "9"},
      {{{"funcionarioId", "x"}, {"vFuncionarioContribuinteId", "9"}}, 4, "9"},
      {{{"dataAdmissao", "10/03/2024"}}, 32, "10/03/2024"},
      {{{"dataAdmissao", "10/03/2024"}, {"admissaoData", "01/01/2020"}}, 32, "01/01/2020"},
      {{{"dataNascimento", "02/02/1990"}}, 29, "02/02/1990"},
      {{{"categoriaeSocialId", "309"}}, 151, "21"},
      {{{"categoriaeSocialId", "103"}}, 151, "1"},
      {{{"categoriaeSocialId", ""}}, 151, "1"},
      {{{"categoriaeSocialId", "901"}}, 151, "7"},
      {{{"estrangeiroTipoResidencia", ""}}, 174, "1"},
      {{{"estrangeiroTipoResidencia", " 1 "}}, 174, "2"},
      {{{"estrangeiroTipoResidencia", "2"}}, 174, "0"},
      {{{"deficienciaFisica", "1"}}, 190, "1"},
      {{{"deficienciaFisica", "0"}, {"deficienciaCota", "0"}}, 190, "0"},
      {{}, 190, "0"},
      {{{"deficienciaObservacao", "visão"}}, 190, "1"},
      {{{"salarioInicial", " "}}, 61, "0"},
      {{{"salarioInicial", "1500.00"}}, 61, "1500.00"},
      {{{"percentualComissao", "2.5"}}, 160, "2,5"},
      {{{"endereco", "Rua A; 10"}}, 7, "Rua A<#!#> 10"},
      {{{"regimeJornadaTrabalhoId", "2"}}, 124, "2"},
      {{{"regimeJornadaTrabalhoId", "0"}}, 124, "1"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.posicao);
    Tjson_funcionario_contribuinte_php r;
    for (const auto& [chave, valor] : caso.chaves) r.texto(chave) = valor;
    const auto v = valores(r.GetStringImportacao(), 192);
    ASSERT_EQ(v.size(), 192u);
    EXPECT_EQ(v[caso.posicao - 1], caso.esperado);
  }

  // A reference shorter than a month: the characters it lacks are empty.
  Tjson_funcionario_contribuinte_php curta;
  // A reference shorter than six digits. With "7", the year is "7" and the month is empty, which
  // gives "01//7".
  curta.setReferencia(7);
  EXPECT_EQ(valores(curta.GetStringImportacao(), 192)[135], "01//7");
}

TEST(WorkerRecordTest, ForeignCountryEmptiesTheBrazilianAddressOfTheEmployeeButBrazilDoesNot) {
  // With 76 the seven address values, and the keys on the record, are emptied. With 105, with 0 or
  // with a country that is not a number, they stay.
  for (const auto& [pais, vazio] : {std::pair{"76", true}, {"105", false}, {"0", false}, {"x", false}}) {
    SCOPED_TRACE(pais);
    Tjson_funcionario_contribuinte_php r;
    chavesComSeusNomes(r);
    r.texto("estrangeiroEnderecoPaisId") = pais;
    const auto v = valores(r.GetStringImportacao(), 192);
    for (size_t posicao = 6; posicao <= 12; ++posicao) EXPECT_EQ(v[posicao - 1].empty(), vazio) << posicao;
    for (const std::string_view chave : kEnderecoBrasileiro)
      EXPECT_EQ(r.texto(chave).empty(), vazio) << chave;
  }
}

TEST(WorkerRecordTest, DebugFileOfAShortLineMarksTheMissingValues) {
  Tjson_funcionario_contribuinte_php r;
  r.setCodigoPersonalizacao(12);
  auto v = valores(r.GetStringImportacao(), 192);
  // Cut the values to 100 of the 192 to simulate a short line.
  v.resize(100);
  zyn::test::TempDir pasta;
  r.SaveStringDegugToFile(pasta.path() / "debug.txt", v);
  std::ifstream in(pasta.path() / "debug.txt", std::ios::binary);
  std::vector<std::string> linhas;
  for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
  // The file has one line per label, 192, however many values are given.
  ASSERT_EQ(linhas.size(), 192u);
  // Lines end in "\r\n". getline strips only "\n", so each line read keeps its "\r".
  EXPECT_EQ(linhas[0], "Personalizacao: 12\r");
  EXPECT_EQ(linhas[85], "regimeTrabalhistaId: 1\r");
  EXPECT_EQ(linhas[99], "rneNumero: \r");
  // The labels past the 100 values get the missing-data note instead of a value.
  for (size_t i = 100; i < 192; ++i)
    EXPECT_TRUE(linhas[i].ends_with("Array de dados menor que configura\xE7\xE3o. Ver GetStringImportacao\r"))
        << i;
}

TEST(WorkerRecordTest, JsonDropsEmptyImagesDatesAndDisabilityButKeepsWhatHoldsAValue) {
  Tjson_funcionario_contribuinte_php vazio;
  const std::string texto = vazio.GetString();
  // In an empty record the worker id, both dates, the disability flag and the image members are
  // left out. The other members are written as "".
  for (const std::string_view chave :
       {"vFuncionarioContribuinteId", "admissaoData", "nascimentoData", "ehDeficiente", "foto", "fotoNome",
        "imagemCPF", "nomeImagemCPF", "imagemRG", "imagemTituloEleitor", "imagemPis", "imagemCTPS",
        "imagemCNH", "nomeImagemCNH"})
    EXPECT_EQ(texto.find("\"" + std::string(chave) + "\":"), std::string::npos) << chave;
  EXPECT_TRUE(texto.starts_with(R"({"tipo":"","empresaId":"","funcionarioContribuinteId":"",)"
                                R"("funcionarioId":"","nome":"",)"))
      << texto;
  EXPECT_TRUE(texto.ends_with(R"("tipoJornadaDescricao":"","dataReintegracao":""})")) << texto;

  Tjson_funcionario_contribuinte_php comFoto;
  comFoto.texto("foto") = "/9j/4AAQ";
  comFoto.texto("vFuncionarioContribuinteId") = "44";
  const std::string cheio = comFoto.GetString();
  EXPECT_NE(cheio.find(R"("foto":"/9j/4AAQ",)"), std::string::npos);
  EXPECT_NE(cheio.find(R"("vFuncionarioContribuinteId":"44",)"), std::string::npos);
  // fotoNome stays out because it is empty, even when foto is sent.
  EXPECT_EQ(cheio.find(R"("fotoNome")"), std::string::npos);
}

TEST(WorkerRecordTest, ExportQueryText) {
  EXPECT_EQ(Tjson_funcionario_contribuinte_php::GetSQLDadosR(),
            "select * from SP_VRH_COLCON_TALVO_EXP(null, 0, 0, 0, 0)");
  // The name's quote is doubled and a blank name becomes null. The first flag goes last and the
  // second flag fourth: true,false gives 0,1 and false,true gives 1,0.
  EXPECT_EQ(Tjson_funcionario_contribuinte_php::GetSQLDados(true, false, "abc", "O'Neil", 202403),
            "select * from SP_VRH_COLCON_TALVO_EXP('O''Neil', 202403, 1, 0, 1)");
  EXPECT_EQ(Tjson_funcionario_contribuinte_php::GetSQLDados(false, true, " 5 ", "  ", 202401),
            "select * from SP_VRH_COLCON_TALVO_EXP(null, 202401, 6, 1, 0)");
  // The contributor record uses the worker's export query.
  EXPECT_EQ(Tjson_contribuinte_php::GetSQLDadosR(), Tjson_funcionario_contribuinte_php::GetSQLDadosR());
}

TEST(WorkerRecordTest, FuncionarioIdIsComparedUnderItsPropertysNameAfterTheWorkerId) {
  Tjson_funcionario_contribuinte_php a;
  Tjson_funcionario_contribuinte_php b;
  a.texto("funcionarioId") = "15";
  a.setReferencia(202403);  // not compared
  // The reference is not compared, so funcionarioId is the only difference.
  auto diferencas = a.CompareClasses(b);
  ASSERT_EQ(diferencas->Count(), 1u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "FuncionarioId");
  EXPECT_EQ(diferencas->GetItem(0).ConteudoClasse1, "15");

  a.texto("vFuncionarioContribuinteId") = "9";
  a.texto("tipo") = "x";
  diferencas = a.CompareClasses(b);
  // Differences follow key order, and funcionarioId, reported as "FuncionarioId", always comes
  // last.
  ASSERT_EQ(diferencas->Count(), 3u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "tipo");
  EXPECT_EQ(diferencas->GetItem(1).NomeCampo, "vFuncionarioContribuinteId");
  EXPECT_EQ(diferencas->GetItem(2).NomeCampo, "FuncionarioId");
}

TEST(WorkerRecordTest, ClearKeepsTheWorkerIdAndTheTwoDates) {
  Tjson_funcionario_contribuinte_php r;
  chavesComSeusNomes(r);
  r.setReferencia(202403);
  r.StringDebug() = {"x: "};
  // Clear keeps the worker id, both dates and the reference, and empties the other keys.
  r.Clear();
  EXPECT_EQ(r.texto("vFuncionarioContribuinteId"), "vFuncionarioContribuinteId");
  EXPECT_EQ(r.texto("nascimentoData"), "nascimentoData");
  EXPECT_EQ(r.texto("admissaoData"), "admissaoData");
  EXPECT_EQ(r.texto("funcionarioId"), "");
  EXPECT_EQ(r.texto("dataAdmissao"), "");
  EXPECT_EQ(r.Referencia(), 202403);
  EXPECT_EQ(r.StringDebug().size(), 1u);  // the common Clear does not run

  Tjson_contribuinte_php c;
  chavesComSeusNomes(c);
  c.Clear();
  // The contributor's Clear empties its own keys and the shared ones. Of those checked, only
  // admissaoData survives.
  EXPECT_EQ(c.texto("entradaData"), "");
  EXPECT_EQ(c.texto("remuneracao"), "");
  EXPECT_EQ(c.texto("nome"), "");
  EXPECT_EQ(c.texto("admissaoData"), "admissaoData");
}

TEST(ContributorRecordTest, OwnKeysComeFirstAndTheEndpointIsTheWorkers) {
  Tjson_contribuinte_php r;
  // The contributor sends to the worker's endpoint.
  EXPECT_EQ(r.GetJSonName(), "json_funcionario_contribuinte.php");
  EXPECT_TRUE(r.GetString().starts_with(R"({"entradaData":"","baixaData":"","remuneracao":"","tipo":"",)"))
      << r.GetString();

  Tjson_contribuinte_php outro;
  r.texto("tipo") = "a";
  r.texto("remuneracao") = "1";
  const auto diferencas = r.CompareClasses(outro);
  // Differences come in the record's key order: remuneracao before tipo.
  ASSERT_EQ(diferencas->Count(), 2u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "remuneracao");
  EXPECT_EQ(diferencas->GetItem(1).NomeCampo, "tipo");
  // Comparing with a record of another class throws.
  EXPECT_ANY_THROW(r.CompareClasses(Tjson_funcionario_contribuinte_php()));
}

TEST(ContributorRecordTest, ContributorLineHas127Values) {
  Tjson_contribuinte_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(5);
  r.setReferencia(202412);
  r.texto("estrangeiroEnderecoPaisId") = "105";
  r.texto("funcionarioId") = "15";
  const std::string linha = r.GetStringImportacao();
  // The contributor line ends in "1".
  EXPECT_TRUE(linha.ends_with(";1;")) << linha;
  const auto v = valores(linha, 127);
  ASSERT_EQ(v.size(), 127u);
  const auto em = [&](size_t posicao) { return v[posicao - 1]; };
  EXPECT_EQ(em(1), "5");
  EXPECT_EQ(em(4), "15");
  // Unlike the employee line, 105 also empties the address here.
  for (size_t posicao = 6; posicao <= 12; ++posicao) EXPECT_EQ(em(posicao), "") << posicao;  // 105 too
  for (const std::string_view chave : kEnderecoBrasileiro) EXPECT_EQ(r.texto(chave), "") << chave;
  EXPECT_EQ(em(25), "entradaData");
  EXPECT_EQ(em(26), "baixaData");
  EXPECT_EQ(em(37), "remuneracao");
  EXPECT_EQ(em(65), "nascimentoCidadeId");
  // Built from reference 202412 as 01/12/2024.
  EXPECT_EQ(em(78), "01/12/2024");
  EXPECT_EQ(em(88), "1");
  EXPECT_EQ(em(95), "1");
  EXPECT_EQ(em(114), "0");  // a remark alone is no disability here
  EXPECT_EQ(em(122), "estrangeiroCondicaoIngresso");
  EXPECT_EQ(em(123), "estrangeiroCondicaoIngresso");
  EXPECT_EQ(em(124), "1");
  EXPECT_EQ(em(126), "idAdmissaoPreliminar");
  const auto& rotulos = r.StringDebug();
  ASSERT_EQ(rotulos.size(), 127u);
  EXPECT_EQ(rotulos[0], "personalizacao: ");
  // This label has no ": " after it.
  EXPECT_EQ(rotulos[77], "<Data competência>");
  EXPECT_EQ(rotulos[88], "fgtsOcorrencia: ");
  EXPECT_EQ(rotulos[126], "admissaoCompleta: ");

  struct Caso {
    std::string_view chave;
    std::string valor;
    size_t posicao;
    std::string esperado;
  };
  // A blank pay gives 0. A disability counts here only through a flag greater than zero: -1 gives
  // 0, and a remark alone gives 0.
  const Caso casos[] = {
      {"remuneracao", "", 37, "0"},
      {"remuneracao", "2000", 37, "2000"},
      {"deficienciaObservacao", "visão", 114, "0"},
      {"deficienciaCota", "1", 114, "1"},
      {"deficienciaVisual", "2", 114, "1"},
      {"deficienciaVisual", "-1", 114, "0"},
      {"observacao", "a;b", 64, "a<#!#>b"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave);
    Tjson_contribuinte_php c;
    c.texto(caso.chave) = caso.valor;
    EXPECT_EQ(valores(c.GetStringImportacao(), 127)[caso.posicao - 1], caso.esperado);
  }
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
