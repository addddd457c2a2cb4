// The dependant, doctor, leave-reason, leave and first-job contract
// records: their import lines, the doctor's own clean-up apart from the
// family's, the leave's capitalised key and Clear.

#include "hr_payroll/portal_records/registros_afastamento.h"

#include <gtest/gtest.h>

#include "registros_json_teste.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// The values after the installation code 7.
std::vector<std::string> valoresAposCodigo(const std::string& linha) {
  // Checks that the line starts with code 7 and drops that value.
  EXPECT_TRUE(linha.starts_with("7;")) << linha;
  std::vector<std::string> valores = valoresDaLinha(linha);
  valores.erase(valores.begin());
  return valores;
}

TEST(LeaveRecordsTest, DependantLineRepeatsTheDependencyAndLeavesTheClientOut) {
  Tjson_dependente_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  const auto v = valoresAposCodigo(r.GetStringImportacao());
  ASSERT_EQ(v.size(), 24u);
  // The dependency is repeated at positions 15, 20, 21 and 22 after the code.
  for (const size_t posicao : {15, 20, 21, 22}) EXPECT_EQ(v[posicao - 1], "dependenciaId") << posicao;
  EXPECT_EQ(v[0], "empresaId");
  EXPECT_EQ(v[13], "tipoDependenteId");
  EXPECT_EQ(v[18], "folhaNumero");
  EXPECT_EQ(v[22], "dependenteIrrf");
  EXPECT_EQ(v[23], "descricaoDependencia");
  EXPECT_EQ(std::count(v.begin(), v.end(), "clienteId"), 0);
  EXPECT_EQ(r.GetJSonName(), "json_dependente.php");
}

TEST(LeaveRecordsTest, DoctorLineHasNoFinalSeparatorAndItsOwnCleanUpIsApartFromTheFamilysHook) {
  Tjson_medico_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  EXPECT_EQ(r.GetStringImportacao(),
            "7;medicoId;vMedicoId;nome;cpf;orgaoClasse;telefoneDDD;telefone;crm;crmUf");

  Tjson_medico_php semCpf;
  semCpf.texto("nome") = "x";
  // cpf is written last, and empty here.
  EXPECT_EQ(semCpf.GetString(),
            R"({"medicoId":"","vMedicoId":"","nome":"x","orgaoClasse":"","telefoneDDD":"",)"
            R"("telefone":"","crm":"","crmUf":"","cpf":""})");
  std::string texto = R"( {"cpf":"","nome":"x"} )";
  // The doctor's own clean-up trims the text and drops the empty cpf.
  semCpf.TrataParticularidadesNoGetString(texto);
  EXPECT_EQ(texto, R"({"nome":"x"})");
  // Through the family's hook the doctor's text gets only the common clean-up.
  texto = R"({"cpf":"","nome":"null"})";
  // Called through the base type, the base's version runs. The empty cpf stays, and only "null"
  // becomes a JSON null.
  static_cast<const Tjson_php&>(semCpf).TrataParticularidadesNoGetString(texto);
  EXPECT_EQ(texto, R"({"cpf":"","nome":null})");
}

TEST(LeaveRecordsTest, LeaveLineCarriesTheReasonFifthAndLast) {
  Tjson_afastamento_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  const auto v = valoresAposCodigo(r.GetStringImportacao());
  ASSERT_EQ(v.size(), 27u);
  // The capitalised key keeps its casing in the line and in the comparison.
  EXPECT_EQ(v[1], "FuncionarioContribuinteId");
  EXPECT_EQ(v[2], "vFuncionarioContribuinteId");
  EXPECT_EQ(v[4], "motivoId");
  EXPECT_EQ(v[25], "observacao");
  EXPECT_EQ(v[26], "motivoId");
  // The history item keys never reach the line.
  for (const std::string& valor : v) EXPECT_FALSE(valor.starts_with("historicoItem_")) << valor;

  Tjson_afastamento_php outro;
  chavesComSeusNomes(outro);
  outro.texto("FuncionarioContribuinteId") = "31";
  const auto diferencas = r.CompareClasses(outro);
  ASSERT_EQ(diferencas->Count(), 1u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "FuncionarioContribuinteId");

  // A reason for leave is sent, never imported.
  Tjson_motivo_afastamento_php motivo;
  // A leave reason has no import line.
  EXPECT_EQ(motivo.GetStringImportacao(), "");
}

TEST(LeaveRecordsTest, FirstJobContractKeepsTheWorkerAndItsIdThroughClearAndLeavesThemOutOfTheLine) {
  Tjson_verde_amarelo_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  // Empty values take the places of the worker and its id, at positions 3 and 5 after the code.
  EXPECT_EQ(r.GetStringImportacao(), "7;empresaId;;vFuncionarioContribuinteId;;vId;dataInicio;dataFim;dias;");
  // Clear keeps funcionarioContribuinteId and id but empties vId and the rest, so the line becomes
  // nine empty values.
  r.Clear();
  EXPECT_EQ(r.texto("funcionarioContribuinteId"), "funcionarioContribuinteId");
  EXPECT_EQ(r.texto("id"), "id");
  EXPECT_EQ(r.texto("vId"), "");
  EXPECT_EQ(r.GetStringImportacao(), "7;;;;;;;;;");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
