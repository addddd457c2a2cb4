/*
 * Registers each provider module list as a server class. Its factory makes one TProviderModule per
 * instance, and all instances of a class share the one FormularioModulo built here. The folder
 * overload loads every list first, so a bad file stops registration before any class is added.
 */
#include "server_host/provider_modules.h"

#include "common/text/text.h"

namespace zyn::server_host {

void registerProviderModule(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                            std::shared_ptr<const ListaModulo> lista) {
  const std::string classe = lista->classe;
  // Compared ignoring case, so only the TZYN class passes iniciaMatilha as true.
  const bool matilha = equalsIgnoreCase(classe, kClasseMatilha);
  auto formulario = std::make_shared<const FormularioModulo>(std::move(lista));
  auto definicao = registry.add<TProviderModule>(classe, [servicos, classe, formulario, matilha] {
    return std::make_unique<TProviderModule>(servicos, classe, formulario, matilha);
  });
  publicaMetodosProvedor(definicao);
}

void registerProviderModules(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                             std::vector<ListaModulo> listas) {
  for (ListaModulo& lista : listas)
    registerProviderModule(registry, servicos, std::make_shared<const ListaModulo>(std::move(lista)));
}

void registerProviderModules(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                             const std::filesystem::path& pastaListas) {
  registerProviderModules(registry, servicos, carregaListasModulos(pastaListas));
}

}  // namespace zyn::server_host
