#include "server_host/provider_module.h"

namespace zyn::server_host {

TProviderModule::TProviderModule(ServicosModulos servicos, std::string classe,
                                 std::shared_ptr<const ListaModulo> lista, bool iniciaMatilha, Vinculo vinculo)
    : servicos_(servicos), classe_(std::move(classe)) {
  if (lista) constroiComponentes(*lista);
  const ContextoSessao* contexto = servicos_.contextos.atual();
  FId_ = contexto == nullptr ? 0 : contexto->numeroSessao;
  if (vinculo == Vinculo::conexaoSessao) {
    servicos_.binding.BindConnection(FId_, *this, true);
    vinculado_ = true;
  }
  if (iniciaMatilha && servicos_.matilha != nullptr) servicos_.matilha->iniciaUmaVez();
}

TProviderModule::~TProviderModule() {
  for (auto& dataset : datasets_) dataset->Close();
  try {
    servicos_.controla.FreeProviderName(*this, FProviders_, "", "");
  } catch (const std::exception&) {
    // the providers go with the module whatever happens
  }
  // The connection may go back to the pool or close: nothing of this module
  // may stay bound to it.
  for (auto& dataset : datasets_) dataset->setSQLConnection(nullptr);
  conexao_ = nullptr;
  if (vinculado_) {
    try {
      servicos_.binding.BindConnection(FId_, *this, false);
    } catch (const std::exception&) {
      // a destructor must not raise; the unbind logs its own failures
    }
  }
}

void TProviderModule::constroiComponentes(const ListaModulo& lista) {
  std::map<std::string, TSQLQueryZYN*, MenorSemCaixa> porNome;
  std::map<std::string, int, MenorSemCaixa> blobs;
  for (const ComponenteModulo& c : lista.componentes) {
    if (c.tipo != "pair" && c.tipo != "dataset") continue;
    auto dataset = std::make_unique<TSQLQueryZYN>(nullptr, classe_);
    dataset->setSQL(c.commandText);
    porNome.emplace(c.dataset, dataset.get());
    blobs.emplace(c.dataset, c.maxBlobSize);
    datasets_.push_back(std::move(dataset));
  }
  for (const ComponenteModulo& c : lista.componentes) {
    if (c.tipo != "pair" && c.tipo != "provider") continue;
    auto provider = std::make_unique<TDataSetProvider>(c.provider);
    provider->Options.poAllowCommandText = c.providerOptions.find("poAllowCommandText") != std::string::npos;
    provider->Options.poUseQuoteChar = c.providerOptions.find("poUseQuoteChar") != std::string::npos;
    provider->Options.poRetainServerOrder = c.providerOptions.find("poRetainServerOrder") != std::string::npos;
    // The binding gives every form provider the update rule and "where all".
    provider->UpdateMode = TUpdateMode::upWhereAll;
    servicos_.controla.instalaEventos(*provider, false);
    if (const auto it = porNome.find(c.dataset); it != porNome.end()) {
      provider->setDataSet(it->second);
      provider->MaxBlobSize = blobs[c.dataset];
    }
    RegisterProvider(*provider);
    providersForm_.push_back(std::move(provider));
  }
}

void TProviderModule::apontaConexao(TSQLConnectionZYN* conexao) {
  conexao_ = conexao;
  for (auto& dataset : datasets_) dataset->setSQLConnection(conexao);
}

TSQLQueryZYN& TProviderModule::adicionaDataSet(std::unique_ptr<TSQLQueryZYN> dataset) {
  dataset->setSQLConnection(conexao_);
  datasets_.push_back(std::move(dataset));
  return *datasets_.back();
}

void TProviderModule::RegisterProvider(TDataSetProvider& provider) {
  registrados_[provider.Name()] = &provider;
}

void TProviderModule::UnregisterProvider(TDataSetProvider& provider) {
  const auto it = registrados_.find(provider.Name());
  if (it != registrados_.end() && it->second == &provider) registrados_.erase(it);
}

TDataSetProvider* TProviderModule::findProvider(std::string_view nome) const {
  const auto it = registrados_.find(nome);
  return it == registrados_.end() || !it->second->Exported ? nullptr : it->second;
}

TDataSetProvider& TProviderModule::provider(std::string_view nome) const {
  TDataSetProvider* p = findProvider(nome);
  if (p == nullptr) throw EProviderNaoEncontrado("Provider not exported: " + std::string(nome));
  return *p;
}

std::string TProviderModule::GetProviderName(std::string TableName, std::string NomeProvider,
                                             bool RetainServerOrder) {
  // Modules without datasets have no connection to give a provider.
  if (datasets_.empty()) return "";
  return servicos_.controla.GetProvider(*this, FProviders_, conexao_, TableName, NomeProvider, RetainServerOrder);
}

void TProviderModule::FreeProviderName(std::string TableName, std::string NomeProvider) {
  servicos_.controla.FreeProviderName(*this, FProviders_, TableName, NomeProvider);
}

rpc::JsonArray TProviderModule::AS_GetProviderNames() {
  rpc::JsonArray nomes;
  for (const auto& [nome, p] : registrados_)
    if (p->Exported) nomes.value.append(JsonValue::string(p->Name()));
  return nomes;
}

rpc::JsonObject TProviderModule::AS_GetRecords(std::string ProviderName, std::string CommandText,
                                               const rpc::JsonArray& Params, int32_t Count, bool More) {
  // Written straight into the answer: a read of many rows never stands as a tree.
  return {provider(ProviderName).StreamRecords(CommandText, Params.value, Count, More)};
}

int64_t TProviderModule::AS_Execute(std::string ProviderName, std::string CommandText,
                                    const rpc::JsonArray& Params) {
  return static_cast<int64_t>(provider(ProviderName).Execute(CommandText, Params.value));
}

rpc::JsonArray TProviderModule::AS_GetParams(std::string ProviderName, std::string CommandText) {
  return {provider(ProviderName).GetParams(CommandText)};
}

rpc::JsonObject TProviderModule::AS_ApplyUpdates(std::string ProviderName, std::string CommandText,
                                                 const rpc::JsonArray& Delta, int32_t MaxErrors) {
  return {provider(ProviderName).ApplyUpdates(CommandText, Delta.value, MaxErrors)};
}

}  // namespace zyn::server_host
