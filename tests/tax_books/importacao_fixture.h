#pragma once
// The tax-books server with the import connections made as the start-up's
// temporary-table restart leaves them, the service's message log and the
// sleeper recorded, and a client that presents itself as a desktop program.

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "remote_methods/recursos_externos.h"
#include "remote_methods/scripts_globais.h"
#include "tax_books_fixture.h"

namespace zyn::tax_books::test {

// The first sleep waits until `solta` is called; the later ones return at
// once. Counts the sleeps.
class SleeperPreso final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds) override {
    std::unique_lock lock(m_);
    ++sleeps_;
    cv_.notify_all();
    if (sleeps_ == 1) cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }
  void solta() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  int sleeps() {
    std::lock_guard lock(m_);
    return sleeps_;
  }
  bool esperaSleeps(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return sleeps_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int sleeps_ = 0;
  bool released_ = false;
};

class ImportacaoFixture : public TaxBooksFixture {
 protected:
  void SetUp() override {
    TaxBooksFixture::SetUp();
    globais.conexoesImportacao().setFParticipanteConnection(inst.conexao());
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    ligacoes.logMensagemErro = [this](std::string_view m) {
      std::lock_guard lock(logMutex_);
      logErr_.emplace_back(m);
    };
    ligacoes.sleeper = &sleeper;
    globais.recursosExternos().ligar(std::move(ligacoes));
    remote_methods::GanchosSessoes ganchos;
    ganchos.usuarioNivra = [] { return std::string("O'Neil"); };
    globais.scripts().setGanchos(std::move(ganchos));
  }

  std::unique_ptr<rpc::RpcClient> desktop() {
    auto o = clientOptions();
    o.properties = {{"client_currentuser", "maria"},
                    {"client_computer", "PC-01"},
                    {"client_ip", "10.0.0.7"},
                    {"remoteProcess_and_PID", "nivra.exe;4321"}};
    return std::make_unique<rpc::RpcClient>(o);
  }

  zyn::JsonValue chamada(std::string_view classe, std::string_view metodo,
                         std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = desktop();
    auto resultado = client_->call(classe, metodo, std::move(args));
    return resultado.empty() ? zyn::JsonValue() : resultado.back();
  }
  std::string texto(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamada(classe, metodo, std::move(args)).text();
  }
  // The error of a call that must fail: its class and message.
  std::pair<std::string, std::string> falha(std::string_view classe, std::string_view metodo,
                                            std::vector<zyn::JsonValue> args) {
    return rpc::test::erroDaChamada([&] { chamada(classe, metodo, std::move(args)); });
  }

  std::string sql(const std::string& s) { return inst.escalar(s); }
  void exec(const std::string& s) { inst.executar(s); }
  // The arguments of each recorded call of the procedure, in order, "|" between.
  std::string chamadas(const std::string& procedimento) {
    return sql("select list(ARGS, '|') from (select ARGS from TEST_CALLS where NAME = '" + procedimento +
               "' order by ID)");
  }
  std::vector<std::string> logErr() {
    std::lock_guard lock(logMutex_);
    return logErr_;
  }
  std::string queryLog() { return remote_methods::test::lerArquivo(inst.queryLogFile()); }
  // Whether a file of the text logs beside the executable holds `trecho`.
  bool textoNoLog(const std::string& trecho) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.pasta() / "log"))
      if (remote_methods::test::lerArquivo(e.path()).find(trecho) != std::string::npos) return true;
    return false;
  }

  SleeperPreso sleeper;

 private:
  std::mutex logMutex_;
  std::vector<std::string> logErr_;
};

inline zyn::JsonValue j(std::string_view texto) { return rpc::test::json(texto); }

}  // namespace zyn::tax_books::test
