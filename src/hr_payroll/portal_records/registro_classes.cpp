#include "hr_payroll/portal_records/registro_classes.h"

#include "hr_payroll/portal_records/registro_funcionario.h"
#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_admissao.h"
#include "hr_payroll/portal_records/registros_afastamento.h"
#include "hr_payroll/portal_records/registros_contrato.h"
#include "hr_payroll/portal_records/registros_empresa.h"
#include "hr_payroll/portal_records/registros_estagio.h"
#include "hr_payroll/portal_records/registros_ferias.h"
#include "hr_payroll/portal_records/registros_intermitente.h"
#include "hr_payroll/portal_records/registros_lancamento.h"
#include "hr_payroll/portal_records/registros_ponto.h"
#include "hr_payroll/portal_records/registros_sst.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Classes that are not portal records: their parent is the platform's
// persistent-object base.
constexpr std::string_view kBasePersistente = "TPersistent";

template <class C>
std::unique_ptr<platform::RegisteredObject> criar() {
  return std::make_unique<C>();
}

template <class C>
ClasseRegistrada registro() {
  return {C::kDescricao.nomeClasse,
          C::kDescricao.ancestral != nullptr ? C::kDescricao.ancestral->nomeClasse : kBasePersistente,
          criar<C>, &C::kDescricao};
}

// The unit's classes in its registration order.
const ClasseRegistrada kClasses[] = {
    {"Tjson_php_diferencas", kBasePersistente, criar<Tjson_php_diferencas>, nullptr},
    {"tjson_php_listadiferencias", kBasePersistente, criar<tjson_php_listadiferencias>, nullptr},
    registro<Tjson_php>(),
    registro<Tjson_empresa_php>(),
    registro<Tjson_agente_causador_cat_php>(),
    registro<Tjson_banco_agencia_php>(),
    registro<Tjson_vinculo_empresa_banco_php>(),
    registro<Tjson_parte_atingida_cat_php>(),
    registro<Tjson_situacao_geradora_cat_php>(),
    registro<Tjson_feriado_php>(),
    registro<Tjson_centro_custo_php>(),
    registro<Tjson_processo_email_php>(),
    registro<Tjson_isencao_empresa_php>(),
    registro<Tjson_isencao_empresa_renovacao_php>(),
    registro<Tjson_processo_judicial_php>(),
    registro<Tjson_estagio_instituicao_ensino_php>(),
    registro<Tjson_estagio_agente_integracao_php>(),
    registro<Tjson_estagio_php>(),
    registro<Tjson_sindicato_php>(),
    registro<Tjson_quadro_horario_php>(),
    registro<Tjson_funcao_php>(),
    registro<Tjson_admissao_preliminar_php>(),
    registro<Tjson_funcionario_contribuinte_php>(),
    registro<Tjson_contribuinte_php>(),
    registro<Tjson_dependente_php>(),
    registro<Tjson_medico_php>(),
    registro<Tjson_motivo_afastamento_php>(),
    registro<Tjson_afastamento_php>(),
    registro<Tjson_verde_amarelo_php>(),
    registro<Tjson_cartao_ponto_php>(),
    registro<Tjson_advertencia_lancamento_php>(),
    registro<Tjson_suspensao_lancamento_php>(),
    registro<Tjson_motivo_rescisao_php>(),
    registro<Tjson_desligamento_php>(),
    registro<Tjson_alteracao_salarial_php>(),
    registro<Tjson_alteracao_quadro_horario_php>(),
    registro<Tjson_alteracao_funcao_php>(),
    registro<Tjson_bloqueio_php>(),
    registro<Tjson_mandato_cipa_php>(),
    registro<Tjson_verba_php>(),
    registro<Tjson_convenio_php>(),
    registro<Tjson_vinculo_convenio_php>(),
    registro<Tjson_ferias_abertas_php>(),
    registro<Tjson_ferias_php>(),
    registro<Tjson_salario13_agendamento_php>(),
    registro<Tjson_rescisao_php>(),
    registro<Tjson_agendamento_ferias_php>(),
    registro<Tjson_atestado_saude_php>(),
    registro<Tjson_cat_php>(),
    registro<Tjson_alvara_judicial_php>(),
    registro<Tjson_dado_tomador_php>(),
    registro<Tjson_lancamento_php>(),
    registro<Tjson_centro_custo_lancamento_php>(),
    registro<Tjson_falta_php>(),
    registro<Tjson_qualificacao_php>(),
    registro<Tjson_plano_saude_php>(),
    registro<Tjson_exame_toxicologico_php>(),
    registro<Tjson_treinamento_php>(),
    registro<Tjson_epi_php>(),
    registro<Tjson_condicaoAmbientalTrabalho_php>(),
    registro<Tjson_Contrato_Intermitente_php>(),
    registro<Tjson_Lancamento_Intermitente_php>(),
    registro<Tjson_update_esocial_php>(),
    registro<Tjson_falta_exclusao_php>(),
    registro<Tjson_cartao_ponto_exclusao_php>(),
    registro<Tjson_feriado_exclusao_php>(),
    registro<Tjson_Apuracao_ponto_php>(),
    registro<Tjson_Apuracao_ponto_status_php>(),
    registro<Tjson_reclamatoria_php>(),
};

}  // namespace

std::span<const ClasseRegistrada> classesRegistradas() { return kClasses; }

void registrar(platform::NamedClassRegistry& registry) {
  if (!registry.beginUnit(kUnidade)) return;
  for (const ClasseRegistrada& c : kClasses) registry.add({std::string(c.nome), std::string(c.pai), c.criar});
}

void retirar(platform::NamedClassRegistry& registry) {
  if (!registry.endUnit(kUnidade)) return;
  for (const ClasseRegistrada& c : kClasses) registry.remove(c.nome);
}

const TDescricaoJson* classeJson(const platform::NamedClassRegistry& registry, std::string_view nome) {
  const auto entrada = registry.find(nome);
  if (entrada == nullptr) return nullptr;
  for (const ClasseRegistrada& c : kClasses)
    if (c.nome == entrada->name) return c.descricao;
  return nullptr;
}

}  // namespace zyn::hr_payroll::portal_records
