// The preliminary admission, qualification and eSocial registration-data
// records: their import lines and the admission's JSON clean-up.

#include "hr_payroll/portal_records/registros_admissao.h"

#include <gtest/gtest.h>

#include "registros_json_teste.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

TEST(AdmissionRecordsTest, PreliminaryAdmissionLineHasNoCodeAndTheEnrolmentSeventhAndLast) {
  Tjson_admissao_preliminar_php r;
  chavesComSeusNomes(r);
  r.setCodigoPersonalizacao(7);
  // This line has no installation code, so the first value is empresaId.
  const auto v = valoresDaLinha(r.GetStringImportacao());
  ASSERT_EQ(v.size(), 25u);
  EXPECT_EQ(v[0], "empresaId");
  EXPECT_EQ(v[6], "matriculaESocial");
  EXPECT_EQ(v[12], "vId");
  EXPECT_EQ(v[24], "matriculaESocial");
  // These keys never reach the line.
  for (const std::string_view fora :
       {"matriculaAnterior", "preenchimentoDadosCadastrais", "email", "vFuncionarioContribuinteId"})
    EXPECT_EQ(std::count(v.begin(), v.end(), fora), 0) << fora;
}

TEST(AdmissionRecordsTest, PreliminaryAdmissionHookDropsEmptyMembersFollowedByAComma) {
  // The worker id is the record's last member: empty, it stays.
  Tjson_admissao_preliminar_php r;
  // The worker id is the last member, so no comma follows it and it stays even when empty.
  EXPECT_TRUE(r.GetString().ends_with(R"("email":"","vFuncionarioContribuinteId":""})")) << r.GetString();
  r.texto("vFuncionarioContribuinteId") = "8";
  EXPECT_TRUE(r.GetString().ends_with(R"("vFuncionarioContribuinteId":"8"})")) << r.GetString();

  std::string texto = R"( {"vFuncionarioContribuinteId":"","tipoCadastro":"","x":"1"} )";
  // The hook trims the outer spaces and drops each empty member followed by a comma.
  r.TrataParticularidadesNoGetString(texto);
  EXPECT_EQ(texto, R"({"x":"1"})");
  texto = R"({"vFuncionarioContribuinteId":"3","tipoCadastro":"null","x":""})";
  r.TrataParticularidadesNoGetString(texto);
  // The text "null" becomes a JSON null. The empty last member stays because no comma follows it.
  EXPECT_EQ(texto, R"({"vFuncionarioContribuinteId":"3","tipoCadastro":null,"x":""})");
}

TEST(AdmissionRecordsTest, QualificationAnswersTheWorkersEndpointAndRegistrationDataItsOwnLine) {
  Tjson_qualificacao_php qualificacao;
  chavesComSeusNomes(qualificacao);
  EXPECT_EQ(qualificacao.GetJSonName(), "json_funcionario_contribuinte.php");
  // The qualification record has no import line of its own.
  EXPECT_EQ(qualificacao.GetStringImportacao(), "");
  qualificacao.Clear();
  EXPECT_EQ(qualificacao.texto("qualificacaoStatus"), "");

  Tjson_update_esocial_php esocial;
  chavesComSeusNomes(esocial);
  esocial.setCodigoPersonalizacao(7);
  EXPECT_EQ(esocial.GetJSonName(), "json_update_esocial.php");
  // The installation code comes first, then the five keys, each ending with ";".
  EXPECT_EQ(esocial.GetStringImportacao(),
            "7;empresaId;vFuncionarioContribuinteId;matriculaeSocial;numeroRecibo;dataIntegracao;");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
