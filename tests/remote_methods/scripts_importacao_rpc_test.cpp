/*
 * Drives the import methods of TZYNMetodos over the RPC client of RecursosRpcFixture against a
 * real database and checks the tables it leaves. CargaTabelaTest loads a table from a
 * base64-zipped dataset and inspects the load connection's parameters; ScriptsImportacaoTest
 * covers hugefile scripts, the drop-table list and push imports through a fake importer;
 * ImportacaoConcorrentesTest runs statement arrays on the session connection it binds in its
 * constructor. Each fixture creates its own tables before any call.
 */
#include <sstream>

#include "common/text/base64_zip.h"
#include "recursos_fixture.h"
#include "support/free_port.h"

namespace zyn::remote_methods::test {
namespace {

using rpc::test::json;

// The protocol's dataset JSON, UTF-8 byte for byte in the archive's entry.
std::string dataset(const std::string& tipoValor, const std::string& linhas) {
  // Fields ID, nome, VALOR, DATA, ATIVO, where only VALOR's declared type varies; rows are pasted
  // in raw, then zipped and base64 encoded as the method's second argument.
  std::istringstream json(R"({"fields":[{"name":"ID","type":"Integer"},{"name":"nome","type":"string"},)"
                          R"({"name":"VALOR","type":")" +
                          tipoValor +
                          R"("},{"name":"DATA","type":"TDateTime"},)"
                          R"({"name":"ATIVO","type":"Boolean"}],"rows":)" +
                          linhas + "}");
  return TBase64ZipUtils::arquivoStreamToBase64Zipado(json);
}

class CargaTabelaTest : public RecursosRpcFixture {
 protected:
  // Every test here starts with an empty TCARGA and a debug.zyn file present, so a successful load
  // leaves a copy under SQLProject.
  CargaTabelaTest() {
    inst.db().isql(
        "create table TCARGA (ID integer not null primary key, NOME varchar(50), VALOR numeric(15,2), "
        "DATA timestamp, ATIVO boolean);");
    fs::create_directories(inst.layout().modulesDir());
    std::ofstream(inst.layout().modulesDir() / "debug.zyn");
  }
  // matching is a comma-separated list of key columns.
  void carregar(const std::string& tabela, const std::string& b64, const std::string& matching = "ID") {
    chamar("TZYNMetodos", "executaScriptInsertInto", {str(tabela), str(b64), str(matching)});
  }
  // One "ID:NOME:VALOR:ATIVO" entry per row; a null NOME shows "<null>", a null ATIVO shows
  // nothing, and an empty table gives "<null>".
  std::string linhas() {
    auto c = inst.conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL(
        "select ID || ':' || coalesce(NOME, '<null>') || ':' || VALOR || ':' || "
        "coalesce(cast(ATIVO as varchar(5)), '') from TCARGA order by ID");
    q.openOrRaise();
    std::string texto;
    for (; !q.Eof(); q.Next()) texto += (texto.empty() ? "" : " ") + q.Fields(0).asString().value_or("");
    return texto.empty() ? "<null>" : texto;
  }
  size_t copias() {
    std::error_code ec;
    size_t n = 0;
    // The error_code overload makes a missing SQLProject folder count as 0 instead of throwing.
    for (const auto& e : fs::directory_iterator(inst.pasta() / "SQLProject", ec)) n += e.is_regular_file();
    return n;
  }
};

// The second load matches row 2 by ID and overwrites its values, leaving rows 1 and 3 alone; row
// 3's null ATIVO prints as an empty field.
TEST_F(CargaTabelaTest, RowsAreInsertedThenUpdatedByTheMatchingKeyWithNullsKept) {
  carregar(
      "TCARGA",
      dataset("FMTBcd", R"([[1,"um","10.50","2024-03-02T10:00:00.000",true],)"
                        R"([2,null,"20.00",null,false],[3,"três","0.01","2024-03-03T00:00:00.000",null]])"));
  EXPECT_EQ(linhas(), "1:um:10.50:TRUE 2:<null>:20.00:FALSE 3:três:0.01:");
  EXPECT_EQ(copias(), 1u) << "debug.zyn asks for the diagnostic copy";
  carregar("TCARGA", dataset("FMTBcd", R"([[2,"dois","21.00",null,true]])"));
  EXPECT_EQ(linhas(), "1:um:10.50:TRUE 2:dois:21.00:TRUE 3:três:0.01:");
}

// A Currency field is refused as "Não preparado"; an unknown table or matching column, or a table
// name carrying a second statement, also fails. Afterwards TCARGA is still empty and no copy was
// written.
TEST_F(CargaTabelaTest, UnpreparedKindsAndUnknownNamesFailBeforeAnythingRuns) {
  EXPECT_EQ(falha("TZYNMetodos", "executaScriptInsertInto",
                  {str("TCARGA"), str(dataset("Currency", R"([[1,"um","1",null,true]])")), str("ID")}),
            "Não preparado");
  for (const auto& [tabela, matching] : std::vector<std::pair<std::string, std::string>>{
           {"TNAOEXISTE", "ID"}, {"TCARGA", "ID,NAOEXISTE"}, {"TCARGA; drop table TCARGA", "ID"}})
    falha("TZYNMetodos", "executaScriptInsertInto",
          {str(tabela), str(dataset("FMTBcd", R"([[1,"um","1",null,true]])")), str(matching)});
  EXPECT_EQ(linhas(), "<null>");
  EXPECT_EQ(copias(), 0u);
}

// Embedded, the database is the plain file path, with role ZYN+ and user SYSDBA. Once IP_DNS and
// FIREBIRD_PORT are set, the database becomes host/port:file and connecting to the free port
// throws.
TEST_F(CargaTabelaTest, TheLoadConnectionOpensEmbeddedAndNamesARemoteServerByHostAndPort) {
  TSQLConnectionZYN conexao;
  TUtilitarioServidorZYN_ServidorInterface_Update& fabrica = globais.deps().connectDb;
  EXPECT_TRUE(fabrica.ConnectDB_Firedac(conexao));
  EXPECT_EQ(conexao.Params().database, inst.db().file().string());
  EXPECT_EQ(conexao.Params().roleName, "ZYN+");
  {
    TSQLQueryZYN q(&conexao);
    q.setSQL("select current_user from rdb$database");
    q.openOrRaise();
    EXPECT_EQ(q.Fields(0).asString().value_or(""), "SYSDBA");
  }
  const int porta = zyn::test::freeLoopbackPort();
  inst.config().WriteParametro("SERVER", "IP_DNS", std::string_view("127.0.0.2"));
  inst.config().WriteParametro("SERVER", "FIREBIRD_PORT", porta);
  EXPECT_ANY_THROW(fabrica.ConnectDB_Firedac(conexao));
  EXPECT_EQ(conexao.Params().database,
            "127.0.0.2/" + std::to_string(porta) + ":" + inst.db().file().string());
}

class ScriptsImportacaoTest : public RecursosRpcFixture {};

// Each statement of the object runs on its own, so the TNAOEXISTE failure lands in the query log
// while 1 and 3 are inserted. The UpdateTemporaryTable call then leaves the count at 3.
TEST_F(ScriptsImportacaoTest, HugefileRunsEveryStatementAndLogsTheFailingOne) {
  inst.db().isql("create table THUGE (ID integer);");
  chamar("TZYNMetodos", "ExecutaScriptImportacaoHugefile",
         {json(R"j({"a":"insert into THUGE values (1)","b":"insert into TNAOEXISTE values (2)",)j"
               R"j("c":"insert into THUGE values (3)"})j")});
  EXPECT_EQ(inst.escalar("select list(ID) from (select ID from THUGE order by ID)"), "1,3");
  EXPECT_NE(lerArquivo(inst.queryLogFile()).find("TNAOEXISTE"), std::string::npos);
  chamar("TZYNMetodos", "UpdateTemporaryTable", {str("insert into THUGE values (4)")});
  EXPECT_EQ(inst.escalar("select count(*) from THUGE"), "3");
}

// Entries are split on CRLF, upper-cased and kept once across calls, in the order first seen.
TEST_F(ScriptsImportacaoTest, DropTablesAreKeptOnceUpperCased) {
  chamar("TZYNMetodos", "SetDropTablesImport", {str("tmp_a\r\nTMP_A\r\ntmp_b\r\n")});
  chamar("TZYNMetodos", "SetDropTablesImport", {str("Tmp_B")});
  EXPECT_EQ(globais.recursosExternos().dropTablesImport(), (std::vector<std::string>{"TMP_A", "TMP_B"}));
}

// Records every kind asked for and the last lines, and accepts only the kind in `aceita`.
class ImportadorFalso : public TImportacaoTabelasPush_Servico {
 public:
  std::string ExecutaAtualizacaoTabelasPeloPush(int32_t prTipo,
                                                const std::vector<std::string>& prLinhas) override {
    tipos.push_back(prTipo);
    linhas = prLinhas;
    return prTipo == aceita ? "0;Integrado com sucesso!" : "1;Tabela " + std::to_string(prTipo) + " recusada";
  }
  int aceita = -1;
  std::vector<int32_t> tipos;
  std::vector<std::string> linhas;
};

// One call asks kinds 0 to 5 and then 0 again with the CRLF-split lines. With none accepted a
// fixed message comes back; with kind 3 accepted, the seventh answer, "1;Tabela 0 recusada", is
// what the client gets.
TEST_F(ScriptsImportacaoTest, PushContentGoesToEveryKindAndTheSeventhAnswerComesBack) {
  ImportadorFalso importador;
  ligar([&](RecursosExternos::Ligacoes& l) { l.importacaoPush = &importador; });
  EXPECT_EQ(chamar("TZYNMetodos", "ExecutaAtualizacaoTabelasPeloPush", {str("l1\r\nl2")}).text(),
            "Nenhuma tabela foi atualizada, verificar se o plano de índices está marcado como principal.");
  EXPECT_EQ(importador.tipos, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(importador.linhas, (std::vector<std::string>{"l1", "l2"}));
  importador.aceita = 3;
  EXPECT_EQ(chamar("TZYNMetodos", "ExecutaAtualizacaoTabelasPeloPush", {str("l1")}).text(),
            "1;Tabela 0 recusada");
}

class ImportacaoConcorrentesTest : public RecursosRpcFixture {
 protected:
  // TFILHO's PID references TPAI, which stays empty, so any non-null PID is a missing reference.
  ImportacaoConcorrentesTest() {
    inst.db().isql(
        "create table TPAI (ID integer not null primary key);"
        "create table TFILHO (ID integer not null primary key, NOME varchar(50), ENDERECO varchar(50), "
        "PID integer, constraint FK_TFILHO_PAI foreign key (PID) references TPAI(ID));");
    usarConexaoSessao();
  }
  std::string executar(const std::vector<std::string>& sqls) {
    zyn::JsonValue a = zyn::JsonValue::array();
    for (const auto& s : sqls) a.append(str(s));
    return falhaOuVazio(a);
  }
  // On success the result text must be empty and "" is returned; on failure the remote message is.
  std::string falhaOuVazio(const zyn::JsonValue& a) {
    try {
      EXPECT_EQ(chamar("TZYNMetodos", "Executa_Script_ImportacaoConcorrentes", {a}).text(), "");
      return {};
    } catch (const rpc::RemoteException& e) {
      return e.what();
    }
  }
  std::string filhos() {
    return inst.escalar(
        "select list(ID || ':' || NOME || ':' || ENDERECO || ':' || coalesce(PID, 'null'), ' ') from "
        "(select * from TFILHO order by ID)");
  }
};

// PID 99 has no TPAI row, so the row goes in with PID null; the quoted and lower-case column names
// and the accented text are kept as sent.
TEST_F(ImportacaoConcorrentesTest, AMissingReferenceIsInsertedAsNullWithTheValuesAsSent) {
  EXPECT_EQ(
      executar({"insert into TFILHO (ID, nome, \"ENDERECO\", PID) values (1, 'ação', 'Rua X, 12', 99)"}), "");
  EXPECT_EQ(filhos(), "1:ação:Rua X, 12:null");
}

TEST_F(ImportacaoConcorrentesTest, AnotherFailureRollsBackTheWholeCall) {
  const std::string ruim = "insert into TFILHO (ID, NOME, ENDERECO, PID) values (2, 'b', 'c', 'x')";
  const std::string erro =
      executar({"insert into TFILHO (ID, NOME, ENDERECO, PID) values (1, 'a', 'b', null)", ruim});
  EXPECT_TRUE(erro.starts_with("Erro executando SQL: \r")) << erro;
  EXPECT_TRUE(erro.ends_with("\r. Linha: 2\r" + ruim)) << erro;
  EXPECT_EQ(filhos(), "<null>");

  const std::string reparado = "insert into TFILHO (ID, NOME, ENDERECO, PID) values (1, 'a', 'b', 99)";
  const std::string erro2 = executar({reparado, ruim});
  EXPECT_TRUE(erro2.starts_with("Erro executando SQL: \r")) << erro2;
  EXPECT_TRUE(erro2.ends_with("\r. Linha: 2\r" + ruim +
                              "\rSql MODIFICADO: \rinsert into TFILHO "
                              "(ID,NOME,ENDERECO,PID)values(1,'a','b',null)\r\rSql ORIGINAL: \r" +
                              ruim))
      << erro2;
  EXPECT_EQ(filhos(), "<null>");
}

}  // namespace
}  // namespace zyn::remote_methods::test
