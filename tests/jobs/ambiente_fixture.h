#pragma once
// A base folder with ServidorZYN.ini over a fresh database, and the jobs'
// environment on it: the real process layer, thread registry and named
// locks, a recording event log and service log, and a short sleeper.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/diagnostics/text_log.h"
#include "common/files/ini_file.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "platform/event_log.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/thread_registry.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait.h"

namespace zyn::jobs::test {

namespace fs = std::filesystem;

// Event-log entries as "<source>|<text>".
class EventLogGravado final : public platform::EventLog {
 public:
  void escreve(std::string_view fonte, platform::TipoEventoLog tipo, std::string_view texto) override {
    std::lock_guard lock(m_);
    entradas_.push_back(std::string(fonte) + "|" + std::string(texto));
    tipos_.push_back(tipo);
  }
  size_t quantos(platform::TipoEventoLog tipo) const {
    std::lock_guard lock(m_);
    return static_cast<size_t>(std::count(tipos_.begin(), tipos_.end(), tipo));
  }
  std::vector<std::string> entradas() const {
    std::lock_guard lock(m_);
    return entradas_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> entradas_;
  std::vector<platform::TipoEventoLog> tipos_;
};

// Sleeps at most a few milliseconds, counting what was asked; each sleep
// may run an action first (the test's move while the code waits).
class SleeperCurto final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    {
      std::lock_guard lock(m_);
      pedidos.push_back(d);
    }
    if (avanca) avanca(d);
    if (acao) acao();
    std::this_thread::sleep_for(std::min(d, std::chrono::milliseconds(5)));
  }
  size_t quantos(std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    return static_cast<size_t>(std::count(pedidos.begin(), pedidos.end(), d));
  }
  std::function<void()> acao;
  // Moves the test's clock by what was asked, before the short sleep.
  std::function<void(std::chrono::milliseconds)> avanca;
  std::mutex m_;
  std::vector<std::chrono::milliseconds> pedidos;
};

// The tests' one bounded wait under the name these tests use; a lapse is a
// failure that callers check.
template <class F>
[[nodiscard]] ::testing::AssertionResult espera(F&& condicao,
                                                std::chrono::milliseconds limite = zyn::test::kWaitBound) {
  return zyn::test::waitUntil(std::forward<F>(condicao), "the condition of the test", limite);
}

// A clock the test and the threads share: it moves when the sleeper asks
// or the test sets it.
class RelogioTeste final : public Clock {
 public:
  explicit RelogioTeste(LocalDateTime inicio) : agora_(inicio) {}
  LocalDateTime now() const override {
    std::lock_guard lock(m_);
    return agora_;
  }
  std::chrono::steady_clock::time_point steadyNow() const override {
    std::lock_guard lock(m_);
    return std::chrono::steady_clock::time_point{} + decorrido_;
  }
  void set(LocalDateTime momento) {
    std::lock_guard lock(m_);
    agora_ = momento;
  }
  void avanca(std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    agora_ += d;
    decorrido_ += d;
  }

 private:
  mutable std::mutex m_;
  LocalDateTime agora_;
  std::chrono::milliseconds decorrido_{0};
};

class InstalacaoTarefas {
 public:
  explicit InstalacaoTarefas(const Clock* clock = nullptr) : clock_(clock != nullptr ? *clock : relogio_) {
    base.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + db.file().string() + "\r\n");
    fs::create_directories(base.path() / "run");  // the start-up makes it for the instance lock
    const auto secrets = base.write("secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=masterkey\n");
    ::chmod(secrets.c_str(), 0600);
    secrets_ = SecretsFile::load(secrets);
    config = std::make_unique<ServerConfig>(layout_, sleeper);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    fabrica = std::make_unique<TUtilitarioServidorZYN_ServidorInterface_Update>(
        TUtilitarioServidorZYN_ServidorInterface_Update::Dependencies{
            *config, secrets_, *paths_,
            MaquinaLocal{[](std::string_view a) { return a == "127.0.0.1" || a == "localhost"; },
                         [] { return std::string("maquina-teste"); }},
            sleeper, nullptr});
    textLog = std::make_unique<TGravaLogArquivoTXT>(base.path() / "log", "ServidorZYN64", clock_);
    threads = std::make_unique<platform::ThreadRegistry>(*textLog, clock_, sleeper);
    threads->setTravasNomeadas(&travas);
    ambiente = std::make_unique<AmbienteTarefas>(dependencias());
  }

  ~InstalacaoTarefas() {
    threads->pararThreads();
    threads->freeThreads();
    // Every program the test or the code under test started ends here, asked
    // first: a worker killed inside the engine can leave the engine's tables
    // locked, and this process's own detach would then wait for good.
    zyn::test::endChildProcesses();
    processos.reap();
  }

  AmbienteTarefas::Dependencias dependencias() {
    return AmbienteTarefas::Dependencias{
        base.path(),
        *config,
        *textLog,
        *fabrica,
        processos,
        *threads,
        travas,
        eventLog,
        clock_,
        sleeper,
        [this](std::string_view texto, int tipo, bool) {
          std::lock_guard lock(m_);
          mensagens.push_back(std::to_string(tipo) + "|" + std::string(texto));
        },
        nullptr,
        {},
        [this] { return foraDoExpediente; },
        [this] { return processadores; }};
  }

  void executar(const std::string& sql) {
    auto c = fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.ExecSQL();
  }
  int64_t contagem(const std::string& sql) {
    auto c = fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.openOrRaise();
    return q.Fields(0).asInt64().value_or(-1);
  }
  std::vector<std::string> mensagensServico() {
    std::lock_guard lock(m_);
    return mensagens;
  }

  zyn::test::TestDatabase db;
  zyn::test::TempDir base;
  SleeperCurto sleeper;
  SystemClock relogio_;
  const Clock& clock_;
  InstallationLayout layout_{base.path()};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<TUtilitarioServidorZYN_ServidorInterface_Update> fabrica;
  std::unique_ptr<TGravaLogArquivoTXT> textLog;
  platform::ProcessRegistry processos{base.path()};
  platform::NamedLocks travas{base.path() / "run", relogio_, sleeper};
  std::unique_ptr<platform::ThreadRegistry> threads;
  EventLogGravado eventLog;
  bool foraDoExpediente = false;
  int processadores = 8;
  std::mutex m_;
  std::vector<std::string> mensagens;
  std::unique_ptr<AmbienteTarefas> ambiente;
};

}  // namespace zyn::jobs::test
