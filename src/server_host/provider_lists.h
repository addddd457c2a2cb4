#pragma once
// The dataset lists of the provider modules, read from data files: one
// tab-separated UTF-8 file per module class (<Class>.tsv), a header line, then
// one line per form component in the form's order. The clients open these
// providers by name, so the files are the modules' whole content;
// scripts/gen-provider-modules writes them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn::server_host {

// A module's list file is missing, unreadable or not in the expected layout.
ZYN_DECLARE_EXCEPTION(EListaModuloInvalida, Exception);

struct ComponenteModulo {
  std::string tipo;              // "pair", "dataset", "provider" or "other"
  std::string classeComponente;  // the component class after the kind, e.g. "TSQLDataSet"
  std::string dataset;           // "tb" + suffix; for a provider, the dataset it names, or empty
  std::string commandText;       // the template; empty for a few
  int maxBlobSize = 1;           // 1 or -1 (no limit)
  std::string dbxCommandType;    // "Dbx.SQL" or empty
  std::string provider;          // "dsp" + suffix; empty for a dataset alone
  std::string providerOptions;   // "[poAllowCommandText, poUseQuoteChar]"
};

struct ListaModulo {
  std::string classe;
  std::vector<ComponenteModulo> componentes;
};

// The header line every list file starts with.
inline constexpr std::string_view kCabecalhoListaModulo =
    "kind\tdataset\tcommand_text\tmax_blob_size\tdbx_command_type\tprovider\tprovider_options";

// Reads <pasta>/<classe>.tsv. Raises EListaModuloInvalida naming the file (and
// the line) when it is missing or malformed.
ListaModulo carregaListaModulo(const std::filesystem::path& pasta, std::string_view classe);

// The lists of the 42 modules, in the order of rpc::kProviderModuleClasses.
std::vector<ListaModulo> carregaListasModulos(const std::filesystem::path& pasta);

}  // namespace zyn::server_host
