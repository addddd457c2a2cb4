#pragma once
// What the file, relay and load methods reach outside the method unit: the
// server's settings, the service's message log, the update manager, the
// bridge server, the legal-table importer, and the list of temporary tables
// the import clean-up drops. The unit's globals own one; the start-up
// connects it once, whole and checked, before the server serves (server_host/
// composition_root.cpp), and tests connect fakes. The "none" answers below
// are what a unit no start-up connected gives.
//
// Its lock guards only its own fields and is taken alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/core/exceptions.h"
#include "common/text/datetime.h"

namespace zyn {
class HttpClient;
class ICertificadosSignZYN;
class ServerConfig;
}  // namespace zyn

namespace zyn::remote_methods {

// A caller's argument is outside what the method accepts.
ZYN_DECLARE_EXCEPTION(EInvalidArgument, Exception);

// The bridge server's file service; the bridge client fills it.
class TClientMetodosBridge {
 public:
  virtual ~TClientMetodosBridge() = default;
  // Asks the bridge server to delete the file; its errors raise.
  virtual void ExcluirArquivo(const std::string& AFileName) = 0;
};

// The importer of pushed legal tables (kinds 0 salário família, 1 salário
// mínimo, 2 INSS, 3 IR, 4 SELIC, 5 JAM): answers a code, ";" and a message,
// "0;Integrado com sucesso!" on success.
class TImportacaoTabelasPush_Servico {
 public:
  virtual ~TImportacaoTabelasPush_Servico() = default;
  virtual std::string ExecutaAtualizacaoTabelasPeloPush(int32_t prTipo,
                                                        const std::vector<std::string>& prLinhas) = 0;
};

class RecursosExternos {
 public:
  struct Ligacoes {
    ServerConfig* config = nullptr;  // ServidorZYN.ini; none: every setting at its default
    // Whether an address names this machine; none: the platform's rule.
    std::function<bool(std::string_view)> ehMaquinaLocal;
    // The service's message log (logerr.xml), as errors; none: not written.
    std::function<void(std::string_view)> logMensagemErro;
    // The service's event log, as errors of the service's source; none: not
    // written.
    std::function<void(std::string_view)> logEventoErro;
    // Hands a file to the update manager; its failures are the hook's to
    // swallow. None: nothing is sent.
    std::function<void(const std::string&)> enviaArquivoBancoZYN;
    TClientMetodosBridge* bridge = nullptr;                    // none until the bridge client exists
    TImportacaoTabelasPush_Servico* importacaoPush = nullptr;  // none until the importer exists
    // The local signing service's certificate calls; none: not available.
    std::shared_ptr<ICertificadosSignZYN> certificadosSign;
    // The server's web transport (TLS verified, [SERVER] CA_FILE); none:
    // the methods that go out to the web raise.
    HttpClient* http = nullptr;
    // The relay's waits; none: the unit's clock and the system's sleeper.
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;

    // The start-up connects every field: raises ELigacaoAusente
    // (ligacao_ausente.h) naming the first one left empty.
    void exigeCompletas() const;
  };

  RecursosExternos(std::filesystem::path baseDir, const Clock& clock);
  RecursosExternos(const RecursosExternos&) = delete;
  RecursosExternos& operator=(const RecursosExternos&) = delete;

  // Replaces the connections; the objects named must outlive this one.
  void ligar(Ligacoes ligacoes);

  const std::filesystem::path& baseDir() const { return baseDir_; }
  const Clock& clock() const;
  Sleeper& sleeper() const;

  // Settings of the table (common/config/settings.h), read again on every
  // call; without a configuration, the entry's default.
  std::string ler(const TextSetting& setting) const;
  std::string ler(const TextSetting& setting, std::string_view padraoDaInstalacao) const;
  int32_t ler(const IntSetting& setting) const;
  bool ler(const BoolSetting& setting) const;
  std::filesystem::path pastaSqlProject() const;
  // [SERVER] CARGA_TABELA_LIMITE_MB in bytes; below 1 MiB counts as 1.
  size_t limiteCargaTabela() const;
  // [SERVER] ARQUIVO_CLIENTE_LIMITE_MB in bytes: the largest file read whole
  // from a folder that others write (a script's file, a relay answer).
  size_t limiteArquivoCliente() const;

  bool ehMaquinaLocal(std::string_view endereco) const;
  // Never raises.
  void logMensagemErro(std::string_view mensagem) const;
  // Never raises.
  void logEventoErro(std::string_view mensagem) const;
  void enviaArquivoBancoZYN(const std::string& arquivo) const;
  // Raise Exception with a clear text while none is connected.
  TClientMetodosBridge& bridge() const;
  TImportacaoTabelasPush_Servico& importacaoPush() const;
  std::shared_ptr<ICertificadosSignZYN> certificadosSign() const;
  HttpClient& http() const;

  // The temporary tables the import clean-up drops (wpDropTablesImport):
  // upper-cased, each once.
  void adicionaDropTablesImport(const std::vector<std::string>& tabelas);
  std::vector<std::string> dropTablesImport() const;
  // Empties the list and answers what it held (the clean-up's turn).
  std::vector<std::string> retiraDropTablesImport();
  // Takes the given names off the list; names queued meanwhile stay.
  void removeDropTablesImport(const std::vector<std::string>& tabelas);

  // Starts the clean-up of a desktop-systems import's tables (the tax-books
  // library sets it at registration); nothing while none is set.
  void setIniciaLimpezaImportacao(std::function<void()> inicia);
  void iniciaLimpezaImportacao() const;

 private:
  Ligacoes copia() const;

  const std::filesystem::path baseDir_;
  const Clock& clockUnidade_;
  std::unique_ptr<Sleeper> sleeperSistema_;
  mutable std::mutex lock_;
  Ligacoes ligacoes_;
  std::vector<std::string> dropTablesImport_;
  std::function<void()> iniciaLimpezaImportacao_;
};

}  // namespace zyn::remote_methods
