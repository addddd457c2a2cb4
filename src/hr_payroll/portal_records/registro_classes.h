#pragma once
// The record classes of the portal's JSON model, found by their names: the
// unit registers them in the run-time class registry when it starts and
// withdraws them when it ends. Nested item classes (the union's stability
// groups) are not registered; they are reached through their records.
//
// Callers that start from an endpoint name must know which class they want:
// several classes answer one endpoint, and the registry is keyed by class.

#include <span>
#include <string_view>

#include "hr_payroll/portal_records/json_php.h"
#include "platform/named_class_registry.h"

namespace zyn::hr_payroll::portal_records {

// One registered class: its name, its parent's, its constructor and, for the
// record classes, the family's description (endpoint, default export).
struct ClasseRegistrada {
  std::string_view nome;
  std::string_view pai;
  std::unique_ptr<platform::RegisteredObject> (*criar)();
  const TDescricaoJson* descricao;  // none for the comparison's two classes
};

// The classes in registration order.
std::span<const ClasseRegistrada> classesRegistradas();

// The unit's start: registers every class, in order, the first time only;
// its end withdraws them at the end that matches the first start.
void registrar(platform::NamedClassRegistry& registry);
void retirar(platform::NamedClassRegistry& registry);

// The family's description of the record class the registry knows by that
// name (letter case aside); none when it is not registered or no record.
const TDescricaoJson* classeJson(const platform::NamedClassRegistry& registry, std::string_view nome);

}  // namespace zyn::hr_payroll::portal_records
