#pragma once
// The 42 provider modules as server classes: each is a TProviderModule built
// from its dataset list (data/provider_modules/<Class>.tsv); TZYN also starts
// the background thread pack with the first instance of the process.

#include <filesystem>
#include <memory>
#include <vector>

#include "rpc/registry.h"
#include "server_host/provider_lists.h"
#include "server_host/provider_module.h"

namespace zyn::server_host {

// The module class whose first instance starts the thread pack.
inline constexpr std::string_view kClasseMatilha = "TZYN";

// Registers one module class over its list.
void registerProviderModule(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                            std::shared_ptr<const ListaModulo> lista);
// Registers every list given, under its class name.
void registerProviderModules(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                             std::vector<ListaModulo> listas);
// Reads the 42 lists from the data folder and registers them; a missing or
// malformed file fails the start.
void registerProviderModules(rpc::ClassRegistry& registry, const ServicosModulos& servicos,
                             const std::filesystem::path& pastaListas);

}  // namespace zyn::server_host
