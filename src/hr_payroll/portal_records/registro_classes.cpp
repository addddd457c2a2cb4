/*
 * Builds a fixed table of the unit's classes, each with its name, its parent's name and a
 * constructor, and hands it to a named-class registry. registrar adds every entry only when
 * beginUnit accepts the unit, and retirar removes them by name only when endUnit does. classeJson
 * maps a registry hit back to the description held in the table.
 */
#include "hr_payroll/portal_records/registro_classes.h"

#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_empresa.h"
#include "hr_payroll/portal_records/registros_estagio.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Classes that are not portal records: their parent is the platform's
// persistent-object base.
constexpr std::string_view kBasePersistente = "TPersistent";

template <class C>
std::unique_ptr<platform::RegisteredObject> criar() {
  return std::make_unique<C>();
}

// Takes the name, parent and description from C's kDescricao. A class with no ancestral
// description gets kBasePersistente as its parent name, so each record class names the record it
// builds on.
template <class C>
ClasseRegistrada registro() {
  return {C::kDescricao.nomeClasse,
          C::kDescricao.ancestral != nullptr ? C::kDescricao.ancestral->nomeClasse : kBasePersistente,
          criar<C>, &C::kDescricao};
}

// The unit's classes in its registration order; later record classes take
// their places in this one list.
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
};

}  // namespace

std::span<const ClasseRegistrada> classesRegistradas() { return kClasses; }

void registrar(platform::NamedClassRegistry& registry) {
  // When beginUnit refuses the unit, nothing is added, so the classes go in only on the start it
  // accepts.
  if (!registry.beginUnit(kUnidade)) return;
  for (const ClasseRegistrada& c : kClasses) registry.add({std::string(c.nome), std::string(c.pai), c.criar});
}

void retirar(platform::NamedClassRegistry& registry) {
  // When endUnit refuses, nothing is removed, so the entries stay until the end it accepts.
  if (!registry.endUnit(kUnidade)) return;
  for (const ClasseRegistrada& c : kClasses) registry.remove(c.nome);
}

const TDescricaoJson* classeJson(const platform::NamedClassRegistry& registry, std::string_view nome) {
  const auto entrada = registry.find(nome);
  if (entrada == nullptr) return nullptr;
  // Compares against the name the registry stored rather than the caller's spelling, so a hit from
  // find maps to its table row. The two comparison classes yield their null description.
  for (const ClasseRegistrada& c : kClasses)
    if (c.nome == entrada->name) return c.descricao;
  return nullptr;
}

}  // namespace zyn::hr_payroll::portal_records
