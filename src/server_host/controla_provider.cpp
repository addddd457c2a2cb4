/*
 * Creates, tracks and frees the dataset providers that remote modules ask for at run time, and
 * steers how their updates locate rows. A primary-key cache, filled once per controller by
 * CarregarCacheTabelas, is what UpdateData and each provider's keyColumns read; until it is
 * filled, no table has keys and updates keep matching on all fields. GetProvider and
 * FreeProviderName keep the module's provider list, its registration and the live, created and
 * peak counters in step. AfterExecute and getTempoUltimoAcesso share the last-access time under
 * FLock.
 */
#include "server_host/controla_provider.h"

#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "database/sql_query.h"
#include "remote_methods/unit_globals.h"
#include "server_host/connection_binding.h"
#include "server_host/provider_module.h"

namespace zyn::server_host {

// The last access starts one hour before construction, so it reads as an hour old until a
// non-console session's call runs.
TControla_Provider::TControla_Provider(const Clock& clock)
    : clock_(clock), FUltimoAcesso(clock.now() - std::chrono::minutes(60)) {}

void TControla_Provider::CarregarCacheTabelas(remote_methods::TServidorMetodosGlobais& globais,
                                              TSQLConnectionZYN& prConn) {
  // A filled cache is never reloaded; a query that returns no rows leaves it empty, so the next
  // call queries again.
  if (!FCacheGetTableFieldsPK.empty()) return;
  // A default lock owns nothing: without a PID mutex in the globals the query runs unlocked.
  std::unique_lock<remote_methods::TSecaoPID> secao;
  if (globais.secao().FPIDMutex())
    secao = std::unique_lock<remote_methods::TSecaoPID>(*globais.secao().FPIDMutex());
  TSQLQueryZYN query(&prConn, std::string("TServidorZYNServico"));
  query.setSQL(kSqlChavesPrimarias);
  query.Prepare();
  query.Open();
  if (!query.Active()) throw EDatabaseError("Não foi possível ler as chaves primárias das tabelas");
  for (; !query.Eof(); query.Next()) {
    // Table names are stored trimmed and upper-cased, so look-ups must pass upper case; key names
    // keep their case and the query's row order.
    const std::string tabela = upperAscii(trim(query.FieldByName("TABELA").asString().value_or("")));
    FCacheGetTableFieldsPK[tabela].push_back(
        std::string(trim(query.FieldByName("CHAVE").asString().value_or(""))));
  }
  query.Close();
}

// The pointer is into the map's own vector, and it is null for a table with no cached keys.
const std::vector<std::string>* TControla_Provider::chavesPrimarias(std::string_view tabela) const {
  const auto it = FCacheGetTableFieldsPK.find(std::string(tabela));
  return it == FCacheGetTableFieldsPK.end() ? nullptr : &it->second;
}

void TControla_Provider::instalaEventos(TDataSetProvider& provider, bool comAfterExecute) {
  provider.OnUpdateData = [this](TDataSetProvider& sender, std::vector<TDeltaField>& delta) {
    UpdateData(sender, delta);
  };
  if (comAfterExecute) provider.AfterExecute = [this](TDataSetProvider& sender) { AfterExecute(sender); };
  // Each lambda captures this, so the provider must not outlive the controller.
  provider.keyColumns = [this](std::string_view tabela) { return chavesPrimarias(tabela); };
}

std::string TControla_Provider::GetProvider(TProviderModule& prModuloRemoto, ListaProviders& prProviders,
                                            TSQLConnectionZYN* prSQLCon, std::string_view prTableName,
                                            std::string_view /*prNomeProvider*/, bool prRetainServerOrder) {
  const auto tid = static_cast<uint64_t>(::gettid());
  // The seed mixes the steady clock with the thread id's hash, so threads starting in the same
  // tick still draw differently.
  std::mt19937 sorteio(static_cast<uint32_t>(clock_.steadyNow().time_since_epoch().count() ^
                                             std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::uniform_int_distribution<int32_t> faixa(0, 2147483646);
  std::string sufixo;
  // Redraws until the name is free; drawing 12345 on thread 4711 gives "dsp12345_4711".
  do {
    sufixo = std::to_string(faixa(sorteio)) + "_" + std::to_string(tid);
  } while (prProviders.contains("dsp" + sufixo));

  auto provider = std::make_unique<TDataSetProvider>("dsp" + sufixo);
  provider->Exported = true;
  provider->Options.poAllowCommandText = true;
  provider->Options.poUseQuoteChar = true;
  provider->Options.poRetainServerOrder = prRetainServerOrder;
  provider->UpdateMode = TUpdateMode::upWhereAll;
  provider->MaxBlobSize = -1;
  instalaEventos(*provider, true);
  // The dataset's component name (table + suffix) only ever showed in the
  // command log; the owner's class stands there instead.
  (void)prTableName;
  provider->setOwnedDataSet(std::make_unique<TSQLQueryZYN>(prSQLCon, prModuloRemoto.nomeComponente()));

  TDataSetProvider& criado = *provider;
  prProviders.emplace(criado.Name(), std::move(provider));
  prModuloRemoto.RegisterProvider(criado);

  ++wCreatedProviders;
  const int32_t vivos = ++wProviderCount;
  // Raises the recorded peak whenever the live count passes it.
  if (vivos > wProviderCountMax.load()) wProviderCountMax = vivos;
  return criado.Name();
}

void TControla_Provider::liberaUm(TProviderModule& modulo, ListaProviders::iterator entrada,
                                  ListaProviders& lista) {
  TDataSetProvider& provider = *entrada->second;
  provider.Close();
  provider.setOwnedDataSet(nullptr);
  modulo.UnregisterProvider(provider);
  lista.erase(entrada);
  // The live count is lowered but never below zero.
  const int32_t vivos = wProviderCount.load();
  if (vivos > 0) wProviderCount = vivos - 1;
}

void TControla_Provider::FreeProviderName(TProviderModule& prModuloRemoto, ListaProviders& prProviders,
                                          std::string_view prTableName, std::string_view prNomeProvider) {
  // Both names empty means free every provider in the list.
  if (prTableName.empty() && prNomeProvider.empty()) {
    while (!prProviders.empty()) liberaUm(prModuloRemoto, prProviders.begin(), prProviders);
    return;
  }
  const auto entrada = prProviders.find(prNomeProvider);
  if (entrada == prProviders.end() || !entrada->second) return;
  // The look-up ignores letter case; the provider itself must bear the name exactly.
  if (entrada->second->Name() != prNomeProvider) return;
  liberaUm(prModuloRemoto, entrada, prProviders);
}

void TControla_Provider::UpdateData(TDataSetProvider& Sender, std::vector<TDeltaField>& DataSet) {
  if (Sender.DataSet() == nullptr) return;
  // The command is upper-cased so the table name matches the cache's upper-case keys.
  const std::string comando = upperAscii(Sender.DataSet()->CommandText());
  const size_t from = comando.find(" FROM ");
  if (from == std::string::npos) return;
  // The table is the first word after the first " FROM "; "select * from clientes where id=1"
  // gives CLIENTES.
  std::string_view tabela = trim(std::string_view(comando).substr(from + 6));
  tabela = tabela.substr(0, tabela.find(' '));
  const std::string t(tabela);
  // Only whole-row selects of that one table are steered; any other command keeps its current
  // mode.
  if (!comando.starts_with("SELECT * FROM " + t) && !comando.starts_with("SELECT FIRST 0 * FROM " + t))
    return;
  const std::vector<std::string>* chaves = chavesPrimarias(t);
  if (chaves == nullptr) return;

  const auto campo = [&](const std::string& nome) -> TDeltaField* {
    for (TDeltaField& f : DataSet)
      if (equalsIgnoreCase(f.name, nome)) return &f;
    return nullptr;
  };
  // An empty key list counts as missing keys, so such tables match on all fields.
  bool todas = !chaves->empty();
  for (const std::string& chave : *chaves) todas = todas && campo(chave) != nullptr;
  if (!todas) {
    Sender.UpdateMode = TUpdateMode::upWhereAll;
    return;
  }
  // Every key is in the delta, so the where clause uses only the keys, each flagged for update,
  // where and key.
  Sender.UpdateMode = TUpdateMode::upWhereKeyOnly;
  for (const std::string& chave : *chaves) {
    TProviderFlags& flags = campo(chave)->flags;
    flags.pfInUpdate = flags.pfInWhere = flags.pfInKey = true;
  }
}

void TControla_Provider::AfterExecute(TDataSetProvider& /*Sender*/) {
  const ContextoSessao* contexto = contextoSessaoAtual();
  // Calls from console sessions, or from outside any session, leave the last-access time as it
  // was.
  if (contexto == nullptr || !contexto->FSessaoNaoEhConsole) return;
  std::lock_guard trava(FLock);
  FUltimoAcesso = clock_.now();
}

LocalDateTime TControla_Provider::getTempoUltimoAcesso() {
  std::lock_guard trava(FLock);
  return FUltimoAcesso;
}

}  // namespace zyn::server_host
