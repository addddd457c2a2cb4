#pragma once
// The import server for the consolidation and linking methods: the mutex
// log switched on at the start, the service's message log written to
// logerr.xml, a database connection a session gets as its binding once the
// test asks for it, and isql-fb to observe the database.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/text/text.h"
#include "importacao_fixture.h"
#include "remote_methods/session_database.h"
#include "server_host/status_files.h"

namespace zyn::tax_books::test {

class ConsolidacaoFixture : public ImportacaoFixture {
 protected:
  ConsolidacaoFixture() {
    hooks_.connect = [this](rpc::SessionContext& sessao) {
      if (TSQLConnectionZYN* conexao = conexaoSessao_.load())
        sessao.emplaceState<remote_methods::VinculoBancoSessao>().setConexaoSessao(conexao);
    };
  }
  // The sessions end before the connection and the log they use.
  ~ConsolidacaoFixture() override {
    client_.reset();
    if (server_) server_->stop();
  }

  void SetUp() override {
    ImportacaoFixture::SetUp();
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    ligacoes.logMensagemErro = [this](std::string_view m) {
      messageLog.MeuLogMessage(m, server_host::MessageLog::kErro, 0, 0, true);
    };
    ligacoes.sleeper = &sleeper;
    globais.recursosExternos().ligar(std::move(ligacoes));
  }

  void antesDeIniciar() override { std::ofstream(inst.pasta() / "ativalogmutex.ini").put('\n'); }

  // From now on new sessions get a connection of their own as binding;
  // answers its attachment.
  std::string vincularSessao() {
    if (!sessao_) sessao_ = inst.conexao();
    TSQLQueryZYN q(sessao_.get());
    q.setSQL("select CURRENT_CONNECTION from RDB$DATABASE");
    q.openOrRaise();
    const std::string id = q.Fields(0).asString().value_or("");
    q.Close();
    conexaoSessao_.store(sessao_.get());
    client_.reset();
    return id;
  }

  zyn::JsonValue ef(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamada("TEFMetodos", metodo, std::move(args));
  }

  // The first line isql-fb prints for a one-value select, "<nada>" for none.
  std::string isql(const std::string& select) {
    const std::string saida = inst.db().isql("set heading off;\n" + select + ";\n");
    for (const auto& linha : splitAll(saida, '\n'))
      if (!trim(linha).empty()) return std::string(trim(linha));
    return "<nada>";
  }
  // The recorded calls of a procedure, as isql-fb sees them.
  std::string chamadasIsql(const std::string& procedimento) {
    return isql(
        "select cast(list(ARGS, '|') as varchar(4000)) from (select ARGS from TEST_CALLS where NAME = '" +
        procedimento + "' order by ID)");
  }
  std::string nomesChamados() {
    return isql(
        "select cast(list(NAME, '|') as varchar(4000)) from (select NAME from TEST_CALLS order by ID)");
  }
  std::string logMutex() {
    const auto arquivo = inst.pasta() / "logMutex" / "logMutex.xml";
    return std::filesystem::exists(arquivo) ? remote_methods::test::lerArquivo(arquivo) : std::string();
  }
  std::string logErrXml() {
    const auto arquivo = inst.pasta() / "logerr.xml";
    return std::filesystem::exists(arquivo) ? remote_methods::test::lerArquivo(arquivo) : std::string();
  }

  // The command lock is free: another thread takes it at once.
  bool travaDeComandosLivre() {
    auto* trava = &globais.travas().FMutexCommandText()->mutex();
    if (!trava->try_lock()) return false;
    trava->unlock();
    return true;
  }

  FakeSleeper sleeperLog;
  server_host::MessageLog messageLog{inst.pasta() / "logerr.xml", clock, sleeperLog};

 private:
  std::unique_ptr<TSQLConnectionZYN> sessao_;
  std::atomic<TSQLConnectionZYN*> conexaoSessao_{nullptr};  // read by the server's connect hook
};

}  // namespace zyn::tax_books::test
