// The clean-up of a desktop-systems import over real sessions: the server
// host's connect handler and session binding, wired to the clean-up as the
// start-up wires them, and both notices in logerr.xml.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "remote_methods/metodos_padrao.h"
#include "remote_methods/recursos_externos.h"
#include "server_host/sessions_fixture.h"
#include "tax_books/tax_books.h"

namespace zyn::tax_books {
namespace {

// Both notices are counted in logerr.xml, and each must appear exactly once per clean-up.
constexpr std::string_view kAvisoConexao =
    "O servidor finalizou a conexão que executou uma importação dos sistemas orvel.";
constexpr std::string_view kAvisoTabelas =
    "O servidor eliminou as tabelas temporárias da importação de sistemas orvel.";

// A provider module: binds its session's connection while it lives.
class TModuloImportacao : public rpc::ServerObject, public ModuloProvedor {
 public:
  // Takes the number of the session it is created in, or 0 when there is none, and binds that
  // connection while the module lives. The destructor unbinds it, which is what lets liberada see
  // the slot go.
  explicit TModuloImportacao(BindingSessoes& binding) : binding_(binding) {
    const ContextoSessao* contexto = contextoSessaoAtual();
    numero_ = contexto == nullptr ? 0 : contexto->numeroSessao;
    binding_.BindConnection(numero_, *this, true);
  }
  ~TModuloImportacao() override { binding_.BindConnection(numero_, *this, false); }
  std::string nomeComponente() const override { return "TModuloImportacao"; }
  // Published to clients so a test can learn which session it holds.
  int32_t Sessao() { return numero_; }

 private:
  BindingSessoes& binding_;
  int32_t numero_ = 0;
};

class LimpezaImportacaoSessoes : public server_host::test::SessoesFixture {
 protected:
  LimpezaImportacaoSessoes() {
    globais.iniciarServico();
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    // Error messages from the external resources go to logerr.xml at the error level, which is
    // where the notices are counted.
    ligacoes.logMensagemErro = [this](std::string_view m) { messageLog.MeuLogMessage(m, MessageLogErro); };
    // The fake sleeper keeps any pause in the clean-up from delaying the test.
    ligacoes.sleeper = &pausas;
    globais.recursosExternos().ligar(std::move(ligacoes));
    // The last dependency starts the import clean-up, and the tests show it fires only once the
    // marked session's slot has been released.
    binding = std::make_unique<BindingSessoes>(
        BindingSessoes::Dependencies{globais,
                                     &linhas,
                                     &remocao,
                                     [this](std::string_view m) { messageLog.MeuLogMessage(m); },
                                     {},
                                     [this] { globais.recursosExternos().iniciaLimpezaImportacao(); }});
    sessoes = std::make_unique<server_host::SessoesServidor>(
        server_host::SessoesServidor::Dependencies{globais, *binding, settings, &linhas});
    server_host::ligaServicosScripts(globais, vivas, *binding, threads);
    registry_
        .add<TModuloImportacao>("TModuloImportacao",
                                [this] { return std::make_unique<TModuloImportacao>(*binding); })
        .method("Sessao", &TModuloImportacao::Sessao, {});
    remote_methods::registerMetodosComBibliotecas(registry_, globais, {registerTaxBooks});
    globais.carga().FLoadingTempTables() = false;
    iniciarServidor();
  }
  // The sessions and the clean-up end before the log they write.
  ~LimpezaImportacaoSessoes() override {
    // messageLog is a member, so it is destroyed only after this body returns.
    pararServidor();
    threads.pararThreads();
    threads.aguardarThreads({});
  }

  // A session that bound its connection (a module's call); answers its number.
  int32_t importador(std::unique_ptr<rpc::RpcClient>& c) {
    c = cliente();
    // Calling the module creates it inside the new session, which binds the connection. The last
    // element of the answer is the session number as text.
    return std::stoi(c->call("TModuloImportacao", "Sessao", {}).back().text());
  }
  void zyn_(rpc::RpcClient& c, std::string_view metodo, std::vector<JsonValue> args = {}) {
    c.call("TZYNMetodos", metodo, std::move(args));
  }
  // The session's slot is free again: its last module has gone.
  bool liberada(int32_t numero) {
    // Polled through esperar under the registry lock. A slot's key is the session number in
    // decimal, so the session is free once no key matches.
    return esperar([&] {
      TravaRegistro trava(binding->registro(), "teste");
      for (const auto& slot : binding->registro().ListConns())
        if (slot.chave == std::to_string(numero)) return false;
      return true;
    });
  }
  std::shared_ptr<platform::WorkerThread> limpeza() {
    // The clean-up runs as a worker thread found by its class name, and nullptr means it has not
    // been started.
    for (const auto& t : threads.threads())
      if (t->className() == "TThreadDropTablesImport") return t;
    return nullptr;
  }
  bool limpezaTerminou() {
    return esperar([&] {
      const auto t = limpeza();
      // Both conditions are needed because the thread may not exist yet when polling begins.
      return t && t->finished();
    });
  }
  size_t ocorrencias(std::string_view texto) {
    std::ifstream in(inst.pasta() / "logerr.xml", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t n = 0;
    // Searching again from one past each hit counts every occurrence, overlapping ones included.
    for (size_t p = log.find(texto); p != std::string::npos; p = log.find(texto, p + 1)) ++n;
    return n;
  }
  bool tabelaExiste(const std::string& nome) {
    // Counts the table in the Firebird catalog, and callers pass names unquoted, in upper case.
    return inst.escalar("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + nome + "'") == "1";
  }

  static constexpr int MessageLogErro = server_host::MessageLog::kErro;
  FakeSleeper pausas;
  // The log has a separate fake sleeper, so its pauses don't mix with the clean-up's.
  FakeSleeper sleeperLog;
  server_host::MessageLog messageLog{inst.pasta() / "logerr.xml", clock, sleeperLog};
};

TEST_F(LimpezaImportacaoSessoes, TheMarkedSessionsEndDropsItsQueuedTablesWithBothNoticesOnce) {
  inst.executar("create table TMP_IMP_B (X integer)");
  std::unique_ptr<rpc::RpcClient> a;
  const int32_t numero = importador(a);
  // The queue is one CRLF-separated text. TMP_IMP_A was never created, yet TMP_IMP_B must still be
  // dropped.
  zyn_(*a, "SetDropTablesImport", {JsonValue::string("TMP_IMP_A\r\nTMP_IMP_B")});
  zyn_(*a, "SetImportacaoSistemasOrvel");
  // Marking the session starts nothing while it is still open.
  EXPECT_EQ(limpeza(), nullptr);

  a->close();
  ASSERT_TRUE(liberada(numero));
  ASSERT_TRUE(limpezaTerminou());
  EXPECT_FALSE(tabelaExiste("TMP_IMP_B"));
  EXPECT_EQ(ocorrencias(kAvisoConexao), 1u);
  EXPECT_EQ(ocorrencias(kAvisoTabelas), 1u);
  // After the clean-up the queue is empty and the marked session id is back to -1.
  EXPECT_TRUE(globais.recursosExternos().dropTablesImport().empty());
  EXPECT_EQ(globais.carga().FIdSessao_IntegracaoOrvel().load(), -1);
}

TEST_F(LimpezaImportacaoSessoes, TheMarkMovesToTheLaterSessionAndOnlyItsEndStartsTheCleanUp) {
  inst.executar("create table TMP_IMP_C (X integer)");
  std::unique_ptr<rpc::RpcClient> a, b;
  const int32_t numeroA = importador(a);
  importador(b);
  zyn_(*a, "SetDropTablesImport", {JsonValue::string("TMP_IMP_C")});
  zyn_(*a, "SetImportacaoSistemasOrvel");
  // Session b's mark replaces a's, while the queue set through a stays.
  zyn_(*b, "SetImportacaoSistemasOrvel");

  a->close();
  ASSERT_TRUE(liberada(numeroA));
  // The end of a session that no longer holds the mark starts no clean-up and drops nothing.
  EXPECT_EQ(limpeza(), nullptr);
  EXPECT_EQ(ocorrencias(kAvisoConexao), 0u);
  EXPECT_TRUE(tabelaExiste("TMP_IMP_C"));

  b->close();
  // Only b's end drops the table that a queued, with each notice logged once.
  ASSERT_TRUE(limpezaTerminou());
  EXPECT_FALSE(tabelaExiste("TMP_IMP_C"));
  EXPECT_EQ(ocorrencias(kAvisoConexao), 1u);
  EXPECT_EQ(ocorrencias(kAvisoTabelas), 1u);
}

}  // namespace
}  // namespace zyn::tax_books
