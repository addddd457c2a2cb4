#pragma once
// The method server with the unit's outside resources connected as the
// server connects them (its settings, logerr.xml, the update manager), a
// session connection for the methods that work on it, and a client.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metodos_fixture.h"
#include "remote_methods/session_database.h"
#include "server_host/composition_root.h"
#include "server_host/status_files.h"

namespace zyn::remote_methods::test {

class RecursosRpcFixture : public MetodosRpcFixture {
 protected:
  RecursosRpcFixture() {
    ligar();
    // A session that starts once usarConexaoSessao was called carries the
    // test's connection as its database binding, as the server host's
    // connect handler and binding give a session its own.
    hooks_.connect = [this](rpc::SessionContext& sessao) {
      if (TSQLConnectionZYN* conexao = conexaoSessao_.load())
        sessao.emplaceState<VinculoBancoSessao>().setConexaoSessao(conexao);
    };
  }
  ~RecursosRpcFixture() override {
    client_.reset();
    if (server_) server_->stop();
  }

  // Connects the resources as the server does, then lets the test adjust.
  void ligar(const std::function<void(RecursosExternos::Ligacoes&)>& ajuste = {}) {
    auto l = server_host::ligacoesRecursosExternos(inst.config(), inst.secrets(), [this](std::string_view m) {
      messageLog.MeuLogMessage(m, server_host::MessageLog::kErro, 0, 0, true);
    });
    if (ajuste) ajuste(l);
    globais.recursosExternos().ligar(std::move(l));
  }

  // The calls of a session run on a connection of the test's own; a
  // session already open is ended so that the next call starts a bound one.
  TSQLConnectionZYN& usarConexaoSessao() {
    if (!sessao_) sessao_ = inst.conexao();
    conexaoSessao_.store(sessao_.get());
    client_.reset();
    return *sessao_;
  }

  std::vector<zyn::JsonValue> chamarTudo(std::string_view classe, std::string_view metodo,
                                         std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return client_->call(classe, metodo, std::move(args));
  }
  zyn::JsonValue chamar(std::string_view classe, std::string_view metodo,
                        std::vector<zyn::JsonValue> args = {}) {
    auto r = chamarTudo(classe, metodo, std::move(args));
    return r.empty() ? zyn::JsonValue() : r.back();
  }
  // The error message of a call that must fail.
  std::string falha(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args = {},
                    std::string* classeErro = nullptr) {
    try {
      chamar(classe, metodo, std::move(args));
    } catch (const rpc::RemoteException& e) {
      if (classeErro) *classeErro = e.className();
      return e.what();
    }
    ADD_FAILURE() << metodo << " did not fail";
    return {};
  }

  std::string logErr() { return lerArquivo(inst.pasta() / "logerr.xml"); }

  FakeSleeper sleeperLog;
  server_host::MessageLog messageLog{inst.pasta() / "logerr.xml", clock, sleeperLog};
  std::unique_ptr<rpc::RpcClient> client_;
  std::unique_ptr<TSQLConnectionZYN> sessao_;
  std::atomic<TSQLConnectionZYN*> conexaoSessao_{nullptr};  // read by the server's connect hook
};

inline zyn::JsonValue str(std::string s) { return zyn::JsonValue::string(std::move(s)); }
inline zyn::JsonValue num(int64_t n) { return zyn::JsonValue::number(n); }

}  // namespace zyn::remote_methods::test
