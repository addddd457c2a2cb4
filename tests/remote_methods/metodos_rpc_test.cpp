/*
 * Drives the remote-method classes through a real RPC client and checks what each call leaves in
 * the test database, then calls some of the same classes directly on the server side.
 * MetodosRpcTest keeps one client, connected on first use, so successive calls in a test share one
 * session; tests that need separate sessions open their own with connect(). The inst object runs
 * SQL straight against the database, both to seed tables before a call and to read monitoring
 * tables and constraints after it. MetodosServidorTest builds the classes from globais and calls
 * them without the protocol.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <thread>

#include "metodos_fixture.h"

namespace zyn::remote_methods::test {
namespace {

using rpc::test::json;

class MetodosRpcTest : public MetodosRpcFixture {
 protected:
  // Connects only on the first call and reuses that client afterwards, so every chamar in one test
  // goes through the same session; answers the last element of the reply, or a default JsonValue
  // when the reply is empty.
  zyn::JsonValue chamar(std::string_view classe, std::string_view metodo) {
    if (!client_) client_ = connect();
    auto resposta = client_->call(classe, metodo, {});
    return resposta.empty() ? zyn::JsonValue() : resposta.back();
  }
  // Null until the first chamar call.
  std::unique_ptr<rpc::RpcClient> client_;
};

TEST_F(MetodosRpcTest, CodigoPersonalizacaoAnswersTheStoredCodeAndZeroOnAnEmptyTable) {
  // With TPERSONALIZACAO empty, the string form answers the JSON string "0" and the integer form
  // answers the number 0.
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoPersonalizacao").toJson(), "\"0\"");
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoPersonalizacaoInt").toJson(), "0");

  // One row with code 4321: the string variant must answer it quoted and the Int variant as a bare
  // number.
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (4321, 'Escritório')");
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoPersonalizacao").toJson(), "\"4321\"");
  // Every class inherits the base's published operations.
  EXPECT_EQ(chamar("TLalurMetodos", "GetCodigoPersonalizacaoInt").toJson(), "4321");
}

TEST_F(MetodosRpcTest, CodigoPersonalizacaoFailsWithTheEngineErrorOnceThenReopens) {
  inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (4321, 'Escritório')");
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoPersonalizacao").toJson(), "\"4321\"");
  // Every other attachment of the database ends, the quick-select one among them.
  inst.executar("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection");
  // The next read must surface the engine's error as a RemoteException whose text mentions
  // shutdown, instead of answering a code.
  try {
    chamar("TZYNMetodos", "GetCodigoPersonalizacao");
    FAIL() << "a failed read answered a code";
  } catch (const rpc::RemoteException& e) {
    EXPECT_NE(std::string(e.what()).find("shutdown"), std::string::npos) << e.what();
  }
  // The call after the failure answers 4321 again, so one failed read does not leave the method
  // broken.
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoPersonalizacao").toJson(), "\"4321\"");
}

TEST_F(MetodosRpcTest, CodigoPersonalizacaoKeepsOnePreparedStatementInOneReadOnlyTransaction) {
  // Three calls first, so a statement prepared anew on each call would show up as several rows
  // below.
  for (int i = 0; i < 3; ++i) chamar("TZYNMetodos", "GetCodigoPersonalizacao");
  // The asking statement holds the text too: its attachment is left out.
  const std::string consulta =
      "mon$attachment_id <> current_connection and mon$sql_text containing 'BDCODIGO from TPERSONALIZACAO'";
  // Exactly one matching statement across the other attachments, so the three calls reused one
  // prepared statement.
  EXPECT_EQ(inst.escalar("select count(*) from mon$statements where " + consulta), "1");
  // Its id, read-only flag and isolation (2: read committed, record versions).
  const std::string transacoes =
      "select list(mon$transaction_id || ':' || mon$read_only || ':' || mon$isolation_mode) from "
      "mon$transactions "
      "where mon$attachment_id = (select mon$attachment_id from mon$statements where " +
      consulta + ")";
  const std::string antes = inst.escalar(transacoes);
  // The regex allows a single list entry: one transaction, read-only flag 1 and isolation 2.
  EXPECT_THAT(antes, ::testing::MatchesRegex("[0-9]+:1:2"));
  chamar("TZYNMetodos", "GetCodigoPersonalizacao");
  // The same id after a fourth call, so that call ran in the transaction already open.
  EXPECT_EQ(inst.escalar(transacoes), antes) << "a call starts no transaction of its own";
}

TEST_F(MetodosRpcTest, PidServidorAnswersTheServersProcessId) {
  // Both classes must answer getpid() of the test process, so the server runs inside this process.
  EXPECT_EQ(chamar("TEFMetodos", "getPIDServidorZYN").toJson(), std::to_string(::getpid()));
  EXPECT_EQ(chamar("TImportacaoEF", "getPIDServidorZYN").toJson(), std::to_string(::getpid()));
}

TEST_F(MetodosRpcTest, ParallelSessionsGetDistinctChangeCodesAndTheCounterCountsEveryCall) {
  // A fresh database starts the counter at 0.
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoAlteracoesGlobais").toJson(), "0");
  constexpr int kSessoes = 2;
  // Two sessions times 100 calls gives 200 updates: all answers must be distinct and the final Get
  // must read 200, so no increment is lost or repeated across sessions.
  constexpr int kChamadas = 100;
  std::vector<std::vector<std::string>> valores(kSessoes);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessoes; ++s) {
    // Each thread owns its client and writes only valores[s], so the vectors need no lock; the
    // join below orders those writes before the reads.
    threads.emplace_back([&, s] {
      auto client = connect();
      for (int i = 0; i < kChamadas; ++i)
        valores[s].push_back(
            client->call("TZYNMetodos", "UpdateCodigoAlteracoesGlobais", {}).back().toJson());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distintos;
  for (const auto& v : valores) distintos.insert(v.begin(), v.end());
  EXPECT_EQ(distintos.size(), size_t{kSessoes * kChamadas});
  EXPECT_EQ(chamar("TZYNMetodos", "GetCodigoAlteracoesGlobais").toJson(), "200");
}

TEST_F(MetodosRpcTest, RefazTabelaExportacaoSpedEmptiesTheTableAndKeepsItsPrimaryKey) {
  // Two rows that must be gone once the table is rebuilt.
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 1, 'C100')");
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG, BDREGISTRO) values (1, 2, 'C170')");
  chamar("TZYNMetodos", "RefazTabelaTExportacao_Sped");
  // All three statements ran: none reached the command log.
  EXPECT_FALSE(fs::exists(inst.queryLogFile())) << lerArquivo(inst.queryLogFile());
  EXPECT_EQ(inst.escalar("select count(*) from TEXPORTACAO_SPED"), "0");
  // After the rebuild the constraint must still exist under its own name and type.
  EXPECT_EQ(
      inst.escalar(
          "select trim(rdb$constraint_type) from rdb$relation_constraints "
          "where rdb$relation_name = 'TEXPORTACAO_SPED' and rdb$constraint_name = 'PK_TEXPORTACAO_SPED'"),
      "PRIMARY KEY");
  // The key is enforced again.
  inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG) values (7, 7)");
  // A second (7, 7) must be rejected, so the key is enforced, not only declared.
  EXPECT_THROW(inst.executar("insert into TEXPORTACAO_SPED (BDID, BDCHAVEREG) values (7, 7)"),
               std::exception);
}

TEST_F(MetodosRpcTest, SessionsGetTheirOwnObjectsPerClass) {
  // Two sessions calling several classes; every call must succeed with its own server-side
  // objects.
  auto a = connect();
  auto b = connect();
  a->call("TZYNMetodos", "GetCodigoAlteracoesGlobais", {});
  a->call("TEFMetodos", "getPIDServidorZYN", {});
  b->call("TZYNMetodos", "GetCodigoAlteracoesGlobais", {});
  // The server-side kit is not published.
  EXPECT_THROW(a->call("TZYNMetodos", "ExecuteCommandText", {}), rpc::RemoteException);
}

// --- server-side behaviour of the classes ---

class MetodosServidorTest : public GlobaisFixture {};

TEST_F(MetodosServidorTest, ModuleAbbreviationPerClass) {
  // One class instance per case, with either the abbreviation getAbrvModulo must answer or the
  // exception class name and message it must raise.
  struct Caso {
    std::unique_ptr<TMetodosPadrao> objeto;
    std::optional<std::string> abreviatura;  // none: raises
    std::string_view classeErro;
    std::string_view mensagem;
  };
  std::vector<Caso> casos;
  casos.push_back({std::make_unique<TEFMetodos>(globais), "ESC", "", ""});
  casos.push_back({std::make_unique<TImportacaoEF>(globais), "ESC", "", ""});
  // TControlesMetodos answers an empty abbreviation instead of raising.
  casos.push_back({std::make_unique<TControlesMetodos>(globais), "", "", ""});
  casos.push_back(
      {std::make_unique<TZYNMetodos>(globais), std::nullopt, "Exception", "Rotina não implementada"});
  casos.push_back(
      {std::make_unique<TFinanceiroMetodos>(globais), std::nullopt, "Exception", "Rotina não implementada"});
  // TLalurMetodos raises a different exception class with a different message from the two above.
  casos.push_back(
      {std::make_unique<TLalurMetodos>(globais), std::nullopt, "EAbstractError", "Abstract Error"});
  for (auto& caso : casos) {
    // Names the class in any failure, since every case runs inside one test.
    SCOPED_TRACE(std::string(caso.objeto->className()));
    if (caso.abreviatura) {
      EXPECT_EQ(caso.objeto->getAbrvModulo(), *caso.abreviatura);
      continue;
    }
    try {
      caso.objeto->getAbrvModulo();
      // Reached only when a case that must raise returned normally.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // Both the reported class name and the text are checked, so an exception of the wrong
      // subclass fails the case.
      EXPECT_EQ(e.className(), caso.classeErro);
      EXPECT_EQ(std::string(e.what()), caso.mensagem);
    }
  }
}

TEST_F(MetodosServidorTest, DestroyingTheObjectRollsBackTheOpenScriptTransaction) {
  auto conexao = inst.conexao();
  {
    TZYNMetodos metodos(globais);
    // Opens the script transaction on this connection and writes through it; the object then
    // leaves scope with that transaction still open.
    metodos.transacaoScript().inicia(*conexao);
    conexao->ExecuteDirect("insert into TEMPRESAS (BDCODEMP) values (55)");
  }
  // The destructor must have rolled back: no transaction open and no row 55.
  EXPECT_FALSE(conexao->InTransaction());
  EXPECT_EQ(inst.escalar("select count(*) from TEMPRESAS"), "0");
}

TEST_F(MetodosServidorTest, ChangeCounterWrapsPastTheLargest32BitValue) {
  // INT32_MAX plus one must wrap to INT32_MIN instead of overflowing, and Get must then read the
  // wrapped value.
  globais.contadores().setCodigoAlteracoesGlobais(INT32_MAX);
  EXPECT_EQ(globais.contadores().UpdateCodigoAlteracoesGlobais(), INT32_MIN);
  EXPECT_EQ(globais.contadores().GetCodigoAlteracoesGlobais(), INT32_MIN);
}

TEST_F(MetodosServidorTest, SessionConnectionIsNoneOutsideABoundSession) {
  TZYNMetodos metodos(globais);
  // Outside a session bound by the RPC layer, the lookup answers nullptr for the name given.
  EXPECT_EQ(metodos.getConexaoSessaoDataSnap("teste"), nullptr);
}

}  // namespace
}  // namespace zyn::remote_methods::test
