/*
 * Implements the jobs' environment. AmbienteTarefas keeps the start-up's Dependencias and answers
 * paths, settings and logs from them, falling back to fixed defaults when an optional function is
 * empty. The timer runner is created lazily under travaTimers_. EstadoLancador and ConexaoDaThread
 * each open a connection on first use and hand out one query made on it. Their destructors drop
 * the query before the connection it was made on.
 */
#include "jobs/ambiente_tarefas.h"

#include <thread>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/files/ini_file.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/processos_timers.h"
#include "platform/thread_registry.h"
#include "remote_methods/informacoes_processos.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

EstadoLancador::EstadoLancador() = default;

EstadoLancador::~EstadoLancador() {
  query_.reset();
  conexao_.reset();
}

TSQLQueryZYN& EstadoLancador::FQueryInicio_Insercao_Svc_Nivra(
    TUtilitarioServidorZYN_ServidorInterface_Update& fabrica) {
  if (!conexao_) {
    // The connection is taken from the factory once, and the query is built on it straight away,
    // so either both exist or neither does.
    conexao_ = fabrica.criaeRetornaSQLConnectionBanco();
    query_ = std::make_unique<TSQLQueryZYN>(conexao_.get());
  }
  return *query_;
}

AmbienteTarefas::AmbienteTarefas(Dependencias d)
    : d_(std::move(d)), utilitario_(d_.baseDir, d_.config, d_.textLog, d_.programaConsole) {}

AmbienteTarefas::~AmbienteTarefas() = default;

TThreadProcessosTimers& AmbienteTarefas::processosTimers() {
  // The lock makes sure that concurrent first calls create, register and start only one runner.
  std::lock_guard lock(travaTimers_);
  if (!timers_) {
    timers_ = std::make_shared<TThreadProcessosTimers>(*this);
    d_.threads.adicionarThread(timers_);
    timers_->start();
  }
  return *timers_;
}

TThreadProcessosTimers* AmbienteTarefas::processosTimersSeIniciado() {
  std::lock_guard lock(travaTimers_);
  return timers_.get();
}

bool AmbienteTarefas::existe(std::string_view nome) const {
  std::error_code ec;
  // The error_code form makes an unreadable path count as absent instead of throwing.
  return fs::exists(arquivo(nome), ec);
}

void AmbienteTarefas::logServico(std::string_view texto, bool erro, bool gravar) {
  // Without a log function, messages are dropped.
  if (!d_.logServico) return;
  try {
    // erro maps to event type 1, otherwise to 4.
    d_.logServico(texto, erro ? 1 : 4, gravar);
  } catch (...) {
    // a message that cannot be written never stops a job
  }
}

bool AmbienteTarefas::carregandoTabelasTemporarias() const {
  return d_.carregandoTabelasTemporarias && d_.carregandoTabelasTemporarias();
}

bool AmbienteTarefas::foraDoExpediente() const {
  if (d_.foraDoExpediente) return d_.foraDoExpediente();
  const int hora = civil(d_.clock.now()).hour;
  // The hour runs from 0 to 23: true at 5 and at 20, false at 6 and at 19.
  return hora < 6 || hora >= 20;
}

int AmbienteTarefas::processadores() const {
  if (d_.processadores) return d_.processadores();
  // hardware_concurrency returns 0 when the count is unknown, and that 0 is passed on.
  return static_cast<int>(std::thread::hardware_concurrency());
}

std::string AmbienteTarefas::executavelWorker() { return d_.config.read(settings::kExecutavelWorker); }

fs::path AmbienteTarefas::pastaWorker() {
  if (debug()) {
    // Read only when debug.zyn exists; a blank value falls through to the normal rule.
    const std::string debugQuelt(trim(d_.config.read(settings::kCaminhoDebugQuelt)));
    if (!debugQuelt.empty()) return debugQuelt;
  }
  // Any path component named servidor, in any letter case, selects the installation's modules
  // folder.
  for (const auto& parte : d_.baseDir)
    if (equalsIgnoreCase(parte.string(), "servidor")) return InstallationLayout(d_.baseDir).modulesDir();
  return d_.baseDir;
}

std::optional<fs::path> AmbienteTarefas::programaTarefas() {
  return arquivoIgnorandoCaixa(d_.baseDir, d_.config.read(settings::kExecutavelTarefas));
}

fs::path AmbienteTarefas::arquivoForcaParceiros() {
  return arquivoConfigurado(settings::kForcaIntegracaoParceiro);
}

fs::path AmbienteTarefas::arquivoConfigurado(const TextSetting& setting) {
  const fs::path valor = d_.config.read(setting);
  // A relative value is joined to baseDir, so "x.txt" becomes baseDir/x.txt.
  return valor.is_absolute() ? valor : d_.baseDir / valor;
}

fs::path AmbienteTarefas::arquivoRapida() {
  const InstallationLayout layout(d_.baseDir);
  // Loads the installation's config file again on every call.
  return InstallationPaths(layout, IniFile::load(layout.configFile())).rapidaZynFile();
}

ConexaoDaThread::ConexaoDaThread(AmbienteTarefas& ambiente) : ambiente_(ambiente) {}

ConexaoDaThread::~ConexaoDaThread() {
  query_.reset();
  conexao_.reset();
}

TSQLConnectionZYN& ConexaoDaThread::conexao() {
  if (!conexao_) conexao_ = std::make_unique<TSQLConnectionZYN>();
  // Reconnects whenever the connection is found closed; errors from ConnectDB reach the caller.
  if (!conexao_->Connected()) ambiente_.fabricaConexoes().ConnectDB(*conexao_);
  return *conexao_;
}

TSQLQueryZYN& ConexaoDaThread::query(TSQLConnectionZYN& conexao) {
  // Built on the first connection passed in. Later calls return that same query whatever argument
  // they pass.
  if (!query_) query_ = std::make_unique<TSQLQueryZYN>(&conexao);
  return *query_;
}

}  // namespace zyn::jobs
