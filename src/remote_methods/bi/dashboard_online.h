#pragma once
// The dashboard publisher: sends the queue of dashboard records that the
// payroll or the tax-books modules prepared to the vendor's report service,
// deletes the rows the service took and records the ones it refused. The
// payroll and tax variants (dashboards.h) supply the queue, its tables, the
// access hash and the addresses.
//
// The service is reached over HTTPS with the peer verified (the server's
// common transport): the access hash travels in the address. The hashes are
// secrets of the installation, defaulting to the values the modules carry.
//
// Delivery is at least once: a run that fails after some request went out
// (a PUT failing after the POST, a time-out retried) leaves every row queued
// for the next run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn {
class DatabaseLogs;
class SecretsFile;
class TUtilitarioServidorZYN_ServidorInterface_Update;
}  // namespace zyn

namespace zyn::gov_portals {

enum class TRequestType { trtNenhum = 0, trtPost = 1, trtPUT = 2, trtDelete = 3, trtGet = 4 };
enum class TTipoEnvio { teLote, teRegistro };
enum class TTipoJSon {
  tePrincipal = 0,
  teHash = 1,
  teClientId = 2,
  teValores = 3,
  teLinkCompletoValores = 4
};

// A rejected row.
struct TProcesso {
  int32_t FCodEmp = 0;
  int32_t FCodArq = 0;
  std::string FInco;
  void Inicializa(int32_t codEmp, int32_t codArq, std::string inco) {
    FCodEmp = codEmp;
    FCodArq = codArq;
    FInco = std::move(inco);
  }
};

// An accepted row.
struct TRegistroDelete {
  int32_t FCodEmp = 0;
  int32_t FCodArq = 0;
};

// What a publisher is made with; the objects named outlive it.
struct AmbienteDashboard {
  TUtilitarioServidorZYN_ServidorInterface_Update& connectDb;
  DatabaseLogs* databaseLogs = nullptr;
  HttpClient& http;
  const SecretsFile& secrets;
  const Clock& clock;
  // [DASHBOARD] HOST: the report service's HTTPS host (with its port when
  // not 443); empty: every request refuses before it goes out.
  std::string host;
  // Where the diagnostic files go (temp/Dashboard/... below it).
  std::filesystem::path pastaModulos;
  // The service's event log, as errors; none: not written.
  std::function<void(std::string_view)> logEventoErro;
  // The service's message log, as errors; none: not written.
  std::function<void(std::string_view)> logMensagemErro;
};

// One error entry of the service's answer: the record as it was echoed and
// the error text, found by the record with blanks removed and letter case
// ignored.
struct ErroDashboard {
  std::string nome;
  std::string erro;
};

class TDashboard_Online {
 public:
  // Opens the publisher's own connection and reads the proxy and the
  // installation code; a failed read raises.
  explicit TDashboard_Online(AmbienteDashboard ambiente);
  virtual ~TDashboard_Online();
  TDashboard_Online(const TDashboard_Online&) = delete;
  TDashboard_Online& operator=(const TDashboard_Online&) = delete;

  // Publishes the queue. HTTP failures (after the one retried time-out) and
  // failed reads raise, with nothing deleted or recorded.
  void SendJsonDashboard();
  // One DELETE whose body is the data; its failures go to the event log.
  void SendJsonExclusaoDashboard(const std::string& dados);

  std::string GetPathToSendJSon(TTipoJSon tipo) const;
  // The service's answer: empty when it accepted; {"mensagem": ...} when it
  // refused or answered something other than a JSON object; for GET the
  // reply text. The body is Windows-1252 bytes.
  std::string SendRequest(TRequestType tipo, const std::string& corpo);

  // The error entries of the answers, by key (the record compacted, blanks
  // removed, Latin letters upper-cased); the first entry of a key stays.
  static std::map<std::string, ErroDashboard> GetListaErros(const std::vector<std::string>& respostas);
  // The key a queue row's record is looked up by.
  static std::string chaveRegistro(std::string_view registro);

  // The scripts that delete the accepted rows and record the refused ones:
  // statements gathered in EXECUTE BLOCKs, a new block begun once the
  // script text passes kTamanhoScript characters.
  static constexpr size_t kTamanhoScript = 13312;
  static std::vector<std::vector<std::string>> scriptsExclusao(std::string_view tabela,
                                                               const std::vector<TRegistroDelete>& itens);
  static std::vector<std::vector<std::string>> scriptsInconsistencia(std::string_view tabela,
                                                                     const std::vector<TProcesso>& itens);

  // Writes a diagnostic file (installation codes 80000 to 89999 only): the
  // values address with its hash masked ("***"), then the record.
  void AddLog(std::string_view prefixo, std::string_view json, int32_t tipoLayout, int32_t codArq,
              int32_t ref);

  int32_t codigoInstalacao() const { return FCodigo_; }
  void setCodigoInstalacao(int32_t codigo) { FCodigo_ = codigo; }

 protected:
  virtual std::string GetSQLTransmissao() const = 0;
  virtual std::string GetTableArquivo() const = 0;
  virtual std::string GetTableIncosistency() const { return {}; }
  virtual std::string GetHashDashboard() const = 0;
  virtual std::string GetURLPrincipal() const = 0;
  virtual std::string GetURLValores() const = 0;

  // "https://" and the configured host; raises when none is configured.
  std::string hostRelatorios() const;
  const AmbienteDashboard& ambiente() const { return ambiente_; }

 private:
  // A row sent in this run, as the classification needs it.
  struct LinhaEnviada {
    int32_t codEmp = 0;
    int32_t codArq = 0;
    int32_t codTipo = 0;
    int32_t ref = 0;
    std::string chave;
  };

  bool GetVerifySend();
  void SetSqlQueryAndActive(const std::string& sql);
  void Transmitir(TRequestType tipo, TTipoEnvio modo, std::vector<std::string>& respostas);
  void enviar(TRequestType tipo, const JsonValue& lote, std::vector<std::string>& respostas);
  void ProcessarRetorno(const std::vector<std::string>& respostas);
  void DeleteRecordsAfterPost(const std::vector<TRegistroDelete>& itens);
  void InsertInconsistencyAfterPost(const std::vector<TProcesso>& itens);
  void executaScripts(const std::vector<std::vector<std::string>>& scripts);
  HttpRequest GetConnectionHTTP(TRequestType tipo) const;

  AmbienteDashboard ambiente_;
  TSQLConnectionZYN _Conexao;
  TSQLQueryZYN _Query;
  std::optional<RProxy> proxy_;
  int32_t FCodigo_ = 0;
  std::string FPersonalizacao_;
  std::vector<LinhaEnviada> enviadas_;
  int naoEnviadas_ = 0;
};

}  // namespace zyn::gov_portals
