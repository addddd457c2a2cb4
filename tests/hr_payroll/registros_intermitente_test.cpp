// The intermittent call and pay-entry records: the alternate dates as a
// JSON array, Clear, the comparison and the import lines.

#include "hr_payroll/portal_records/registros_intermitente.h"

#include <gtest/gtest.h>

#include "registros_json_teste.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

// An unset record writes datasAlternadas as an empty array between cidadeId and
// tipoHorarioContrato, with the closing brace right after tipoHorarioContrato, so this find also
// pins the order of the last keys.
TEST(IntermittentRecordsTest, AlternateDatesGoAsAJsonArrayAndClearEmptiesThem) {
  Tjson_Contrato_Intermitente_php r;
  EXPECT_NE(r.GetString().find(R"("cidadeId":"","datasAlternadas":[],"tipoHorarioContrato":""})"),
            std::string::npos)
      << r.GetString();
  // Assigned dates go out as a JSON array of quoted strings, in the order they were assigned.
  r.datasAlternadas() = {"2024-03-01", "2024-03-08"};
  EXPECT_NE(r.GetString().find(R"("datasAlternadas":["2024-03-01","2024-03-08"],)"), std::string::npos)
      << r.GetString();

  // The dates take part in the comparison as their JSON text.
  Tjson_Contrato_Intermitente_php outro;
  outro.datasAlternadas() = {"2024-03-01"};
  // One date against two gives different array texts, so exactly one difference is reported, named
  // datasAlternadas; equal lists give none.
  auto diferencas = r.CompareClasses(outro);
  ASSERT_EQ(diferencas->Count(), 1u);
  EXPECT_EQ(diferencas->GetItem(0).NomeCampo, "datasAlternadas");
  outro.datasAlternadas() = {"2024-03-01", "2024-03-08"};
  EXPECT_EQ(r.CompareClasses(outro)->Count(), 0u);

  r.texto("local") = "Loja";
  // Clear resets the date list as well as the text keys, here shown on "local".
  r.Clear();
  EXPECT_TRUE(r.datasAlternadas().empty());
  EXPECT_EQ(r.texto("local"), "");
}

TEST(IntermittentRecordsTest, CallLineCarriesTheImportsFixedValuesAndRepeatsTheMeans) {
  Tjson_Contrato_Intermitente_php r;
  // Every text key now holds its own name, so each value in the line shows which key fills that
  // place.
  chavesComSeusNomes(r);
  r.datasAlternadas() = {"2024-03-01"};
  r.setCodigoPersonalizacao(7);
  const std::string linha = r.GetStringImportacao();
  ASSERT_TRUE(linha.starts_with("7;")) << linha;
  auto v = valoresDaLinha(linha);
  // Drops the customization code, already checked as the leading "7;", leaving the 27 record
  // values.
  v.erase(v.begin());
  ASSERT_EQ(v.size(), 27u);
  EXPECT_EQ(v[4], "");
  // meioComunicacao fills two places, the eighth and the last; cidadeId and tipoHorarioContrato
  // are each followed by a fixed value ("1", "0") and not by a key name.
  EXPECT_EQ(v[7], "meioComunicacao");
  EXPECT_EQ(v[18], "cidadeId");
  EXPECT_EQ(v[19], "1");
  EXPECT_EQ(v[23], "");
  EXPECT_EQ(v[24], "tipoHorarioContrato");
  EXPECT_EQ(v[25], "0");
  EXPECT_EQ(v[26], "meioComunicacao");
  // The record's own id, clienteId and the alternate dates never reach the import line.
  for (const std::string_view fora : {"vContratoIntermitenteId", "clienteId", "2024-03-01"})
    EXPECT_EQ(std::count(v.begin(), v.end(), fora), 0) << fora;
}

TEST(IntermittentRecordsTest, PayEntryLineHasNineValues) {
  Tjson_Lancamento_Intermitente_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  // The code, then nine values; the empty one between contratoIntermitenteId and verbaId is a
  // place that no text key fills.
  EXPECT_EQ(
      r.GetStringImportacao(),
      "7;empresaId;funcionarioContribuinteId;vFuncionarioContribuinteId;contratoIntermitenteId;;verbaId;"
      "competencia;referencia;valor;");
  EXPECT_EQ(r.GetJSonName(), "json_lancamento_intermitente.php");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
