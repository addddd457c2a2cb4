// Provider modules against a real server and database: run-time providers
// and their names, reads with key flags, the update rule of applied changes,
// the end of a module, the thread pack and the last client access.

#include "server_host/provider_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "rpc/raw_connection.h"
#include "server_host/provider_modules.h"
#include "server_host/sessions_fixture.h"

namespace zyn::server_host {
namespace {

using rpc::test::json;
using ::testing::Contains;
using ::testing::HasSubstr;

JsonValue texto(const std::string& s) { return JsonValue::string(s); }

// Builds the TZYN module list from two components. The second copies the first, so it keeps the
// command text and options, but it names a dataset that no component declares. Reads through
// dspOrfao are expected to fail with "Missing DataSet property".
ListaModulo listaTZYN() {
  ComponenteModulo cidades;
  cidades.tipo = "pair";
  cidades.classeComponente = "TSQLDataSet";
  cidades.dataset = "tbCidades";
  cidades.commandText = "select * from TCIDADE";
  cidades.provider = "dspCidades";
  cidades.providerOptions = "[poAllowCommandText, poUseQuoteChar]";
  ComponenteModulo semDataSet = cidades;
  semDataSet.tipo = "provider";
  semDataSet.dataset = "tbNaoExiste";
  semDataSet.provider = "dspOrfao";
  return {"TZYN", {cidades, semDataSet}};
}

// Each test starts with the service running, three cities in TCIDADE and the key cache loaded.
// None of this needs a registered module. iniciar then registers the modules and starts the
// server, so a test that only builds a module, or only asks controla, can skip it.
class ProviderModulesTest : public test::SessoesFixture {
 protected:
  ProviderModulesTest() {
    globais.iniciarServico();
    // Codes 1 to 3 are relied on below: the row lists compare all three, the division by zero
    // meets code 2, and the company-key cases read their keys from the cache loaded next.
    for (const char* valores :
         {"1, 'Curitiba', 'PR', 4106902", "2, 'Londrina', 'PR', 4113700", "3, 'Santos', 'SP', 3548500"})
      inst.executar(std::string("insert into TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) values (") +
                    valores + ")");
    auto conexao = inst.conexao();
    // The cache is filled here, before any test body runs. TheKeyCacheIsReadOnce counts the
    // statements of a second load against this one.
    controla.CarregarCacheTabelas(globais, *conexao);
  }
  ~ProviderModulesTest() override { pararServidor(); }  // the modules go before the objects they use

  // By default TZYN is registered with an empty TRHSSTEmpresa, the module without datasets.
  // Sessions are created before the modules are registered, and the provider modules are
  // registered before the server classes, all before the server starts.
  void iniciar(std::vector<ListaModulo> listas = {listaTZYN(), ListaModulo{"TRHSSTEmpresa", {}}}) {
    criarSessoes();
    registerProviderModules(registry_, servicos(), std::move(listas));
    rpc::registerServerClasses(registry_);
    globais.carga().FLoadingTempTables() = false;
    iniciarServidor();
  }
  // Passing &inicio gives every module built from these services the same InicioMatilhaDeThreads.
  // This lets the thread-pack test count starts across sessions on one matilha.
  ServicosModulos servicos() { return ServicosModulos{*binding, controla, &inicio}; }

  // Asks for a run-time provider over TCIDADE with an empty second argument and false. The last
  // element of the reply is its name, which is empty when the module has no datasets.
  static std::string novoProvider(rpc::RpcClient& c, const std::string& classe = "TZYN") {
    return c.call(classe, "GetProviderName", {texto("TCIDADE"), texto(""), json("false")}).back().text();
  }
  // The count is positional. With -1 every row comes back and "eof" is true; with 1 only the first
  // row comes back and "eof" is false. The third parameter is sent as null.
  static JsonValue ler(rpc::RpcClient& c, const std::string& provider, const std::string& sql,
                       int count = -1) {
    return c
        .call("TZYN", "AS_GetRecords",
              {texto(provider), texto(sql), JsonValue{}, json(std::to_string(count)), json("false")})
        .back();
  }
  // The reply's last element carries "errorCount", "errors" and "committed". The tests pass
  // maxErrors 0, under which a single failing change leaves the whole apply uncommitted.
  static JsonValue aplicar(rpc::RpcClient& c, const std::string& provider, const std::string& sql,
                           std::string_view delta, int maxErrors) {
    return c
        .call("TZYN", "AS_ApplyUpdates",
              {texto(provider), texto(sql), json(delta), json(std::to_string(maxErrors))})
        .back();
  }

  // controla runs on the fixture's clock, so OnlyClientSessionsMoveTheLastAccess can compare its
  // last access with clock.now().
  TControla_Provider controla{clock};
  RegistroMatilhaDeThreads matilha;
  // inicio wraps matilha, and matilha counts each start of the pack that goes through it.
  InicioMatilhaDeThreads inicio{matilha};
};

// A module with two datasets of its own and one query that is not one.
class ModuloDoisDataSets final : public TProviderModule {
 public:
  // Opens two queries that are added to the module and a third, outra, on the same connection that
  // is never handed over. This lets FechaDataSets be checked for closing only what the module
  // owns.
  ModuloDoisDataSets(ServicosModulos servicos, TSQLConnectionZYN* conexao)
      : TProviderModule(std::move(servicos), "TModuloTeste", nullptr, false, Vinculo::nenhum),
        outra(conexao) {
    apontaConexao(conexao);
    for (int i = 0; i < 2; ++i) {
      auto q = std::make_unique<TSQLQueryZYN>(conexao);
      q->setSQL("select * from TCIDADE");
      adicionaDataSet(std::move(q)).Open();
    }
    outra.setSQL("select * from TCIDADE");
    outra.Open();
    datasets = {&dataSet(0), &dataSet(1)};
  }
  // .at throws for an index past the queries created, so a wrong index fails loudly instead of
  // reading a stray pointer.
  TSQLQueryZYN& dataSet(int i) { return *dataSetsCriados_.at(static_cast<size_t>(i)); }
  // The raw pointer is stored before the unique_ptr moves into the base. After the move the test
  // can reach the query only through this copy.
  TSQLQueryZYN& adicionaDataSet(std::unique_ptr<TSQLQueryZYN> q) {
    dataSetsCriados_.push_back(q.get());
    return TProviderModule::adicionaDataSet(std::move(q));
  }
  TSQLQueryZYN outra;
  std::vector<TSQLQueryZYN*> datasets;

 private:
  std::vector<TSQLQueryZYN*> dataSetsCriados_;
};

TEST_F(ProviderModulesTest, FechaDataSetsClosesTheDatasetsAndLeavesTheRest) {
  criarSessoes();
  auto conexao = inst.conexao();
  ModuloDoisDataSets modulo(servicos(), conexao.get());
  ASSERT_TRUE(modulo.datasets[0]->Active() && modulo.datasets[1]->Active() && modulo.outra.Active());
  FechaDataSets(modulo);
  EXPECT_FALSE(modulo.datasets[0]->Active());
  EXPECT_FALSE(modulo.datasets[1]->Active());
  EXPECT_TRUE(modulo.outra.Active());
}

TEST_F(ProviderModulesTest, GetProviderNameGivesFreshNamesWhoseProvidersReadWithKeyFlags) {
  iniciar();
  auto c = cliente();
  // Two requests in one session give two distinct names of the form dsp<digits>_<digits>. Each
  // raises both the live count and the created count by one.
  const std::string a = novoProvider(*c), b = novoProvider(*c);
  EXPECT_TRUE(std::regex_match(a, std::regex("dsp[0-9]+_[0-9]+"))) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(controla.wProviderCount.load(), 2);
  EXPECT_EQ(controla.wCreatedProviders.load(), 2);

  const JsonValue r = ler(*c, a, "select * from TCIDADE order by BDCODCID");
  // Each row ends in null because the inserts fill four of TCIDADE's five columns.
  EXPECT_EQ(r.find("rows")->toJson(), R"([[1,"Curitiba","PR",4106902,null],[2,"Londrina","PR",4113700,null],)"
                                      R"([3,"Santos","SP",3548500,null]])");
  // Collects the fields flagged "key"; only the primary key BDCODCID is expected.
  std::vector<std::string> chaves;
  for (const JsonValue& f : r.find("fields")->elements())
    if (f.find("key")->asBool()) chaves.push_back(f.find("name")->text());
  EXPECT_EQ(chaves, std::vector<std::string>{"BDCODCID"});

  // Names are found whatever their case; a structure-only read has no rows.
  std::string maiusculo = a;
  // The upper-case "DSP" prefix shows that reads find a provider whatever the case of its name,
  // while the frees below do not.
  maiusculo.replace(0, 3, "DSP");
  // "first 0" still answers all five field descriptions, but the row list is empty.
  const JsonValue estrutura = ler(*c, maiusculo, "select first 0 * from TCIDADE");
  EXPECT_EQ(estrutura.find("fields")->elements().size(), 5u);
  EXPECT_EQ(estrutura.find("rows")->toJson(), "[]");

  c->call("TZYN", "FreeProviderName", {texto("TCIDADE"), texto("dsp1_1")});
  c->call("TZYN", "FreeProviderName", {texto("TCIDADE"), texto("")});
  c->call("TZYN", "FreeProviderName", {texto(""), texto(maiusculo)});
  EXPECT_EQ(controla.wProviderCount.load(), 2)
      << "unknown names, a table alone and a name in another letter case free nothing";
  c->call("TZYN", "FreeProviderName", {texto(""), texto(a)});
  EXPECT_EQ(controla.wProviderCount.load(), 1);
  // Once freed, the name is gone: a read raises EProviderNaoEncontrado rather than reaching
  // another provider.
  try {
    ler(*c, a, "select * from TCIDADE");
    FAIL() << "a freed provider still answered";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(e.className(), "EProviderNaoEncontrado");
  }
  EXPECT_EQ(ler(*c, b, "select count(*) from TCIDADE").find("rows")->toJson(), R"([["3"]])");  // a BIGINT

  // Asking the dataset-less module creates nothing. The live count stays 1, and the maximum still
  // shows the earlier peak of 2.
  EXPECT_EQ(novoProvider(*c, "TRHSSTEmpresa"), "") << "a module without datasets makes no provider";
  EXPECT_EQ(controla.wProviderCount.load(), 1);
  EXPECT_EQ(controla.wProviderCountMax.load(), 2);

  novoProvider(*c);
  // Freeing with both arguments empty drops every run-time provider. The form providers from the
  // module list are untouched and still listed.
  c->call("TZYN", "FreeProviderName", {texto(""), texto("")});
  EXPECT_EQ(controla.wProviderCount.load(), 0) << "both names empty free them all";
  EXPECT_EQ(c->call("TZYN", "AS_GetProviderNames", {}).back().toJson(), R"(["dspCidades","dspOrfao"])");
}

// The bytes a read answers, over both transports, for every kind of value:
// written down once from the answers of the tree-building reader, so that
// any other way of writing them must give the same bytes.
TEST_F(ProviderModulesTest, AReadAnswersTheSameBytesForEveryKindOfValue) {
  // One column per kind of value. The golden answer maps smallint to Integer, bigint to Int64 and
  // numeric to FMTBcd with precision and scale; numeric(15,2) reports precision 18.
  inst.executar(
      "create table TIPOS_RESPOSTA (ID integer not null primary key, PEQUENO smallint, GRANDE bigint, "
      "VALOR numeric(18,4), CENTAVOS numeric(9,2), NEGATIVO numeric(15,2), TAXA double precision, FRACAO "
      "float, "
      "NOME varchar(40), SIGLA char(4), DIA date, HORA time, MOMENTO timestamp, TEXTO blob sub_type 1, "
      "DADOS blob sub_type 0, BINARIO varchar(8) character set octets, ATIVO boolean)");
  // Row 1 holds edge values: a bigint beyond 2^53, quotes and a backslash, CR LF and a tab inside
  // a text blob, and a timestamp with four fraction digits. Row 2 is null everywhere but ID, and
  // row 3 holds zeros and empty values.
  inst.executar(
      "insert into TIPOS_RESPOSTA values (1, -32768, -9007199254740993, 1234.5678, 0.07, -0.05, 1e-7, 0.1, "
      "'Ação \"aspas\" \\ barra', 'AB', '2024-02-29', '13:45:07.250', '2024-02-29 13:45:07.2509', "
      "'linha 1' || ascii_char(13) || ascii_char(10) || 'linha 2' || ascii_char(9) || 'fim é', x'00FF41', "
      "x'C3A7', true)");
  inst.executar("insert into TIPOS_RESPOSTA (ID) values (2)");
  inst.executar(
      "insert into TIPOS_RESPOSTA values (3, 0, 0, -0.0001, 0, 0, 1.2345678901234567e19, -2.5, '', 'ÇÃO ', "
      "'1899-12-30', '00:00:00', '2000-01-01 00:00:00', '', x'', x'', false)");
  iniciar();
  const std::string sql = "select * from TIPOS_RESPOSTA order by ID";
  // Things to read in the golden answer: bigints and numerics come back as strings keeping their
  // scale (0 at scale 2 gives "0.00"), and CHAR(4) keeps its padding ("AB  "). The time of day is
  // cut to milliseconds (.2509 gives .250), and 1.2345678901234567e19 is printed as the integer
  // 12345678901234567168.
  const std::string golden =
      R"({"fields":[)"
      R"({"name":"ID","type":"Integer","size":0,"precision":0,"scale":0,"required":true,"key":false},)"
      R"({"name":"PEQUENO","type":"Integer","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"GRANDE","type":"Int64","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"VALOR","type":"FMTBcd","size":0,"precision":18,"scale":4,"required":false,"key":false},)"
      R"({"name":"CENTAVOS","type":"FMTBcd","size":0,"precision":9,"scale":2,"required":false,"key":false},)"
      R"({"name":"NEGATIVO","type":"FMTBcd","size":0,"precision":18,"scale":2,"required":false,"key":false},)"
      R"({"name":"TAXA","type":"Double","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"FRACAO","type":"Double","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"NOME","type":"string","size":40,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"SIGLA","type":"string","size":4,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"DIA","type":"Date","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"HORA","type":"Time","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"MOMENTO","type":"TDateTime","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"TEXTO","type":"Memo","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"DADOS","type":"Blob","size":0,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"BINARIO","type":"Bytes","size":8,"precision":0,"scale":0,"required":false,"key":false},)"
      R"({"name":"ATIVO","type":"Boolean","size":0,"precision":0,"scale":0,"required":false,"key":false}],)"
      R"("rows":[)"
      R"([1,-32768,"-9007199254740993","1234.5678","0.07","-0.05",1e-07,0.1,"Ação \"aspas\" \\ barra","AB  ",)"
      R"("2024-02-29","13:45:07.250","2024-02-29T13:45:07.250","linha 1\r\nlinha 2\tfim é","AP9B","w6c=",true],)"
      R"([2,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null],)"
      R"([3,0,"0","-0.0001","0.00","0.00",12345678901234567168,-2.5,"","ÇÃO ","1899-12-30","00:00:00.000",)"
      R"("2000-01-01T00:00:00.000","","","",false]],)"
      R"("eof":true})";

  // The parameters are positional: provider, SQL, null, count -1 and false.
  const std::string chamada = R"(["dspCidades",")" + sql + R"(",null,-1,false])";
  // Over HTTP the call is a POST to TZYN/AS_GetRecords with basic authentication, and the answer
  // wraps the same bytes in {"result":[...]}.
  const rpc::test::HttpReply http =
      curl({"-u", std::string(rpc::test::kUser) + ":" + rpc::test::kKey, "-H",
            "Content-Type: application/json", "--data-binary", chamada, url("TZYN/AS_GetRecords")});
  EXPECT_EQ(http.status, 200);
  EXPECT_EQ(http.body, R"({"result":[)" + golden + "]}");

  // A raw TCP log-on: the preamble and a connect frame naming a remote process, whose one reply
  // frame is read before any call is sent.
  rpc::test::RawConnection tcp(server_->tcpPort());
  tcp.send(rpc::encodePreamble() +
           rpc::encodeFrame(rpc::encodeMessage(rpc::ClientMessage{rpc::ConnectMessage{
               rpc::test::kUser, rpc::test::kKey, {{"remoteProcess_and_PID", "nivra.exe;4321"}}}})));
  ASSERT_EQ(tcp.readFrames(1).size(), 1u);
  const auto chama = [&](uint64_t id, std::string_view params) {
    tcp.send(rpc::encodeFrame(R"({"type":"call","id":)" + std::to_string(id) +
                              R"(,"class":"TZYN","method":"AS_GetRecords","params":)" + std::string(params) +
                              "}"));
    const auto frames = tcp.readFrames(1);
    return frames.empty() ? std::string("<none>") : frames.front();
  };
  EXPECT_EQ(chama(1, chamada), R"({"type":"result","id":1,"result":[)" + golden + "]}");
  // A page and its continuation.
  const std::string fields = golden.substr(0, golden.find(R"(,"rows":)"));
  const std::string linhas = golden.substr(golden.find(R"(,"rows":[)") + 9);
  const std::string primeiraLinha = linhas.substr(0, linhas.find("],[") + 1);
  EXPECT_EQ(chama(2, R"(["dspCidades",")" + sql + R"(",null,1,false])"),
            R"({"type":"result","id":2,"result":[)" + fields + R"(,"rows":[)" + primeiraLinha +
                R"(],"eof":false}]})");
  // With empty SQL, count 0 and true, the answer has the fields, no rows and "eof" true.
  EXPECT_EQ(chama(3, R"(["dspCidades","",null,0,true])"),
            R"({"type":"result","id":3,"result":[)" + fields + R"(,"rows":[],"eof":true}]})");
}

TEST_F(ProviderModulesTest, AReadThatFailsMidwayAnswersTheEnginesErrorAndTheProviderReadsAgain) {
  iniciar();
  auto c = cliente();
  const std::string p = novoProvider(*c);
  // The second row divides by zero while the rows are read, after the first
  // has been.
  try {
    // The error rises while the rows are fetched, at code 2, after row 1 has been read. The class
    // is TDBXError and the engine's text is kept. The next read on the same provider must still
    // give all three codes.
    ler(*c, p, "select BDCODCID, 1 / (BDCODCID - 2) from TCIDADE");
    FAIL() << "the read answered";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(e.className(), "TDBXError");
    EXPECT_THAT(e.what(), HasSubstr("divide by zero"));
  }
  EXPECT_EQ(ler(*c, p, "select BDCODCID from TCIDADE order by 1").find("rows")->toJson(), "[[1],[2],[3]]");
}

TEST_F(ProviderModulesTest, StaleOldValuesPassThroughAPlainSelectButNotThroughAnAliasedOne) {
  iniciar();
  auto c = cliente();
  // The rows are changed behind the server's back, so the old values sent below, with BDUF "PR",
  // are stale for codes 1 and 2.
  inst.db().isql("update TCIDADE set BDUF = 'XX' where BDCODCID in (1, 2); commit;");
  const std::string velho = R"("BDCODCID":%d,"BDNOMCID":"%s","BDUF":"PR","BDCODIBGE":%d)";
  // Builds a one-change modify whose old row is complete, stale BDUF included, and whose new row
  // renames the city.
  const auto delta = [&](int cod, const char* nome, int ibge, const char* novo) {
    char buf[256];
    std::snprintf(buf, sizeof buf, velho.c_str(), cod, nome, ibge);
    return std::string(R"([{"op":"modify","old":{)") + buf + R"(},"new":{"BDNOMCID":")" + novo + R"("}}])";
  };

  const std::string simples = novoProvider(*c);
  ler(*c, simples, "select * from TCIDADE");
  // Through the plain select the change is applied despite the stale BDUF. Through the aliased
  // select, next, it counts one error, nothing is committed and the name stays.
  const JsonValue ok = aplicar(*c, simples, "", delta(1, "Curitiba", 4106902, "CTBA"), 0);
  EXPECT_EQ(ok.find("errorCount")->text(), "0") << ok.toJson();
  EXPECT_EQ(inst.escalar("select BDNOMCID from TCIDADE where BDCODCID = 1"), "CTBA");

  const std::string alias = novoProvider(*c);
  ler(*c, alias, "select a.* from TCIDADE a");
  const JsonValue falha = aplicar(*c, alias, "", delta(2, "Londrina", 4113700, "LDA"), 0);
  EXPECT_EQ(falha.find("errorCount")->text(), "1") << falha.toJson();
  EXPECT_FALSE(falha.find("committed")->asBool());
  EXPECT_EQ(inst.escalar("select BDNOMCID from TCIDADE where BDCODCID = 2"), "Londrina");
}

TEST_F(ProviderModulesTest, ChangesOfOneApplyCommitTogetherOrNotAtAll) {
  iniciar();
  auto c = cliente();
  const std::string p = novoProvider(*c);
  // An insert of code 4, a rename of 1 and a delete of 3, left open so that a fourth change can be
  // appended before the closing bracket.
  const std::string mudancas = R"([
      {"op":"insert","new":{"BDCODCID":4,"BDNOMCID":"Joinville","BDUF":"SC"}},
      {"op":"modify","old":{"BDCODCID":1},"new":{"BDNOMCID":"CTBA"}},
      {"op":"delete","old":{"BDCODCID":3}})";
  const JsonValue falha =
      aplicar(*c, p, "select * from TCIDADE", mudancas + R"(,{"op":"delete","old":{"BDCODCID":99}}])", 0);
  EXPECT_EQ(falha.find("errorCount")->text(), "1");
  EXPECT_EQ(falha.find("errors")->elements().at(0).find("index")->text(), "3");
  EXPECT_EQ(inst.escalar("select list(BDCODCID || BDNOMCID, ';') from (select * from TCIDADE order by 1)"),
            "1Curitiba;2Londrina;3Santos");

  // Without the failing delete, all three commit: 1 renamed, 3 gone and 4 added.
  const JsonValue ok = aplicar(*c, p, "select * from TCIDADE", mudancas + "]", 0);
  EXPECT_EQ(ok.toJson(), R"({"errorCount":0,"errors":[],"committed":true})");
  EXPECT_EQ(inst.escalar("select list(BDCODCID || BDNOMCID, ';') from (select * from TCIDADE order by 1)"),
            "1CTBA;2Londrina;4Joinville");
}

// Key-only is chosen from a plain "select * from" of a table with cached keys when the delta names
// every key column, matched in any case. A "first 0", a where clause or a lower-case table name
// still count as plain. An alias, or CRLF before "from", leaves the mode as it was. A table
// without keys stays as it was. A delta missing a key column turns key-only into upWhereAll.
TEST_F(ProviderModulesTest, UpdateDataChoosesKeyOnlyForPlainSelectsOfCachedTablesWithTheirKeys) {
  ASSERT_NE(controla.chavesPrimarias("EMPRESAS_TBEM"), nullptr);
  EXPECT_EQ(*controla.chavesPrimarias("EMPRESAS_TBEM"), (std::vector<std::string>{"BDCODEMP", "BDCODBEM"}));
  EXPECT_EQ(controla.chavesPrimarias("TPROXY"), nullptr) << "a table without a primary key has no entry";

  using M = TUpdateMode;
  struct Caso {
    std::string texto;
    std::vector<std::string> delta;
    M antes;
    M depois;
  };
  const std::vector<std::string> cidade{"BDCODCID", "BDNOMCID"};
  for (const Caso& caso : std::vector<Caso>{
           {"select * from TCIDADE", cidade, M::upWhereAll, M::upWhereKeyOnly},
           {"select first 0 * from TCIDADE", cidade, M::upWhereAll, M::upWhereKeyOnly},
           {"select * from tcidade where BDUF = 'PR'", {"bdcodcid"}, M::upWhereAll, M::upWhereKeyOnly},
           {"select a.* from TCIDADE a", cidade, M::upWhereChanged, M::upWhereChanged},
           {"select *\r\nfrom TCIDADE", cidade, M::upWhereChanged, M::upWhereChanged},
           {"select * from TPROXY", {"BDCODPROXY"}, M::upWhereAll, M::upWhereAll},
           {"select * from TPROXY", {"BDCODPROXY"}, M::upWhereKeyOnly, M::upWhereKeyOnly},
           {"select * from TCIDADE", {"BDNOMCID"}, M::upWhereKeyOnly, M::upWhereAll},
           {"select * from EMPRESAS_TBEM",
            {"BDCODEMP", "BDCODBEM", "BDDATORIAQUIBEM"},
            M::upWhereAll,
            M::upWhereKeyOnly},
           {"select * from EMPRESAS_TBEM", {"BDCODEMP", "BDDATORIAQUIBEM"}, M::upWhereKeyOnly, M::upWhereAll},
       }) {
    SCOPED_TRACE(caso.texto + " / " + std::to_string(caso.delta.size()));
    TDataSetProvider provider("dspCaso");
    provider.setOwnedDataSet(std::make_unique<TSQLQueryZYN>());
    provider.DataSet()->setSQL(caso.texto);
    provider.UpdateMode = caso.antes;
    std::vector<TDeltaField> delta;
    for (const std::string& nome : caso.delta) delta.push_back({nome, {}});
    controla.UpdateData(provider, delta);
    EXPECT_EQ(provider.UpdateMode, caso.depois);
    // The table is taken from the command text in the same way for the check. A table without an
    // entry gives an empty key list, so no field may carry pfInKey.
    const auto* chaves = controla.chavesPrimarias(TDataSetProvider::tableFromCommandText(caso.texto));
    for (const TDeltaField& f : delta) {
      bool chave = false;
      for (const std::string& k : chaves ? *chaves : std::vector<std::string>{})
        chave = chave || equalsIgnoreCase(k, f.name);
      // pfInKey must be set exactly on the key columns, and only when the mode ended as key-only.
      EXPECT_EQ(f.flags.pfInKey, chave && caso.depois == M::upWhereKeyOnly) << f.name;
    }
  }
}

TEST_F(ProviderModulesTest, TheKeyCacheIsReadOnce) {
  const size_t tabelas = controla.tabelasEmCache();
  EXPECT_GT(tabelas, 2u);
  auto conexao = inst.conexao();
  int comandos = 0;
  // The observer counts every statement on this connection, so a second load that reads the
  // database shows up as a nonzero count.
  conexao->setStatementObserver([&](std::string_view) { ++comandos; });
  controla.CarregarCacheTabelas(globais, *conexao);
  EXPECT_EQ(comandos, 0);
  EXPECT_EQ(controla.tabelasEmCache(), tabelas);
}

// Three providers in one session and one in another make four. Closing the first session frees its
// three in the background, hence the wait, and the other session still reads.
TEST_F(ProviderModulesTest, TheEndOfASessionFreesItsModulesProviders) {
  iniciar();
  auto c = cliente();
  for (int i = 0; i < 3; ++i) novoProvider(*c);
  auto outro = cliente();
  novoProvider(*outro);
  EXPECT_EQ(controla.wProviderCount.load(), 4);
  c->close();
  EXPECT_TRUE(esperar([&] { return controla.wProviderCount.load() == 1; }));
  EXPECT_EQ(
      ler(*outro, "dspCidades", "select BDCODCID from TCIDADE where BDCODCID = 3").find("rows")->toJson(),
      "[[3]]");
}

TEST_F(ProviderModulesTest, FormProvidersServeTheirTemplateAndAProviderWithoutDatasetFails) {
  iniciar();
  auto c = cliente();
  const JsonValue nomes = c->call("TZYN", "AS_GetProviderNames", {}).back();
  EXPECT_EQ(nomes.toJson(), R"(["dspCidades","dspOrfao"])");
  // The upper-case name and empty SQL read through the form provider's own command text, which
  // returns the template's three cities.
  EXPECT_EQ(ler(*c, "DSPCIDADES", "").find("rows")->elements().size(), 3u);
  try {
    ler(*c, "dspOrfao", "select * from TCIDADE");
    FAIL();
  } catch (const rpc::RemoteException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Missing DataSet property"));
  }
}

TEST_F(ProviderModulesTest, FormProvidersOfOneDatasetShareItWhicheverIsNamedFirst) {
  // Adds a second provider over the same tbCidades dataset, listed after the pair that declares
  // it.
  ListaModulo lista = listaTZYN();
  ComponenteModulo outro = lista.componentes[0];
  outro.tipo = "provider";
  outro.provider = "dspCidadesOutro";  // the same dataset, tbCidades
  lista.componentes.push_back(outro);
  iniciar({lista, ListaModulo{"TRHSSTEmpresa", {}}});
  auto c = cliente();
  const auto umaLinha = [&](const std::string& provider, const std::string& sql) {
    return c
        ->call("TZYN", "AS_GetRecords", {texto(provider), texto(sql), JsonValue{}, json("1"), json("false")})
        .back()
        .find("rows")
        ->toJson();
  };
  // Reads one row through the added provider with its own SQL, which leaves the shared dataset
  // open at row 2.
  EXPECT_EQ(umaLinha("dspCidadesOutro", "select BDCODCID from TCIDADE order by BDCODCID"), "[[1]]");
  // The dataset is open with a kept cursor: the pair's provider reads on from it.
  EXPECT_EQ(umaLinha("dspCidades", ""), "[[2]]");
  EXPECT_EQ(c->call("TZYN", "AS_GetProviderNames", {}).back().toJson(),
            R"(["dspCidades","dspCidadesOutro","dspOrfao"])")
      << "built or not, a form's providers are listed alike";
}

TEST_F(ProviderModulesTest, OnlyClientSessionsMoveTheLastAccess) {
  iniciar();
  // A session logged on as the process ServicoNivra.exe;99 reads without moving the last access.
  // An ordinary client's read moves it to no earlier than the clock just before.
  const LocalDateTime inicial = controla.getTempoUltimoAcesso();
  auto console = cliente("ServicoNivra.exe;99");
  ler(*console, novoProvider(*console), "select count(*) from TCIDADE");
  EXPECT_EQ(controla.getTempoUltimoAcesso(), inicial);
  const LocalDateTime antes = clock.now();
  auto c = cliente();
  ler(*c, novoProvider(*c), "select count(*) from TCIDADE");
  EXPECT_GE(controla.getTempoUltimoAcesso(), antes);
}

TEST_F(ProviderModulesTest, TwoSessionsCreatingTheirFirstTZYNAtOnceStartThePackOnce) {
  iniciar();
  auto a = cliente(), b = cliente(), d = cliente();
  // Touching TRHSSTEmpresa first shows the pack does not start for other modules.
  d->call("TRHSSTEmpresa", "AS_GetProviderNames", {});
  EXPECT_EQ(matilha.inicios(), 0) << "only TZYN starts the pack";
  // Two sessions ask for their first TZYN provider at the same moment, and a third asks later.
  // Across all three the pack must start exactly once.
  std::thread t1([&] { novoProvider(*a); });
  std::thread t2([&] { novoProvider(*b); });
  t1.join();
  t2.join();
  novoProvider(*d);
  EXPECT_EQ(matilha.inicios(), 1);
  EXPECT_TRUE(inicio.FJaInicializouMatilhaDeThreads());
}

#ifdef ZYN_DATA_DIR
TEST_F(ProviderModulesTest, TheFortyTwoModulesComeFromTheDataFiles) {
  criarSessoes();
  // Registers the modules read from the data folder instead of a list built in code, then checks
  // that every class in kProviderModuleClasses was registered.
  registerProviderModules(registry_, servicos(), std::filesystem::path(ZYN_DATA_DIR) / "provider_modules");
  for (std::string_view classe : rpc::kProviderModuleClasses)
    EXPECT_TRUE(registry_.contains(classe)) << classe;
  globais.carga().FLoadingTempTables() = false;
  iniciarServidor();
  auto c = cliente();
  const JsonValue nomes = c->call("TZYN", "AS_GetProviderNames", {}).back();
  std::vector<std::string> lista;
  for (const JsonValue& n : nomes.elements()) lista.push_back(n.text());
  EXPECT_THAT(lista, Contains("dspCidades"));
  EXPECT_EQ(ler(*c, "dspCidades", "").find("rows")->elements().size(), 3u) << "the template of tbCidades";
  // TRHSSTEmpresaConsulta, like the empty module above, makes no provider. The TZYN calls before
  // it start the pack once.
  EXPECT_EQ(novoProvider(*c, "TRHSSTEmpresaConsulta"), "");
  EXPECT_EQ(matilha.inicios(), 1);
}
#endif

}  // namespace
}  // namespace zyn::server_host
