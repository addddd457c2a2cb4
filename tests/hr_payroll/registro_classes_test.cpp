// The record classes found by name in the run-time class registry.

#include "hr_payroll/portal_records/registro_classes.h"

#include <gtest/gtest.h>

#include <set>

#include "hr_payroll/portal_records/registro_sindicato.h"
#include "hr_payroll/portal_records/registros_empresa.h"

namespace zyn::hr_payroll::portal_records::test {
namespace {

TEST(JsonClassRegistryTest, RecordClassesAreFoundByNameWhileTheUnitIsStarted) {
  // A new registry starts empty, so the first find returns null.
  platform::NamedClassRegistry registry;
  EXPECT_EQ(registry.find("Tjson_sindicato_php"), nullptr);

  registrar(registry);
  // A lowercase name finds the entry, but the entry keeps the class's own casing.
  const auto entrada = registry.find("tjson_sindicato_php");
  ASSERT_NE(entrada, nullptr);
  EXPECT_EQ(entrada->name, "Tjson_sindicato_php");
  EXPECT_EQ(entrada->parent, "Tjson_php");
  const TDescricaoJson* classe = classeJson(registry, "tjson_sindicato_php");
  ASSERT_NE(classe, nullptr);
  EXPECT_EQ(GetJSonName(*classe), "json_sindicato.php");
  // The registry's query for a record equals its static query with false and an empty filter.
  EXPECT_EQ(GetSQLDadosR(*classe), Tjson_sindicato_php::GetSQLDados(false, ""));
  const auto objeto = entrada->factory();
  const auto* sindicato = dynamic_cast<Tjson_sindicato_php*>(objeto.get());
  ASSERT_NE(sindicato, nullptr);
  EXPECT_EQ(sindicato->GetString(), Tjson_sindicato_php().GetString());
  // An empty nested group is written as an empty object.
  EXPECT_NE(sindicato->GetString().find(R"("aEstabilidateGrupo":{})"), std::string::npos);

  // Nested items are reached only through their records.
  EXPECT_EQ(registry.find("TEstabilidadeSindicato"), nullptr);
  // The comparison's classes are registered, and are no records.
  EXPECT_NE(registry.find("tjson_php_listadiferencias"), nullptr);
  // A registered class that has no record description gives null from classeJson.
  EXPECT_EQ(classeJson(registry, "tjson_php_listadiferencias"), nullptr);
  EXPECT_EQ(GetJSonName(*classeJson(registry, "Tjson_php")), "");
  EXPECT_EQ(GetSQLDadosR(*classeJson(registry, "Tjson_agente_causador_cat_php")), "");

  // Started twice, ended once: still there; the matching end withdraws.
  registrar(registry);
  // Registration is counted. After two registrar calls, one retirar leaves the classes present and
  // the second removes them.
  retirar(registry);
  EXPECT_NE(registry.find("Tjson_sindicato_php"), nullptr);
  retirar(registry);
  EXPECT_EQ(registry.find("Tjson_sindicato_php"), nullptr);
  EXPECT_EQ(classeJson(registry, "Tjson_empresa_php"), nullptr);
}

TEST(JsonClassRegistryTest, TheListHoldsTheBaseClassesThenTheRecordsOnceEach) {
  const auto classes = classesRegistradas();
  // Three base classes come first, in this order, and then the records.
  ASSERT_EQ(classes.size(), 21u);
  EXPECT_EQ(classes[0].nome, "Tjson_php_diferencas");
  EXPECT_EQ(classes[1].nome, "tjson_php_listadiferencias");
  EXPECT_EQ(classes[2].nome, "Tjson_php");
  EXPECT_EQ(classes[3].nome, "Tjson_empresa_php");
  EXPECT_EQ(classes[20].nome, "Tjson_funcao_php");
  std::set<std::string_view> nomes;
  for (const ClasseRegistrada& c : classes) {
    EXPECT_TRUE(nomes.insert(c.nome).second) << c.nome;
    // Every record answers its endpoint, named after its class.
    if (c.descricao == nullptr || c.descricao == &Tjson_php::kDescricao) continue;
    // The class name without its leading "T" and trailing "_php", plus ".php". For
    // "Tjson_funcao_php" (16 characters), substr(1, 11) gives "json_funcao", so the endpoint is
    // "json_funcao.php".
    const std::string esperado = std::string(c.nome.substr(1, c.nome.size() - 5)) + ".php";
    EXPECT_EQ(GetJSonName(*c.descricao), esperado) << c.nome;
    EXPECT_EQ(c.criar() != nullptr, true);
  }
}

}  // namespace
}  // namespace zyn::hr_payroll::portal_records::test
