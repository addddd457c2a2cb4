/*
 * Implements the shared form index and the per-session provider module. FormularioModulo maps each
 * upper-cased dataset and provider name to its list position once per class. TProviderModule keeps
 * the components it has built, the registered providers and the run-time providers, and builds a
 * form component only when findProvider misses in registrados_. The AS_ methods resolve a provider
 * by name through provider() and pass the call on to it. apontaConexao re-points every owned
 * dataset when the session's connection changes, and the destructor detaches them and unbinds.
 */
#include "server_host/provider_module.h"

#include "common/text/text.h"
#include "rpc/errors.h"

namespace zyn::server_host {

FormularioModulo::FormularioModulo(std::shared_ptr<const ListaModulo> lista) : lista_(std::move(lista)) {
  const auto& componentes = lista_->componentes;
  for (size_t i = 0; i < componentes.size(); ++i) {
    const ComponenteModulo& c = componentes[i];
    // emplace keeps the first position of a repeated dataset name while operator[] keeps the last
    // provider's; loading the list already refuses repeats.
    if (c.tipo == "pair" || c.tipo == "dataset") datasets_.emplace(upperAscii(c.dataset), i);
    if (c.tipo == "pair" || c.tipo == "provider") providers_[upperAscii(c.provider)] = i;
  }
}

std::optional<size_t> FormularioModulo::dataset(std::string_view nome) const {
  const auto it = datasets_.find(upperAscii(nome));
  if (it == datasets_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> FormularioModulo::provider(std::string_view nome) const {
  const auto it = providers_.find(upperAscii(nome));
  if (it == providers_.end()) return std::nullopt;
  return it->second;
}

TProviderModule::TProviderModule(ServicosModulos servicos, std::string classe,
                                 std::shared_ptr<const FormularioModulo> formulario, bool iniciaMatilha,
                                 Vinculo vinculo)
    : servicos_(servicos), classe_(std::move(classe)), formulario_(std::move(formulario)) {
  const ContextoSessao* contexto = contextoSessaoAtual();
  // Without a current session context the module gets id 0.
  FId_ = contexto == nullptr ? 0 : contexto->numeroSessao;
  if (vinculo == Vinculo::conexaoSessao) {
    // A throwing BindConnection leaves the constructor before vinculado_ is set or the thread pack
    // starts.
    servicos_.binding.BindConnection(FId_, *this, true);
    vinculado_ = true;
  }
  // iniciaUmaVez tests and sets in one step, so only the first asking module of the process starts
  // the pack, whichever thread creates it.
  if (iniciaMatilha && servicos_.matilha != nullptr) servicos_.matilha->iniciaUmaVez();
}

void FechaDataSets(TProviderModule& prModulos) {
  for (auto& dataset : prModulos.datasets_) dataset->Close();
}

TProviderModule::~TProviderModule() {
  FechaDataSets(*this);
  try {
    servicos_.controla.FreeProviderName(*this, FProviders_, "", "");
  } catch (const std::exception&) {
    // the providers go with the module whatever happens
  }
  // The connection may go back to the pool or close: nothing of this module
  // may stay bound to it.
  for (auto& dataset : datasets_) dataset->setSQLConnection(nullptr);
  conexao_ = nullptr;
  // Only a module bound in its constructor unbinds; a Vinculo::nenhum module never touches the
  // binding.
  if (vinculado_) {
    try {
      servicos_.binding.BindConnection(FId_, *this, false);
    } catch (const std::exception&) {
      // a destructor must not raise; the unbind logs its own failures
    }
  }
}

TSQLQueryZYN* TProviderModule::constroiDataSet(std::string_view nome) {
  // A module made without a form finds no form components, so every lookup yields none.
  const std::optional<size_t> indice = formulario_ ? formulario_->dataset(nome) : std::nullopt;
  if (!indice) return nullptr;
  // Each form dataset is built at most once per module; a second provider naming the same dataset
  // shares this query.
  if (const auto it = datasetsForm_.find(*indice); it != datasetsForm_.end()) return it->second;
  // The query takes the module's current connection, which may still be null until apontaConexao
  // points it with the others.
  auto dataset = std::make_unique<TSQLQueryZYN>(conexao_, classe_);
  dataset->setSQL(formulario_->lista().componentes[*indice].commandText);
  TSQLQueryZYN* criado = dataset.get();
  datasets_.push_back(std::move(dataset));
  datasetsForm_.emplace(*indice, criado);
  return criado;
}

TDataSetProvider* TProviderModule::constroiProvider(std::string_view nome) {
  const std::optional<size_t> indice = formulario_ ? formulario_->provider(nome) : std::nullopt;
  // None is returned when the form has no such provider, when it was built already, or when a
  // registration replaced it; so a built provider later unregistered is not rebuilt.
  if (!indice || providersConstruidos_.contains(*indice) || substituidos_.contains(upperAscii(nome)))
    return nullptr;
  const ComponenteModulo& c = formulario_->lista().componentes[*indice];
  auto provider = std::make_unique<TDataSetProvider>(c.provider);
  // Options are matched as substrings, so "[poAllowCommandText, poUseQuoteChar]" sets the first
  // two and leaves poRetainServerOrder off.
  provider->Options.poAllowCommandText = c.providerOptions.find("poAllowCommandText") != std::string::npos;
  provider->Options.poUseQuoteChar = c.providerOptions.find("poUseQuoteChar") != std::string::npos;
  provider->Options.poRetainServerOrder = c.providerOptions.find("poRetainServerOrder") != std::string::npos;
  // The binding gives every form provider the update rule and "where all".
  provider->UpdateMode = TUpdateMode::upWhereAll;
  servicos_.controla.instalaEventos(*provider, false);
  // A provider whose dataset column is empty or names no form dataset gets no dataset and keeps
  // its default MaxBlobSize.
  if (TSQLQueryZYN* dataset = constroiDataSet(c.dataset)) {
    provider->setDataSet(dataset);
    // constroiDataSet returned a query, so the form lookup of c.dataset has a value here.
    provider->MaxBlobSize = formulario_->lista().componentes[*formulario_->dataset(c.dataset)].maxBlobSize;
  }
  TDataSetProvider* criado = provider.get();
  // Once registered under its name, the next findProvider finds it without building; registrados_
  // compares names ignoring case.
  registrados_[criado->Name()] = criado;
  providersConstruidos_.insert(*indice);
  providersForm_.push_back(std::move(provider));
  return criado;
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
  if (formulario_ && formulario_->provider(provider.Name()))
    substituidos_.insert(upperAscii(provider.Name()));
  registrados_[provider.Name()] = &provider;
}

void TProviderModule::UnregisterProvider(TDataSetProvider& provider) {
  const auto it = registrados_.find(provider.Name());
  // Only the same object is removed, so unregistering a provider that a later one of the same name
  // replaced leaves the newer one published.
  if (it != registrados_.end() && it->second == &provider) registrados_.erase(it);
}

TDataSetProvider* TProviderModule::findProvider(std::string_view nome) {
  const auto it = registrados_.find(nome);
  TDataSetProvider* p = it != registrados_.end() ? it->second : constroiProvider(nome);
  // A provider that exists but is not Exported counts as absent, so provider() raises
  // EProviderNaoEncontrado for it.
  return p == nullptr || !p->Exported ? nullptr : p;
}

TDataSetProvider& TProviderModule::provider(std::string_view nome) {
  TDataSetProvider* p = findProvider(nome);
  // The name is the client's: quoted whole (a NUL shown, not cutting the
  // message) and bounded.
  if (p == nullptr) throw EProviderNaoEncontrado("Provider not exported: " + rpc::quoteArgument(nome));
  return *p;
}

std::string TProviderModule::GetProviderName(std::string TableName, std::string NomeProvider,
                                             bool RetainServerOrder) {
  // Modules without datasets have no connection to give a provider.
  if (!temDataSets()) return "";
  return servicos_.controla.GetProvider(*this, FProviders_, conexao_, TableName, NomeProvider,
                                        RetainServerOrder);
}

void TProviderModule::FreeProviderName(std::string TableName, std::string NomeProvider) {
  servicos_.controla.FreeProviderName(*this, FProviders_, TableName, NomeProvider);
}

rpc::JsonArray TProviderModule::AS_GetProviderNames() {
  // The registered providers, and the form's not built yet (exported, as
  // the form makes them), in one order of names; none: not exported.
  std::map<std::string_view, const std::string*, MenorSemCaixa> todos;
  for (const auto& [nome, p] : registrados_) todos.emplace(nome, p->Exported ? &p->Name() : nullptr);
  if (formulario_) {
    for (const auto& [maiusculo, indice] : formulario_->providers()) {
      // Built form providers already sit in registrados_, and replaced ones never will be built,
      // so both are skipped.
      if (providersConstruidos_.contains(indice) || substituidos_.contains(maiusculo)) continue;
      const std::string& nome = formulario_->lista().componentes[indice].provider;
      // emplace leaves an entry already present under the same name in any case, so a registered
      // provider wins, even a non-exported one that hides the name.
      todos.emplace(nome, &nome);
    }
  }
  rpc::JsonArray nomes;
  for (const auto& [chave, nome] : todos)
    if (nome != nullptr) nomes.value.append(JsonValue::string(*nome));
  return nomes;
}

rpc::JsonObject TProviderModule::AS_GetRecords(std::string ProviderName, std::string CommandText,
                                               const rpc::JsonArray& Params, int32_t Count, bool More) {
  // Checked before the provider lookup, so a NUL in CommandText is refused even for an unknown
  // provider.
  rpc::refuseNulInSql(CommandText, "CommandText");
  // Written straight into the answer: a read of many rows never stands as a tree.
  return {provider(ProviderName).StreamRecords(CommandText, Params.value, Count, More)};
}

int64_t TProviderModule::AS_Execute(std::string ProviderName, std::string CommandText,
                                    const rpc::JsonArray& Params) {
  rpc::refuseNulInSql(CommandText, "CommandText");
  return static_cast<int64_t>(provider(ProviderName).Execute(CommandText, Params.value));
}

rpc::JsonArray TProviderModule::AS_GetParams(std::string ProviderName, std::string CommandText) {
  rpc::refuseNulInSql(CommandText, "CommandText");
  return {provider(ProviderName).GetParams(CommandText)};
}

rpc::JsonObject TProviderModule::AS_ApplyUpdates(std::string ProviderName, std::string CommandText,
                                                 const rpc::JsonArray& Delta, int32_t MaxErrors) {
  rpc::refuseNulInSql(CommandText, "CommandText");
  return {provider(ProviderName).ApplyUpdates(CommandText, Delta.value, MaxErrors)};
}

}  // namespace zyn::server_host
