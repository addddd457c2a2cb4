#pragma once
// Run-time dataset providers and the rules every provider of the provider
// modules shares: creating and freeing providers on a client's request, the
// update rule of applied changes (by primary key alone where that is safe),
// the primary-key cache it reads and the time of the last client access.
//
// One object, made by the start-up and handed to the modules. The key cache
// is filled on the start-up thread before the server listens and only read
// afterwards, without a lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/text.h"
#include "database/dataset_provider.h"

namespace zyn {
class TSQLConnectionZYN;
namespace remote_methods {
class TServidorMetodosGlobais;
}
}  // namespace zyn

namespace zyn::server_host {

class TProviderModule;

// Orders names without regard to ASCII letter case, as the sorted string
// lists of the modules do.
struct MenorSemCaixa {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return upperAscii(a) < upperAscii(b); }
};

// A module's run-time providers by name; the list owns them.
using ListaProviders = std::map<std::string, std::unique_ptr<TDataSetProvider>, MenorSemCaixa>;

class TControla_Provider {
 public:
  // The primary-key columns of the tables, as the catalogue names them.
  static constexpr std::string_view kSqlChavesPrimarias =
      "SELECT E.RDB$RELATION_NAME as TABELA, F.RDB$FIELD_NAME AS CHAVE  FROM RDB$RELATION_CONSTRAINTS E  "
      "INNER JOIN RDB$INDEX_SEGMENTS F ON E.RDB$INDEX_NAME=F.RDB$INDEX_NAME  WHERE "
      "E.RDB$CONSTRAINT_TYPE='PRIMARY KEY'";

  // The running call's session context tells whether it is a console
  // worker's, whose accesses do not count as a client's.
  explicit TControla_Provider(const Clock& clock);
  TControla_Provider(const TControla_Provider&) = delete;
  TControla_Provider& operator=(const TControla_Provider&) = delete;

  // Fills the key cache from the connection's database when it is empty,
  // holding the global key-allocation section. A failure keeps what was
  // read and passes on.
  void CarregarCacheTabelas(remote_methods::TServidorMetodosGlobais& globais, TSQLConnectionZYN& prConn);
  // The key columns of a table (upper-case name), none when not cached.
  const std::vector<std::string>* chavesPrimarias(std::string_view tabela) const;
  size_t tabelasEmCache() const { return FCacheGetTableFieldsPK.size(); }

  // Creates a provider with its own dataset on `prSQLCon`, named
  // "dsp<random>_<thread id>", registers it with the module and answers its
  // name. `prTableName` and `prNomeProvider` name nothing the client uses.
  std::string GetProvider(TProviderModule& prModuloRemoto, ListaProviders& prProviders,
                          TSQLConnectionZYN* prSQLCon, std::string_view prTableName,
                          std::string_view prNomeProvider, bool prRetainServerOrder);
  // Frees the provider of that name, or every one of the module when both
  // names are empty; an unknown name changes nothing.
  void FreeProviderName(TProviderModule& prModuloRemoto, ListaProviders& prProviders,
                        std::string_view prTableName, std::string_view prNomeProvider);

  // OnUpdateData of every provider of the modules: key-only updates for a
  // plain select of a cached table whose key fields are all in the delta,
  // "where all" when the table is cached but that does not hold; otherwise
  // the provider keeps its mode.
  void UpdateData(TDataSetProvider& Sender, std::vector<TDeltaField>& DataSet);
  // AfterExecute of the run-time providers.
  void AfterExecute(TDataSetProvider& Sender);
  LocalDateTime getTempoUltimoAcesso();

  // The hooks above, ready for a provider.
  void instalaEventos(TDataSetProvider& provider, bool comAfterExecute);

  // Counters shown by the status snapshot; approximate but for the created.
  std::atomic<int32_t> wProviderCount{0};
  std::atomic<int32_t> wProviderCountMax{0};
  std::atomic<int32_t> wCreatedProviders{0};

 private:
  void liberaUm(TProviderModule& modulo, ListaProviders::iterator entrada, ListaProviders& lista);

  const Clock& clock_;
  std::mutex FLock;
  LocalDateTime FUltimoAcesso;
  std::map<std::string, std::vector<std::string>> FCacheGetTableFieldsPK;
};

}  // namespace zyn::server_host
