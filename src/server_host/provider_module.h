#pragma once
// The base of every provider module: a server class with one instance per
// session that holds SQL datasets and dataset providers on the session's
// connection. Its form providers come from the module's dataset list; run-
// time providers come and go through GetProviderName and FreeProviderName.
// Clients reach every provider by name (letter case ignored) through the
// dataset methods below (docs/protocol.md section 9).
//
// A module that builds providers of its own registers each with
// RegisterProvider; the provider's dataset may be set later
// (TDataSetProvider::setDataSet / setOwnedDataSet), and adicionaDataSet
// lets the binding point a dataset at the session's connection.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database/dataset_provider.h"
#include "rpc/registry.h"
#include "server_host/connection_binding.h"
#include "server_host/controla_provider.h"
#include "server_host/provider_lists.h"

namespace zyn::server_host {

// The background threads that start with the first TZYN module of the
// process; the jobs subsystem supplies the real starters.
class MatilhaDeThreads {
 public:
  virtual ~MatilhaDeThreads() = default;
  // The menu catalogue, vendor portal, task starter, office finance, eSocial
  // contract-change export, billing calculation, eSocial payroll auditor and
  // payroll audit threads, in this order.
  virtual void iniciaMatilha() = 0;
};

// Until the jobs subsystem registers its starters: records each start.
class RegistroMatilhaDeThreads : public MatilhaDeThreads {
 public:
  void iniciaMatilha() override { ++inicios_; }
  int inicios() const { return inicios_.load(); }

 private:
  std::atomic<int> inicios_{0};
};

// FJaInicializouMatilhaDeThreads: the pack starts once per process.
class InicioMatilhaDeThreads {
 public:
  explicit InicioMatilhaDeThreads(MatilhaDeThreads& matilha) : matilha_(matilha) {}
  // Test and set as one step: only the first caller starts the pack.
  void iniciaUmaVez() {
    if (!FJaInicializouMatilhaDeThreads_.exchange(true)) matilha_.iniciaMatilha();
  }
  bool FJaInicializouMatilhaDeThreads() const { return FJaInicializouMatilhaDeThreads_.load(); }

 private:
  MatilhaDeThreads& matilha_;
  std::atomic<bool> FJaInicializouMatilhaDeThreads_{false};
};

// What every module of the process shares; made by the start-up.
struct ServicosModulos {
  BindingSessoes& binding;
  TControla_Provider& controla;
  InicioMatilhaDeThreads* matilha = nullptr;  // none: no pack to start
};

ZYN_DECLARE_EXCEPTION(EProviderNaoEncontrado, Exception);

// A module's form as all the sessions of its class share it: the list, and
// where each dataset and provider lies in it by name (letter case ignored;
// a form's component names are unique). Made once per class.
class FormularioModulo {
 public:
  explicit FormularioModulo(std::shared_ptr<const ListaModulo> lista);

  const ListaModulo& lista() const { return *lista_; }
  // The position in lista().componentes; none when the form has no dataset
  // (pair or dataset component), respectively no provider (pair or provider
  // component), of that name.
  std::optional<size_t> dataset(std::string_view nome) const;
  std::optional<size_t> provider(std::string_view nome) const;
  // The providers' positions by upper-cased name.
  const std::map<std::string, size_t>& providers() const { return providers_; }
  bool temDataSets() const { return !datasets_.empty(); }

 private:
  std::shared_ptr<const ListaModulo> lista_;
  std::map<std::string, size_t> datasets_;  // upper-cased names
  std::map<std::string, size_t> providers_;
};

class TProviderModule;
// Closes every dataset of the module (its SQL queries); its other
// components are left as they are. The module's end calls it.
void FechaDataSets(TProviderModule& prModulos);

class TProviderModule : public rpc::ServerObject, public ModuloProvedor {
 public:
  // Whether the module works on its session's connection; a module whose
  // datasets have connections of their own (the asynchronous queries' pool)
  // takes no binding, so it holds no slot of the session.
  enum class Vinculo { conexaoSessao, nenhum };

  // OnCreate: takes the form's components from `formulario` (none: no form
  // components), binds the module to its session's connection (unless
  // `vinculo` says none) and, for the module that asks, starts the thread
  // pack once per process. A failed binding fails the creation.
  //
  // A form component is built the first time a client names its provider
  // (or a provider names its dataset), as the form would have it: its
  // options, the update rule and "where all", its dataset on the session's
  // connection. A session thus costs what it uses: TZYN alone has 765
  // pairs, about half a MiB per session when built up front.
  TProviderModule(ServicosModulos servicos, std::string classe,
                  std::shared_ptr<const FormularioModulo> formulario, bool iniciaMatilha = false,
                  Vinculo vinculo = Vinculo::conexaoSessao);
  // OnDestroy: closes the datasets, frees the run-time providers, unbinds.
  ~TProviderModule() override;
  TProviderModule(const TProviderModule&) = delete;
  TProviderModule& operator=(const TProviderModule&) = delete;

  std::string nomeComponente() const override { return classe_; }
  void apontaConexao(TSQLConnectionZYN* conexao) override;

  // Publishes a provider under its name (letter case ignored; a later one of
  // the same name replaces the earlier, a form provider too). The module
  // does not own it.
  void RegisterProvider(TDataSetProvider& provider);
  void UnregisterProvider(TDataSetProvider& provider);
  // The exported provider of that name; EProviderNaoEncontrado when none.
  TDataSetProvider& provider(std::string_view nome);
  TDataSetProvider* findProvider(std::string_view nome);

  int32_t FId() const { return FId_; }
  TSQLConnectionZYN* conexao() const { return conexao_; }
  ListaProviders& FProviders() { return FProviders_; }
  bool temDataSets() const { return !datasets_.empty() || (formulario_ && formulario_->temDataSets()); }

  // --- remote methods ---
  std::string GetProviderName(std::string TableName, std::string NomeProvider, bool RetainServerOrder);
  void FreeProviderName(std::string TableName, std::string NomeProvider);
  rpc::JsonArray AS_GetProviderNames();
  // JSON parameters by reference: a delta of thousands of changes is read
  // where the call's arguments hold it, not copied.
  rpc::JsonObject AS_GetRecords(std::string ProviderName, std::string CommandText,
                                const rpc::JsonArray& Params, int32_t Count, bool More);
  int64_t AS_Execute(std::string ProviderName, std::string CommandText, const rpc::JsonArray& Params);
  rpc::JsonArray AS_GetParams(std::string ProviderName, std::string CommandText);
  rpc::JsonObject AS_ApplyUpdates(std::string ProviderName, std::string CommandText,
                                  const rpc::JsonArray& Delta, int32_t MaxErrors);

 protected:
  // A dataset of the module: the binding points it at the session's
  // connection and the module closes it at its end.
  TSQLQueryZYN& adicionaDataSet(std::unique_ptr<TSQLQueryZYN> dataset);
  TControla_Provider& controla() { return servicos_.controla; }

 private:
  friend void FechaDataSets(TProviderModule& prModulos);
  // The form's provider of that name, built now when it was not yet and no
  // registration replaced it; none otherwise.
  TDataSetProvider* constroiProvider(std::string_view nome);
  TSQLQueryZYN* constroiDataSet(std::string_view nome);

  ServicosModulos servicos_;
  std::string classe_;
  std::shared_ptr<const FormularioModulo> formulario_;
  int32_t FId_ = 0;
  TSQLConnectionZYN* conexao_ = nullptr;
  // Datasets before providers: a provider may close its dataset when it goes.
  std::vector<std::unique_ptr<TSQLQueryZYN>> datasets_;
  std::vector<std::unique_ptr<TDataSetProvider>> providersForm_;
  // The form's components built so far, by position in its list.
  std::map<size_t, TSQLQueryZYN*> datasetsForm_;
  std::set<size_t> providersConstruidos_;
  // Upper-cased names of form providers that a registration replaced before
  // they were built: they never are.
  std::set<std::string> substituidos_;
  ListaProviders FProviders_;
  std::map<std::string, TDataSetProvider*, MenorSemCaixa> registrados_;
  bool vinculado_ = false;
};

// Publishes the dataset methods through which clients read and change a
// module's providers, on a class derived from TProviderModule.
template <class C>
rpc::ClassDefinition<C>& publicaMetodosDataset(rpc::ClassDefinition<C>& definicao) {
  return definicao.method("AS_GetProviderNames", &TProviderModule::AS_GetProviderNames, {})
      .method("AS_GetRecords", &TProviderModule::AS_GetRecords,
              {"ProviderName", "CommandText", "Params", "Count", "More"})
      .method("AS_Execute", &TProviderModule::AS_Execute, {"ProviderName", "CommandText", "Params"})
      .method("AS_GetParams", &TProviderModule::AS_GetParams, {"ProviderName", "CommandText"})
      .method("AS_ApplyUpdates", &TProviderModule::AS_ApplyUpdates,
              {"ProviderName", "CommandText", "Delta", "MaxErrors"});
}

// The same plus the run-time providers' two methods, as every provider
// module publishes them.
template <class C>
rpc::ClassDefinition<C>& publicaMetodosProvedor(rpc::ClassDefinition<C>& definicao) {
  definicao
      .method("GetProviderName", &TProviderModule::GetProviderName,
              {"TableName", "NomeProvider", "RetainServerOrder"})
      .method("FreeProviderName", &TProviderModule::FreeProviderName, {"TableName", "NomeProvider"});
  return publicaMetodosDataset(definicao);
}

}  // namespace zyn::server_host
