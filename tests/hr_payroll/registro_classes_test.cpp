// The record classes found by name in the run-time class registry.

#include "hr_payroll/portal_records/registro_classes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <utility>

#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_empresa.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

TEST(JsonClassRegistryTest, RecordClassesAreFoundByNameWhileTheUnitIsStarted) {
  platform::NamedClassRegistry registry;
  EXPECT_EQ(registry.find("Tjson_sindicato_php"), nullptr);

  registrar(registry);
  const auto entrada = registry.find("tjson_sindicato_php");
  ASSERT_NE(entrada, nullptr);
  EXPECT_EQ(entrada->name, "Tjson_sindicato_php");
  EXPECT_EQ(entrada->parent, "Tjson_php");
  const TDescricaoJson* classe = classeJson(registry, "tjson_sindicato_php");
  ASSERT_NE(classe, nullptr);
  EXPECT_EQ(GetJSonName(*classe), "json_sindicato.php");
  EXPECT_EQ(GetSQLDadosR(*classe), Tjson_sindicato_php::GetSQLDados(false, ""));
  const auto objeto = entrada->factory();
  const auto* sindicato = dynamic_cast<Tjson_sindicato_php*>(objeto.get());
  ASSERT_NE(sindicato, nullptr);
  EXPECT_EQ(sindicato->GetString(), Tjson_sindicato_php().GetString());
  EXPECT_NE(sindicato->GetString().find(R"("aEstabilidateGrupo":{})"), std::string::npos);

  // Nested items are reached only through their records.
  EXPECT_EQ(registry.find("TEstabilidadeSindicato"), nullptr);
  // The comparison's classes are registered, and are no records.
  EXPECT_NE(registry.find("tjson_php_listadiferencias"), nullptr);
  EXPECT_EQ(classeJson(registry, "tjson_php_listadiferencias"), nullptr);
  EXPECT_EQ(GetJSonName(*classeJson(registry, "Tjson_php")), "");
  EXPECT_EQ(GetSQLDadosR(*classeJson(registry, "Tjson_agente_causador_cat_php")), "");

  // Started twice, ended once: still there; the matching end withdraws.
  registrar(registry);
  retirar(registry);
  EXPECT_NE(registry.find("Tjson_sindicato_php"), nullptr);
  retirar(registry);
  EXPECT_EQ(registry.find("Tjson_sindicato_php"), nullptr);
  EXPECT_EQ(classeJson(registry, "Tjson_empresa_php"), nullptr);
}

// The unit's classes in registration order, each with its endpoint ("" for
// the comparison's classes and the base).
constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
    {"Tjson_php_diferencas", ""},
    {"tjson_php_listadiferencias", ""},
    {"Tjson_php", ""},
    {"Tjson_empresa_php", "json_empresa.php"},
    {"Tjson_agente_causador_cat_php", "json_agente_causador_cat.php"},
    {"Tjson_banco_agencia_php", "json_banco_agencia.php"},
    {"Tjson_vinculo_empresa_banco_php", "json_vinculo_empresa_banco.php"},
    {"Tjson_parte_atingida_cat_php", "json_parte_atingida_cat.php"},
    {"Tjson_situacao_geradora_cat_php", "json_situacao_geradora_cat.php"},
    {"Tjson_feriado_php", "json_feriado.php"},
    {"Tjson_centro_custo_php", "json_centro_custo.php"},
    {"Tjson_processo_email_php", "json_processo_email.php"},
    {"Tjson_isencao_empresa_php", "json_isencao_empresa.php"},
    {"Tjson_isencao_empresa_renovacao_php", "json_isencao_empresa_renovacao.php"},
    {"Tjson_processo_judicial_php", "json_processo_judicial.php"},
    {"Tjson_estagio_instituicao_ensino_php", "json_estagio_instituicao_ensino.php"},
    {"Tjson_estagio_agente_integracao_php", "json_estagio_agente_integracao.php"},
    {"Tjson_estagio_php", "json_estagio.php"},
    {"Tjson_sindicato_php", "json_sindicato.php"},
    {"Tjson_quadro_horario_php", "json_quadro_horario.php"},
    {"Tjson_funcao_php", "json_funcao.php"},
    {"Tjson_admissao_preliminar_php", "json_admissao_preliminar.php"},
    {"Tjson_funcionario_contribuinte_php", "json_funcionario_contribuinte.php"},
    {"Tjson_contribuinte_php", "json_funcionario_contribuinte.php"},
    {"Tjson_dependente_php", "json_dependente.php"},
    {"Tjson_medico_php", "json_medico.php"},
    {"Tjson_motivo_afastamento_php", "json_motivo_afastamento.php"},
    {"Tjson_afastamento_php", "json_afastamento.php"},
    {"Tjson_verde_amarelo_php", "json_verde_amarelo.php"},
    {"Tjson_cartao_ponto_php", "json_cartao_ponto.php"},
    {"Tjson_advertencia_lancamento_php", "json_advertencia_lancamento.php"},
    {"Tjson_suspensao_lancamento_php", "json_suspensao_lancamento.php"},
    {"Tjson_motivo_rescisao_php", "json_motivo_rescisao.php"},
    {"Tjson_desligamento_php", "json_desligamento.php"},
    {"Tjson_alteracao_salarial_php", "json_alteracao_salarial.php"},
    {"Tjson_alteracao_quadro_horario_php", "json_alteracao_quadro_horario.php"},
    {"Tjson_alteracao_funcao_php", "json_alteracao_funcao.php"},
    {"Tjson_bloqueio_php", "json_bloqueio.php"},
    {"Tjson_mandato_cipa_php", "json_mandato_cipa.php"},
    {"Tjson_verba_php", "json_verba.php"},
    {"Tjson_convenio_php", "json_convenio.php"},
    {"Tjson_vinculo_convenio_php", "json_vinculo_convenio.php"},
    {"Tjson_ferias_abertas_php", "json_ferias_abertas.php"},
    {"Tjson_ferias_php", "json_ferias.php"},
    {"Tjson_salario13_agendamento_php", "json_salario13_agendamento.php"},
    {"Tjson_rescisao_php", "json_rescisao.php"},
    {"Tjson_agendamento_ferias_php", "json_agendamento_ferias.php"},
    {"Tjson_atestado_saude_php", "json_atestado_saude.php"},
    {"Tjson_cat_php", "json_cat.php"},
    {"Tjson_alvara_judicial_php", "json_alvara_judicial.php"},
    {"Tjson_dado_tomador_php", "json_dado_tomador.php"},
    {"Tjson_lancamento_php", "json_lancamento.php"},
    {"Tjson_centro_custo_lancamento_php", "json_centro_custo_lancamento.php"},
    {"Tjson_falta_php", "json_falta.php"},
    {"Tjson_qualificacao_php", "json_funcionario_contribuinte.php"},
    {"Tjson_plano_saude_php", "json_plano_saude.php"},
    {"Tjson_exame_toxicologico_php", "json_exame_toxicologico.php"},
    {"Tjson_treinamento_php", "json_treinamento.php"},
    {"Tjson_epi_php", "json_epi.php"},
    {"Tjson_condicaoAmbientalTrabalho_php", "json_condicaoAmbientalTrabalho.php"},
    {"Tjson_Contrato_Intermitente_php", "json_contrato_intermitente.php"},
    {"Tjson_Lancamento_Intermitente_php", "json_lancamento_intermitente.php"},
    {"Tjson_update_esocial_php", "json_update_esocial.php"},
    {"Tjson_falta_exclusao_php", "json_falta.php"},
    {"Tjson_cartao_ponto_exclusao_php", "json_cartao_ponto.php"},
    {"Tjson_feriado_exclusao_php", "json_feriado.php"},
    {"Tjson_Apuracao_ponto_php", "json_apuracao.php"},
    {"Tjson_Apuracao_ponto_status_php", "json_apuracao.php"},
    {"Tjson_reclamatoria_php", "json_reclamatoria.php"},
};

TEST(JsonClassRegistryTest, TheUnitRegistersItsClassesInOrderAndFindsEachByName) {
  ASSERT_EQ(std::size(kClasses), 69u);
  platform::NamedClassRegistry registry;
  registrar(registry);
  const auto classes = classesRegistradas();
  ASSERT_EQ(classes.size(), std::size(kClasses));
  for (size_t i = 0; i < classes.size(); ++i) {
    const auto& [nome, endpoint] = kClasses[i];
    SCOPED_TRACE(nome);
    EXPECT_EQ(classes[i].nome, nome);
    const auto entrada = registry.find(nome);
    ASSERT_NE(entrada, nullptr);
    const std::unique_ptr<platform::RegisteredObject> objeto = entrada->factory();
    const TDescricaoJson* classe = classeJson(registry, nome);
    if (i < 2) {  // the comparison's classes are no records
      EXPECT_EQ(classe, nullptr);
      continue;
    }
    ASSERT_NE(classe, nullptr);
    EXPECT_EQ(GetJSonName(*classe), endpoint);
    // The virtual constructor makes a record of the class itself.
    const auto* registro = dynamic_cast<const Tjson_php*>(objeto.get());
    ASSERT_NE(registro, nullptr);
    EXPECT_EQ(&registro->descricao(), classe);
    EXPECT_EQ(registro->ClassName(), nome);
  }

  EXPECT_EQ(GetJSonName(*classeJson(registry, "Tjson_reclamatoria_php")), "json_reclamatoria.php");
  EXPECT_EQ(registry.find("THorariosApuracaoPonto"), nullptr);
  EXPECT_EQ(registry.find("TVerbasApuracaoPonto"), nullptr);
  EXPECT_EQ(registry.find("TTotaisApuracaoPonto"), nullptr);
  const TDescricaoJson* exclusao = classeJson(registry, "Tjson_falta_exclusao_php");
  const TDescricaoJson* falta = classeJson(registry, "Tjson_falta_php");
  EXPECT_NE(exclusao, falta);
  EXPECT_EQ(GetJSonName(*exclusao), "json_falta.php");
  EXPECT_EQ(GetJSonName(*falta), "json_falta.php");
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
