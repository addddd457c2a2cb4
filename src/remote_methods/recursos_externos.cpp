/*
 * Holds the connections the method unit reaches, with a fallback for each one left empty, plus two
 * pieces of its own state: the import drop list and the clean-up starter. Every accessor takes a
 * copy of the Ligacoes under lock_ through copia() and then calls out without the lock. A hook may
 * therefore use this object itself, and a long call never blocks ligar.
 */
#include "remote_methods/recursos_externos.h"

#include <algorithm>

#include "common/config/server_config.h"
#include "common/text/win1252.h"
#include "platform/service_control.h"
#include "remote_methods/ligacao_ausente.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

// clockUnidade_ keeps a reference, so the clock passed in must outlive this object. The system
// sleeper is always made, so it can serve while no sleeper is connected.
RecursosExternos::RecursosExternos(fs::path baseDir, const Clock& clock)
    : baseDir_(std::move(baseDir)),
      clockUnidade_(clock),
      sleeperSistema_(std::make_unique<SystemSleeper>()) {}

void RecursosExternos::Ligacoes::exigeCompletas() const {
  exigeLigacoes("RecursosExternos", {{"config", config != nullptr},
                                     {"ehMaquinaLocal", ehMaquinaLocal != nullptr},
                                     {"logMensagemErro", logMensagemErro != nullptr},
                                     {"logEventoErro", logEventoErro != nullptr},
                                     {"enviaArquivoBancoZYN", enviaArquivoBancoZYN != nullptr},
                                     {"bridge", bridge != nullptr},
                                     {"importacaoPush", importacaoPush != nullptr},
                                     {"certificadosSign", certificadosSign != nullptr},
                                     {"http", http != nullptr},
                                     {"clock", clock != nullptr},
                                     {"sleeper", sleeper != nullptr}});
}

void RecursosExternos::ligar(Ligacoes ligacoes) {
  std::lock_guard lock(lock_);
  ligacoes_ = std::move(ligacoes);
}

RecursosExternos::Ligacoes RecursosExternos::copia() const {
  std::lock_guard lock(lock_);
  return ligacoes_;
}

const Clock& RecursosExternos::clock() const {
  std::lock_guard lock(lock_);
  // The returned reference outlives the lock, so it stays valid only as long as the connected
  // clock does; ligar's contract requires this.
  return ligacoes_.clock ? *ligacoes_.clock : clockUnidade_;
}

Sleeper& RecursosExternos::sleeper() const {
  std::lock_guard lock(lock_);
  return ligacoes_.sleeper ? *ligacoes_.sleeper : *sleeperSistema_;
}

std::string RecursosExternos::ler(const TextSetting& setting) const {
  return ler(setting, setting.defaultValue);
}

// Without a configuration, the caller's installation default is returned instead of the table's
// default. ler(setting) passes setting.defaultValue here, so in that overload the two coincide.
std::string RecursosExternos::ler(const TextSetting& setting, std::string_view padraoDaInstalacao) const {
  ServerConfig* config = copia().config;
  if (config == nullptr) return std::string(padraoDaInstalacao);
  // The file as it is now: a setting changed meanwhile counts at once.
  return config->readNow(setting, padraoDaInstalacao);
}

int32_t RecursosExternos::ler(const IntSetting& setting) const {
  ServerConfig* config = copia().config;
  return config == nullptr ? setting.defaultValue : config->read(setting);
}

bool RecursosExternos::ler(const BoolSetting& setting) const {
  ServerConfig* config = copia().config;
  return config == nullptr ? setting.defaultValue : config->read(setting);
}

// E.g. an empty setting gives baseDir/SQLProject, "scripts" gives baseDir/scripts, and an absolute
// path is used as it is.
fs::path RecursosExternos::pastaSqlProject() const {
  const fs::path valor = ler(settings::kSqlProject);
  if (valor.empty()) return baseDir_ / "SQLProject";
  return valor.is_relative() ? baseDir_ / valor : valor;
}

size_t RecursosExternos::limiteCargaTabela() const {
  // The cast comes before the multiplication, so the product is computed in size_t. With a 64-bit
  // size_t, 4096 MiB gives 4294967296 bytes, where an int32_t product would overflow.
  return static_cast<size_t>(ler(settings::kCargaTabelaLimiteMb)) * 1024 * 1024;
}

size_t RecursosExternos::limiteArquivoCliente() const {
  return static_cast<size_t>(ler(settings::kArquivoClienteLimiteMb)) * 1024 * 1024;
}

bool RecursosExternos::ehMaquinaLocal(std::string_view endereco) const {
  const auto regra = copia().ehMaquinaLocal;
  return regra ? regra(endereco) : platform::EhMaquinaLocal(endereco);
}

namespace {

// An empty hook writes nothing, and any exception from the hook is swallowed; this is what makes
// both log methods never raise.
void escreveLog(const std::function<void(std::string_view)>& log, std::string_view mensagem) {
  if (!log) return;
  try {
    log(mensagem);
  } catch (...) {
    // a message that cannot be written changes no answer
  }
}

}  // namespace

void RecursosExternos::logMensagemErro(std::string_view mensagem) const {
  escreveLog(copia().logMensagemErro, mensagem);
}

void RecursosExternos::logEventoErro(std::string_view mensagem) const {
  escreveLog(copia().logEventoErro, mensagem);
}

// Unlike the logs, an exception from a connected hook passes straight through to the caller.
void RecursosExternos::enviaArquivoBancoZYN(const std::string& arquivo) const {
  const auto envia = copia().enviaArquivoBancoZYN;
  if (envia) envia(arquivo);
}

// Each of these four accessors raises Exception with its message while its connection is empty, so
// a caller only ever gets a connected object.
TClientMetodosBridge& RecursosExternos::bridge() const {
  TClientMetodosBridge* bridge = copia().bridge;
  if (bridge == nullptr) throw Exception("O cliente do servidor Bridge não está disponível neste servidor.");
  return *bridge;
}

TImportacaoTabelasPush_Servico& RecursosExternos::importacaoPush() const {
  TImportacaoTabelasPush_Servico* importador = copia().importacaoPush;
  if (importador == nullptr)
    throw Exception("O importador de tabelas do Push não está disponível neste servidor.");
  return *importador;
}

std::shared_ptr<ICertificadosSignZYN> RecursosExternos::certificadosSign() const {
  std::shared_ptr<ICertificadosSignZYN> sign = copia().certificadosSign;
  if (!sign) throw Exception("O serviço de assinatura não está disponível neste servidor.");
  return sign;
}

HttpClient& RecursosExternos::http() const {
  HttpClient* http = copia().http;
  if (http == nullptr) throw Exception("O cliente HTTP não está disponível neste servidor.");
  return *http;
}

// Each name is upper-cased before the duplicate check, so "tmp_a" and "TMP_A" leave a single
// "TMP_A", whether they arrive in one call or across calls.
void RecursosExternos::adicionaDropTablesImport(const std::vector<std::string>& tabelas) {
  std::lock_guard lock(lock_);
  for (const std::string& tabela : tabelas) {
    std::string nome = upperLatin(tabela);
    if (std::find(dropTablesImport_.begin(), dropTablesImport_.end(), nome) == dropTablesImport_.end())
      dropTablesImport_.push_back(std::move(nome));
  }
}

std::vector<std::string> RecursosExternos::dropTablesImport() const {
  std::lock_guard lock(lock_);
  return dropTablesImport_;
}

std::vector<std::string> RecursosExternos::retiraDropTablesImport() {
  std::lock_guard lock(lock_);
  // std::exchange hands back the held list and leaves an empty one in a single locked step. A name
  // added concurrently is therefore neither lost nor returned twice.
  return std::exchange(dropTablesImport_, {});
}

// The comparison is exact against the stored upper-case names, so names passed here must be
// upper-case to match.
void RecursosExternos::removeDropTablesImport(const std::vector<std::string>& tabelas) {
  std::lock_guard lock(lock_);
  std::erase_if(dropTablesImport_, [&](const std::string& nome) {
    return std::find(tabelas.begin(), tabelas.end(), nome) != tabelas.end();
  });
}

void RecursosExternos::setIniciaLimpezaImportacao(std::function<void()> inicia) {
  std::lock_guard lock(lock_);
  iniciaLimpezaImportacao_ = std::move(inicia);
}

// The function is copied under the lock and run after release. A clean-up that registers again or
// reads the drop list therefore does not deadlock on lock_.
void RecursosExternos::iniciaLimpezaImportacao() const {
  std::function<void()> inicia;
  {
    std::lock_guard lock(lock_);
    inicia = iniciaLimpezaImportacao_;
  }
  if (inicia) inicia();
}

}  // namespace zyn::remote_methods
