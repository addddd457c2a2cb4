/*
 * Tests for TClasseTalvo_Social against the portal fixture's database and scripted peer. They
 * cover authentication headers, the rules that decide whether an answer is an error, error rows
 * and their limits, progress callbacks, writing portal flags and ids onto local rows, temporary
 * JSON files, the list cursor, JSON property readers, the request trace and running on a
 * connection of its own. The fixture builds the object lazily on the fixture's connection and
 * collects its log texts, so a test can check database rows and log lines side by side. Several
 * tests check that a failing write changes no data and adds exactly one row to TLOG_ERRO_TALVO,
 * read back through errosGravados.
 */
#include "hr_payroll/portal/classe_talvo_social.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/text/hashes.h"
#include "common/text/win1252.h"
#include "portal_fixture.h"
#include "rpc/errors.h"

namespace zyn::hr_payroll {
namespace {

namespace fs = std::filesystem;

// Holds the object under test and what it logs; tests that need the portal's script call
// roteiroPadrao before their first call to talvo().
class ClasseTalvoSocial : public test::PortalFixture {
 protected:
  // Builds the object on first call, so whatever a test does before that call (scripting the peer,
  // dropping a table) is already in place when it is constructed.
  TClasseTalvo_Social& talvo() {
    if (!talvo_) {
      talvo_ = std::make_unique<TClasseTalvo_Social>(ambiente(), conexao.get());
      // Every log text the object registers is appended to log, which tests then count or search.
      talvo_->SetOnRegistraLog([this](const std::string& texto) { log.push_back(texto); });
    }
    return *talvo_;
  }
  // The error rows, "origin|message|status|file|key" with "-" for null.
  std::vector<std::string> errosGravados() {
    TSQLQueryZYN q(conexao.get());
    // Status and file code are cast to varchar so every column can be read as text through asBlob.
    q.setSQL(
        "select BDORIGEM, BDDESCLOG, cast(BDSTATUS as varchar(9)), cast(BDCODARQ as varchar(9)), BDCHAVE "
        "from TLOG_ERRO_TALVO");
    q.openOrRaise();
    std::vector<std::string> linhas;
    for (; !q.Eof(); q.Next()) {
      std::string linha;
      // Null columns become "-", so each row always joins exactly five fields and a null differs
      // from an empty string.
      for (size_t i = 0; i < 5; ++i)
        linha +=
            (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("-") : q.Fields(i).asBlob().value_or(""));
      linhas.push_back(linha);
    }
    return linhas;
  }

  std::vector<std::string> log;

 private:
  std::unique_ptr<TClasseTalvo_Social> talvo_;
};

// AtribuiAutenticacao first drops any custom headers already set; for the two modes in the loop
// only SISTEMAID remains.
TEST_F(ClasseTalvoSocial, AuthenticationReplacesTheCustomHeaders) {
  roteiroPadrao();
  for (const auto modo : {TArqJSONModuloCol::tajmNenhum, TArqJSONModuloCol::tajmInBody}) {
    TIdHTTPTalvo http(ambiente());
    http.setCustomHeader("X-Antigo", "1");
    EXPECT_TRUE(talvo().AtribuiAutenticacao(http, modo));
    ASSERT_EQ(http.CustomHeaders.size(), 1u);
    EXPECT_EQ(*http.customHeader("SISTEMAID"), "52");
  }
  auto http = talvo().NewHTTP(TTipoHTTPMethod::tthPost);
  EXPECT_EQ(http->Method, "POST");
  http->setCustomHeader("X-Antigo", "1");
  // This mode leaves two custom headers, one of them a Basic Authorization built from the base64
  // of the UTF-8 bytes of user:password.
  talvo().AtribuiAutenticacao(*http, TArqJSONModuloCol::tajmModuloColaborador);
  ASSERT_EQ(http->CustomHeaders.size(), 2u);
  EXPECT_EQ(*http->customHeader("Authorization"), "Basic " + base64Encode("m\xC3\xA7:s\xC3\xA9"));
  // A later mode overwrites Authorization with other credentials, and the old X-Antigo header
  // stays gone.
  talvo().AtribuiAutenticacao(*http, TArqJSONModuloCol::tajmViaWEBZYN);
  EXPECT_EQ(*http->customHeader("Authorization"), "Basic " + base64Encode("portal:s'nha"));
  EXPECT_FALSE(http->hasCustomHeader("X-Antigo"));
}

// The error page marker is an error even for report answers; text without "erro" in any case is
// never an error; a plain "erro" counts for portal answers and when neither flag is set; for
// report answers a known notice that follows the first "erro" is not an error, but the same notice
// placed before it is.
TEST(TemErroNoRetorno, OneRowPerRule) {
  const struct {
    const char* retorno;
    bool talvo, zynReport, erro;
  } casos[] = {
      {"<strong>Erro</strong> fatal", false, true, true},         // 1: the portal's error page
      {"tudo certo", true, false, false},                         // 2: no "erro" at all
      {"ERRO ao gravar", true, true, true},                       // 3: a portal answer
      {"Erro ao gravar", false, false, true},                     // 3: not a report answer
      {"Erro: Talvo Social. em manutenção", false, true, false},  // 4: known report notices
      {"erro 010", false, true, false},
      {"010 antes do erro", false, true, true},  // 4: only after the first "erro"
  };
  for (const auto& c : casos)
    EXPECT_EQ(TClasseTalvo_Social::TemErroNoRetorno(c.retorno, c.talvo, c.zynReport), c.erro) << c.retorno;
}

// The origin is cut to 500 characters and the message to 15000, counting each "é" as one
// character, so "it's " leaves 14995 of them. A file code of 0 and a blank key are stored as null,
// the quote in "k'1" is kept, and a hash parameter in the origin is masked as "***".
TEST_F(ClasseTalvoSocial, ErrorRowsAreCutInCharactersAndNeverRaise) {
  const std::string origem(600, 'o');
  std::string mensagem = "it's ";
  for (int i = 0; i < 20000; ++i) mensagem += "é";
  talvo().pLogErro_TLOG_ERRO_Talvo(origem, mensagem, 0, "  ");
  talvo().pLogErro_TLOG_ERRO_Talvo("x?hash=Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA", "m", 7, "k'1");
  const auto linhas = errosGravados();
  ASSERT_EQ(linhas.size(), 2u);
  std::string esperada = std::string(500, 'o') + "|it's ";
  for (int i = 0; i < 15000 - 5; ++i) esperada += "é";
  EXPECT_EQ(linhas[0], esperada + "|0|-|-");
  EXPECT_EQ(linhas[1], "x?hash=***|m|0|7|k'1");
}

// With the table dropped the insert fails; the failure is caught and leaves a single log line, so
// error logging never throws to its caller.
TEST_F(ClasseTalvoSocial, AnErrorRowThatCannotBeWrittenOnlyReachesTheLog) {
  executa("drop table TLOG_ERRO_TALVO");
  EXPECT_NO_THROW(talvo().pLogErro_TLOG_ERRO_Talvo("a", "b"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("   Erro ao gravar LOG na tabela TLOG_ERRO_TALVO: ")) << log[0];
}

// Records each call as "name json-arg" before it decides to fail, so a failing call still appears
// in chamadas.
class CanalGravadoComNomes final : public rpc::CallbackChannel {
 public:
  zyn::JsonValue invokeCallback(std::string_view name, const zyn::JsonValue& arg) override {
    chamadas.push_back(std::string(name) + " " + arg.toJson());
    if (falha) throw rpc::ECallbackError("cliente saiu");
    return zyn::JsonValue::boolean(true);
  }
  std::vector<std::string> chamadas;
  bool falha = false;
};

// An empty callback name counts as no callback: BuscandoPeloNivra is false and nothing is sent.
// With a name, progress goes out as an object keyed by the first argument with the second as
// value. The first failure, for 38, is written once as an error row and switches the callback off,
// so 39 is never sent.
TEST_F(ClasseTalvoSocial, ProgressGoesToTheCallbackUntilItFails) {
  CanalGravadoComNomes canal;
  talvo().SetCallBack(rpc::Callback("", &canal));
  EXPECT_FALSE(talvo().BuscandoPeloNivra());
  talvo().AtualizaCallback(1, 1);
  EXPECT_TRUE(canal.chamadas.empty());

  talvo().SetCallBack(rpc::Callback("progresso", &canal));
  EXPECT_TRUE(talvo().BuscandoPeloNivra());
  talvo().AtualizaCallback(120, 37);
  canal.falha = true;
  talvo().AtualizaCallback(120, 38);
  talvo().AtualizaCallback(120, 39);
  EXPECT_EQ(canal.chamadas,
            (std::vector<std::string>{R"(progresso {"120":"37"})", R"(progresso {"120":"38"})"}));
  EXPECT_FALSE(talvo().BuscandoPeloNivra());
  EXPECT_EQ(errosGravados(),
            std::vector<std::string>{"TClasseTalvo_Social_BuscaDaWEB.Execute (callback)|cliente saiu|0|-|-"});
}

TEST_F(ClasseTalvoSocial, TimeClockFlagIsStoredOnTheCompanyOfThePortalCode) {
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDAPUPONTO) values (1, 501, 'TRUE')");
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDAPUPONTO) values (2, 502, 'TRUE')");
  // "501" matches company 1 through BDCODWEB and its null flag is stored as FALSE; the numeric 2
  // matches company 2 by its own code and "s" is stored as "S".
  talvo().GravaStatusAutoApurPonto(R"({"Message":[{"empresaId":"501","importacaoAuto":null}]})",
                                   "json_cartao_ponto.php");
  talvo().GravaStatusAutoApurPonto(R"({"Message":[{"empresaId":2,"importacaoAuto":"s"}]})",
                                   "json_cartao_ponto.php");
  // A list name other than json_cartao_ponto.php is ignored, so company 2 keeps "S".
  talvo().GravaStatusAutoApurPonto(R"({"Message":[{"empresaId":2,"importacaoAuto":null}]})", "outra.php");
  EXPECT_EQ(
      valor("select list(BDCODEMP || '=' || BDAPUPONTO) from (select * from TEMPRESAS order by BDCODEMP)"),
      "1=FALSE,2=S");
  EXPECT_TRUE(errosGravados().empty());

  // A non-numeric company id changes no row and leaves one error row with a fixed message prefix.
  talvo().GravaStatusAutoApurPonto(R"({"Message":[{"empresaId":"5 or 1=1","importacaoAuto":true}]})",
                                   "json_cartao_ponto.php");
  EXPECT_EQ(valor("select list(BDAPUPONTO) from (select * from TEMPRESAS order by BDCODEMP)"), "FALSE,S");
  const auto erros = errosGravados();
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_TRUE(
      erros[0].starts_with("TClasseTalvo_Social.GravaStatusAutoApurPonto|Erro ao gravar parâmetro de "
                           "automação da apuração do ponto: "))
      << erros[0];
}

TEST_F(ClasseTalvoSocial, PortalIdOfAContractGoesToTheCompanyOfThePortalCodeOrOfTheIdItself) {
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB) values (1, 501)");
  executa("insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL) values (1, 10)");
  executa("insert into VRH_EMP_TCOLCON (BDCODEMP, BDCODCOL) values (7, 10)");
  const auto resposta = [](const std::string& empresa, const std::string& id) {
    return R"([{"Data":{"empresaId":")" + empresa +
           R"(","vFuncionarioContribuinteId":"10","funcionarioContribuinteId":)" + id + "}}]";
  };
  // "501" reaches company 1 through BDCODWEB; "7" matches no portal code, so the contract of local
  // company 7 is used; the call for another list name writes nothing.
  talvo().GravaIdTalvo(resposta("501", "9001"), "json_funcionario_contribuinte.php");
  talvo().GravaIdTalvo(resposta("7", "9007"), "json_funcionario_contribuinte.php");
  talvo().GravaIdTalvo(resposta("7", "1"), "outra.php");
  EXPECT_EQ(
      valor(
          "select list(BDCODEMP || '=' || BDIDTALVO) from (select * from VRH_EMP_TCOLCON order by BDCODEMP)"),
      "1=9001,7=9007");

  // A quoted non-numeric id leaves both ids as they were and adds one error row.
  talvo().GravaIdTalvo(resposta("7", "\"1 or 1=1\""), "json_funcionario_contribuinte.php");
  EXPECT_EQ(valor("select list(BDIDTALVO) from (select * from VRH_EMP_TCOLCON order by BDCODEMP)"),
            "9001,9007");
  const auto erros = errosGravados();
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_TRUE(erros[0].starts_with("TClasseTalvo_Social.GravaIdTalvo|Erro ao gravar ID Talvo: ")) << erros[0];
}

TEST_F(ClasseTalvoSocial, TemporaryJsonFilesLoadPerCompany) {
  // Each call writes TEMP_JSON/<name>.json under base; the loaders below pick files by name
  // prefix.
  talvo().SalvaJSONTemporario({"[{\"nome\":\"João\"}]"}, "lista_7");
  talvo().SalvaJSONTemporario({"[]"}, "lista_15");
  talvo().SalvaJSONTemporario({"[]"}, "outra_1");
  std::vector<ListaJSONEmpresas> listas;
  // The prefix is trimmed, so only the two "lista" files load, grouped under the list name. Each
  // company entry is named by what follows the prefix ("15" comes before "7" here), and its
  // content is the Windows-1252 text followed by CRLF.
  talvo().CarregaJSONTemporario_Empresas(listas, "json_ferias.php", " lista ");
  ASSERT_EQ(listas.size(), 1u);
  EXPECT_EQ(listas[0].nome, "json_ferias.php");
  ASSERT_EQ(listas[0].empresas.size(), 2u);
  EXPECT_EQ(listas[0].empresas[0].nome, "15");
  EXPECT_EQ(listas[0].empresas[1].nome, "7");
  EXPECT_EQ(listas[0].empresas[1].conteudo, toWin1252("[{\"nome\":\"João\"}]") + "\r\n");

  std::vector<ItemJSONTemporario> cliente;
  talvo().CarregaJSONTemporario_Cliente(cliente, "json_cliente.php", "outra");
  ASSERT_EQ(cliente.size(), 1u);
  EXPECT_EQ(cliente[0].nome, "json_cliente.php");

  // Only the named file is removed; the other company's file stays.
  talvo().ApagaJSONTemporario("lista_7");
  EXPECT_FALSE(fs::exists(base / "TEMP_JSON" / "lista_7.json"));
  EXPECT_TRUE(fs::exists(base / "TEMP_JSON" / "lista_15.json"));
}

// BuscaRegistro_Clientes selects the rows whose BDPOREMPRESA is FALSE and BuscaRegistro_Empresas
// those with TRUE, so the row with a null BDPOREMPRESA is in neither. A closed cursor returns
// default values, and the lower-case 'true' in BDADDTOKEN still reads as true.
TEST_F(ClasseTalvoSocial, TheListCursorSplitsOfficeAndCompanyLists) {
  executa(
      "insert into VRH_BASE_TLISTAJSONTALVO (BDNOMARQJSON, BDCODTIPO, BDMODULOCOL, BDTIPOWEBREST, "
      "BDPOREMPRESA, "
      "BDADDTOKEN, BDNOMEINTERNO) values ('json_cliente.php', 3, 1, 1, 'FALSE', 'true', 'CLIENTE')");
  executa(
      "insert into VRH_BASE_TLISTAJSONTALVO (BDNOMARQJSON, BDCODTIPO, BDMODULOCOL, BDPOREMPRESA) "
      "values ('json_ferias.php', 5, 9, 'TRUE')");
  executa("insert into VRH_BASE_TLISTAJSONTALVO (BDNOMARQJSON, BDPOREMPRESA) values ('json_nulo.php', null)");
  TTabelaArquivosJSON_Talvo& cursor = talvo().tabelaJSON();
  EXPECT_EQ(cursor.GetNOMARQJSON(), "");  // closed: defaults

  const auto nomes = [&] {
    std::string nomes;
    for (; !cursor.Eof(); cursor.Next()) nomes += cursor.GetNOMARQJSON() + ";";
    return nomes;
  };
  ASSERT_TRUE(cursor.BuscaRegistro_Clientes());
  EXPECT_EQ(cursor.GetCODTIPO(), 3);
  EXPECT_EQ(cursor.GetMODULOCOL(), TArqJSONModuloCol::tajmModuloColaborador);
  EXPECT_EQ(cursor.GetTIPOWEBREST(), TArqJSONWEBRest::tajwViaWEBRest);
  EXPECT_TRUE(cursor.GetAddTOKEN());
  EXPECT_FALSE(cursor.GetPorEmpresa());
  EXPECT_EQ(cursor.GetNOMEINTERNO(), "CLIENTE");
  EXPECT_EQ(nomes(), "json_cliente.php;");
  ASSERT_TRUE(cursor.BuscaRegistro_Empresas());
  EXPECT_TRUE(cursor.GetPorEmpresa());
  EXPECT_EQ(cursor.GetMODULOCOL(), TArqJSONModuloCol::tajmNenhum);  // outside the enumeration
  EXPECT_EQ(nomes(), "json_ferias.php;");

  ASSERT_TRUE(cursor.BuscaRegistro_JSONName("json_nulo.php"));
  cursor.Next();
  // Asked again for the same name, the cursor keeps its place.
  EXPECT_FALSE(cursor.BuscaRegistro_JSONName("json_nulo.php"));
  // A different name runs the search again and finds its row.
  EXPECT_TRUE(cursor.BuscaRegistro_JSONName("json_cliente.php"));
  // An unknown field gives an empty optional rather than an exception.
  EXPECT_FALSE(cursor.GetField("BDNAOEXISTE").has_value());
}

// Null and missing properties read as empty text and a boolean reads as its text; digit strings
// convert to integers, but "1.5" gives 0.
TEST_F(ClasseTalvoSocial, JsonPropertiesReadAsTextAndIntegers) {
  const JsonValue json = *JsonValue::parse(R"({"a":"12","b":7,"c":null,"d":"1.5","e":true})");
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToString(json, "a"), "12");
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToString(json, "c"), "");
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToString(json, "x"), "");
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToString(json, "e"), "true");
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToInt(json, "b"), 7);
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToInt(json, "a"), 12);
  EXPECT_EQ(TClasseTalvo_Social::GetJSonPropertyToInt(json, "d"), 0);
}

// Requests are traced to debugTalvo.txt only while a bdcli directory exists under base, so the
// first Get leaves no file. The file starts with a count line, then one URL per traced request
// with its hash masked; the later request with Tag 1 adds no line.
TEST_F(ClasseTalvoSocial, TheTraceCountsAddressesWithTheirHashesMaskedWhileBdcliExists) {
  roteiroPadrao();
  peer.script("/api/ws/liberadosJson.php", "[]");
  TIdHTTPTalvo http(ambiente());
  const std::string liberados = ambiente().endereco(TTipoArquivoTalvo::tsVerificaLiberados);
  http.Get(liberados);
  EXPECT_FALSE(fs::exists(base / "debugTalvo.txt"));

  fs::create_directory(base / "bdcli");
  const std::string credenciais = ambiente().endereco(TTipoArquivoTalvo::tsEndHTTPCredenciais) +
                                  "?hash=Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA&clienteId=12";
  http.Get(credenciais);
  http.Get(credenciais);
  http.Tag = 1;
  http.Get(liberados);
  std::ifstream in(base / "debugTalvo.txt", std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(in)), {});
  const std::string mascarado = peer.url() + "/api/exporta/json_http_credencial.php?hash=***&clienteId=12";
  EXPECT_EQ(texto, "2\r\n" + mascarado + "\r\n" + mascarado + "\r\n");
}

// Built without a connection, the object opens its own, distinct from the fixture's. Execute
// succeeds and the personalization code is read. A query on a missing table raises EDatabaseError
// and an execute raises Exception; each failure also leaves one error row, which the fixture's
// connection can see.
TEST_F(ClasseTalvoSocial, WithoutAConnectionItOpensItsOwn) {
  roteiroPadrao();
  TClasseTalvo_Social proprio(ambiente());
  EXPECT_NE(&proprio.conexao(), conexao.get());
  EXPECT_TRUE(proprio.Execute());
  EXPECT_EQ(proprio.GetPersonalizacao(), 12);
  EXPECT_TRUE(proprio.SQLConsulta(*proprio.NewQuery(true), "select BDCODIGO from TPERSONALIZACAO"));
  auto q = proprio.NewQuery(true);
  EXPECT_THROW(proprio.SQLConsulta(*q, "select * from TNAOEXISTE"), EDatabaseError);
  EXPECT_THROW(proprio.SQLExecute(*q, "delete from TNAOEXISTE"), Exception);
  EXPECT_EQ(errosGravados().size(), 2u);
}

}  // namespace
}  // namespace zyn::hr_payroll
