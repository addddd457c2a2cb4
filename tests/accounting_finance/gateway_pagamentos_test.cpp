// The payment-gateway client over the protocol, against the fake gateway:
// the login's request byte for byte and its refusals, the charge read, the
// slip PDF list's layouts, and a gateway whose authority is not trusted.

#include "accounting_finance/finance/gateway_pagamentos.h"

#include "gateway_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Pairs taken from the fixture's stored credentials: read from the last character, "abcd" gives e,
// b, c, `. Changing this function breaks the Basic header that the login test checks.
TEST(Descriptografa, UnscramblesFromTheEndAlternatingUpAndDown) {
  EXPECT_EQ(Descriptografa(""), "");
  EXPECT_EQ(Descriptografa("abcd"), "ebc`");
  EXPECT_EQ(Descriptografa("abc"), "bc`");
}

class GatewayPagamentosTest : public GatewayFixture {
 protected:
  // Sends the previous token, the bank-account key and the environment flag, where true selects
  // homologation; the answer is the token followed by a success flag.
  std::vector<zyn::JsonValue> login(int conta, bool homologacao, std::string token = "") {
    return chamada("TFinanceiroMetodos", "ConectaGerenciaNet",
                   {s(std::move(token)), n(conta), zyn::JsonValue::boolean(homologacao)});
  }
  // Passes the client's select, 0 and the layout type, and returns only the last result value.
  zyn::JsonValue listaPdfs(const std::string& filtro, int tipo) {
    return chamada("TFinanceiroMetodos", "GetListaPDFsGerencianet", {s(filtro), n(0), n(tipo)}).back();
  }
};

TEST_F(GatewayPagamentosTest, LoginPostsTheUnscrambledPairToTheEnvironmentAndAnswersTheToken) {
  aceitaLogin("tok-123");
  // Both environments answer the same login script; only the host of the request tells them apart.
  for (const auto& [homologacao, rotulo] : {std::pair{true, kRotuloHomologacao}, {false, kRotuloProducao}}) {
    SCOPED_TRACE(rotulo);
    // Counted before the call so that each login must send exactly one request.
    const size_t antes = gateway.recorded().size();

    // The old token "antigo" is not reused: the reply always carries the gateway's new token.
    const auto resposta = login(1, homologacao, "antigo");

    ASSERT_EQ(resposta.size(), 2u);
    EXPECT_EQ(resposta[0].text(), "tok-123");
    EXPECT_TRUE(resposta[1].asBool());
    ASSERT_EQ(gateway.recorded().size(), antes + 1);
    const RecordedRequest p = gateway.recorded().back();
    EXPECT_EQ(p.method, "POST");
    EXPECT_EQ(p.target, "/v1/authorize");
    EXPECT_EQ(p.version, "HTTP/1.1");
    EXPECT_EQ(p.body, R"({"grant_type":"client_credentials"})");
    EXPECT_EQ(p.header("Host"), host(rotulo));
    // Account 1, seeded by the fixture, stores "abcd"/"abc", and the header carries the base64 of
    // the unscrambled "ebc`:bc`".
    EXPECT_EQ(p.header("Authorization"), kBasicEsperado);
    EXPECT_EQ(p.header("User-Agent"), kUserAgentGateway);
    EXPECT_EQ(p.header("Content-Type"), "application/json");
    EXPECT_EQ(p.header("SISTEMAID"), "52");
  }
  EXPECT_THAT(logs(), IsEmpty());
}

TEST_F(GatewayPagamentosTest, LoginRefusalsAnswerFalseWithoutTokenAndLogWhatTheGatewaySaid) {
  struct Caso {
    ScriptedReply resposta;
    std::vector<std::string> log;
  };
  // Every refusal answers an empty token and false. A JSON `error_description` is logged with its
  // text, a non-JSON body with the body itself, a 401 with the raw body, and an empty object with
  // nothing.
  const std::vector<Caso> casos{
      {{200, R"({"error_description":"x"})"}, {"Não foi possível conectar-se ao Efí! Erro: x"}},
      {{200, "{}"}, {}},
      {{200, "oops"}, {"Não foi possível conectar-se ao Efí!\r Detalhe: oops"}},
      {{401, R"({"error":"unauthorized"})"},
       {"Não foi possível conectar-se ao Efí\rerro: {\"error\":\"unauthorized\"}"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.resposta.body);
    gateway.script("/v1/authorize", caso.resposta);
    // Cleared for each case so that every case's log is compared on its own.
    limpaLogs();

    const auto resposta = login(1, true, "antigo");

    EXPECT_EQ(resposta[0].text(), "");
    EXPECT_FALSE(resposta[1].asBool());
    EXPECT_EQ(logs(), caso.log);
  }
}

// Valid JSON that is no object is not a logged refusal like "oops": the cast failure reaches the
// caller as an exception.
TEST_F(GatewayPagamentosTest, ALoginReplyThatIsJsonButNoObjectRaisesToTheCaller) {
  gateway.script("/v1/authorize", {200, "[1]"});
  EXPECT_EQ(
      erro("TFinanceiroMetodos", "ConectaGerenciaNet", {s(""), n(1), zyn::JsonValue::boolean(true)}).first,
      "EInvalidCast");
}

// This client trusts only the system store, so the TLS handshake with the test CA's certificate
// fails. Once the URL is blank, the error names the parameter. The gateway sees no request either
// way, and no log sink is wired.
TEST_F(GatewayPagamentosTest, AGatewayOfAnUnconfiguredAuthorityOrNoAddressSeesNoRequest) {
  CurlHttpClient soSistema;  // the system's store only
  remote_methods::RecursosExternos::Ligacoes ligacoes;
  ligacoes.config = &inst.config();
  ligacoes.http = &soSistema;
  globais.recursosExternos().ligar(ligacoes);
  aceitaLogin();

  EXPECT_EQ(
      erro("TFinanceiroMetodos", "ConectaGerenciaNet", {s(""), n(1), zyn::JsonValue::boolean(false)}).first,
      "EIdOSSLConnectError");

  inst.config().WriteParametro("GATEWAY", "URL", "");
  EXPECT_THAT(
      erro("TFinanceiroMetodos", "ConectaGerenciaNet", {s(""), n(1), zyn::JsonValue::boolean(false)}).second,
      HasSubstr("[GATEWAY] URL"));
  EXPECT_EQ(gateway.requests(), 0);
}

// The charge body comes back verbatim and the read uses the bearer token without logging in. A 401
// answers empty and logs the gateway's body.
TEST_F(GatewayPagamentosTest, ChargeReadSendsTheBearerTokenAndAnErrorStatusAnswersEmpty) {
  gateway.script("/v1/charge/77", cobranca(R"({"status":"waiting"})"));
  const auto lida = chamada("TFinanceiroMetodos", "GetStatusFaturaGerenciaNet",
                            {n(77), s("tok"), zyn::JsonValue::boolean(true)});
  EXPECT_EQ(lida.back().text(), R"({"code":200,"data":{"status":"waiting"}})");
  const RecordedRequest p = gateway.recorded().back();
  EXPECT_EQ(p.method, "GET");
  EXPECT_EQ(p.target, "/v1/charge/77");
  EXPECT_EQ(p.header("Authorization"), "Bearer tok");
  EXPECT_EQ(p.header("Host"), host(kRotuloHomologacao));
  EXPECT_EQ(p.header("SISTEMAID"), "52");
  EXPECT_THAT(logs(), IsEmpty());

  gateway.script("/v1/charge/77", {401, "token expirado"});
  const auto recusada = chamada("TFinanceiroMetodos", "GetStatusFaturaGerenciaNet",
                                {n(77), s("tok"), zyn::JsonValue::boolean(false)});
  EXPECT_EQ(recusada.back().text(), "");
  EXPECT_THAT(logs(),
              ElementsAre("Erro no processo de consulta situações financeiras ^GerenciaNET: token expirado"));
}

// The select of the client, one invoice per row; `contas` lists the rows'
// BDCTAAPR as SQL values.
std::string filtro(const std::vector<std::string>& contas, const std::string& serie = "") {
  // One constant row from `RDB$DATABASE` per listed flag, joined with "union all": for example
  // {"'TRUE'", "null"} gives two rows for charge 77, client 42, reference 202405, code 3 and value
  // 150.25.
  std::string sql;
  for (const std::string& aprovada : contas) {
    if (!sql.empty()) sql += " union all ";
    sql += "select 1 BDCHAVECTABAN, cast(" + aprovada +
           " as varchar(5)) BDCTAAPR, 77 BDCHARGEID, 42 BDCODCLI, 202405 BDREFFAT, "
           "cast('2024-05-10' as date) BDDATAVENC, 3 BDCODESC, cast('" +
           serie +
           "' as varchar(5)) BDSERIE, cast(150.25 as numeric(18,2)) BDVALORFATURA, "
           "'fin@cliente.com' BDEMAILFINCLI, 'Cliente Um' BDNOMCLI from RDB$DATABASE";
  }
  return sql;
}

// Traced per layout. Type 1 packs client 42 as "000042" and 150.25 as "15025" into zero-padded
// fixed fields. Type 0 joins the e-mail, name and client with "|". Type 2 builds
// "CLI000042_…_ADM000003_REF052024_A1" from the client, name, code 3, month/year and series. Type
// 3 answers an empty list.
TEST_F(GatewayPagamentosTest, PdfListBuildsEachLayoutFromTheChargeAndTheRow) {
  aceitaLogin();
  const std::string pdf = "https://pdf.example/77";
  gateway.script("/v1/charge/77",
                 cobranca(R"({"payment":{"banking_billet":{"pdf":{"charge":")" + pdf + R"("}}}})"));

  EXPECT_EQ(listaPdfs(filtro({"'TRUE'"}), 1).toJson(),
            "[\"" + pdf + "|000042BLQT24050000000024051000000000000000000000003_____" +
                "0000000150250000000__0000001502500000000\"]");
  EXPECT_EQ(listaPdfs(filtro({"'TRUE'"}, "A1"), 0).toJson(),
            "[\"" + pdf + "|fin@cliente.com|Cliente Um|42\"]");
  EXPECT_EQ(listaPdfs(filtro({"'TRUE'"}, "A1"), 2).toJson(),
            "[\"" + pdf + "|CLI000042_Cliente Um_ADM000003_REF052024_A1\"]");
  EXPECT_EQ(listaPdfs(filtro({"'TRUE'"}), 3).toJson(), "[]");
  EXPECT_THAT(logs(), IsEmpty());
}

TEST_F(GatewayPagamentosTest, PdfListLogsInOncePerRowInTheEnvironmentOfItsAccountFlag) {
  aceitaLogin();
  gateway.script("/v1/charge/77", cobranca(R"({"payment":{"banking_billet":{"pdf":{"charge":"p"}}}})"));

  // None of these three flags is 'TRUE'; every row gets an entry, its own login and its own charge
  // read, all on the homologation host.
  const auto lista = listaPdfs(filtro({"'FALSE'", "''", "null"}), 0);

  EXPECT_EQ(lista.elements().size(), 3u);
  const auto logins = pedidos("/v1/authorize");
  ASSERT_EQ(logins.size(), 3u);
  for (const auto& p : logins) EXPECT_EQ(p.header("Host"), host(kRotuloHomologacao));
  for (const auto& p : pedidos("/v1/charge/")) EXPECT_EQ(p.header("Host"), host(kRotuloHomologacao));
}

TEST_F(GatewayPagamentosTest, PdfListIsNullWithoutRowsOrWhenEveryChargeFails) {
  aceitaLogin();
  // A select without rows answers null rather than an empty list.
  EXPECT_TRUE(listaPdfs(filtro({"'TRUE'"}) + " where 1 = 0", 1).isNull());

  // The string code "3500001" maps to the permission text; with every charge failing the list is
  // null, and each row logs once.
  gateway.script("/v1/charge/77", {200, R"({"code":"3500001"})", "application/json"});
  EXPECT_TRUE(listaPdfs(filtro({"'TRUE'", "'TRUE'"}), 1).isNull());
  EXPECT_THAT(logs(), ElementsAre("Erro no processo de consulta GerenciaNET:A aplicação fornecida não tem "
                                  "permissão para utilizar este endpoint.",
                                  "Erro no processo de consulta GerenciaNET:A aplicação fornecida não tem "
                                  "permissão para utilizar este endpoint."));
}

// The working month is set and committed first, and stays the
// attachment's context; the client's select then runs read-only, so a
// selectable procedure that writes is refused instead of writing as the
// server.
TEST_F(GatewayPagamentosTest, PdfListRunsTheClientsSelectReadOnlyAfterTheWorkingMonthIsSet) {
  aceitaLogin();
  gateway.script("/v1/charge/77", cobranca(R"({"payment":{"banking_billet":{"pdf":{"charge":"p"}}}})"));
  // Rows come back only if `BDCOMPETENCIA` is already in the attachment's context, so a non-empty
  // list proves the month was set before the select.
  const std::string doMes = "select * from (" + filtro({"'TRUE'"}) +
                            ") F where rdb$get_context('USER_SESSION', 'BDCOMPETENCIA') is not null";
  EXPECT_EQ(listaPdfs(doMes, 0).toJson(), R"(["p|fin@cliente.com|Cliente Um|42"])");
  EXPECT_EQ(inst.escalar("select count(*) from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA'"), "1");

  inst.executar("create table TESTE_ESCRITA (X integer)");
  // Writes a row and then suspends a complete, valid row, so the only reason for a refusal is the
  // write.
  inst.executar(
      "create procedure SP_TESTE_ESCREVE returns (BDCHAVECTABAN integer, BDCTAAPR varchar(5), BDCHARGEID "
      "integer, BDCODCLI integer, BDREFFAT integer, BDDATAVENC date, BDCODESC integer, BDSERIE varchar(5), "
      "BDVALORFATURA numeric(18,2), BDEMAILFINCLI varchar(40), BDNOMCLI varchar(40)) as begin "
      "insert into TESTE_ESCRITA values (1); BDCHAVECTABAN = 1; BDCTAAPR = 'TRUE'; BDCHARGEID = 77; "
      "BDCODCLI = 42; BDREFFAT = 202405; BDDATAVENC = '2024-05-10'; BDCODESC = 3; BDSERIE = ''; "
      "BDVALORFATURA = 150.25; BDEMAILFINCLI = 'fin@cliente.com'; BDNOMCLI = 'Cliente Um'; suspend; end");
  const auto [classe, mensagem] = erro("TFinanceiroMetodos", "GetListaPDFsGerencianet",
                                       {s("select * from SP_TESTE_ESCREVE"), n(0), n(0)});
  EXPECT_THAT(mensagem, HasSubstr("read-only"));
  EXPECT_EQ(inst.escalar("select count(*) from TESTE_ESCRITA"), "0");
  EXPECT_EQ(pedidos("/v1/charge/").size(), 1u) << "only the first list read a charge";
}

// `objetoDaResposta` accepts only JSON objects, and a code of 200, string or number, counts as
// read. 3500000 has a fixed text, 3500010 and 3500034 read `error_description.message`, and any
// other code gets the generic text.
TEST(GatewayRespostas, ChargeErrorCodesReadTheirTexts) {
  struct Caso {
    std::string resposta;
    std::string texto;
  };
  const std::vector<Caso> casos{
      {R"({"code":3500000})", "Erro interno do servidor gerencianet."},
      {R"({"code":"3500010","error_description":{"message":"cobrança inexistente"}})",
       "cobrança inexistente"},
      {R"({"code":3500034,"error_description":{"message":"campo inválido"}})", "campo inválido"},
      {R"({"code":404})", "Erro não identificado"},
  };
  for (const Caso& caso : casos) {
    const auto resposta = objetoDaResposta(caso.resposta);
    ASSERT_TRUE(resposta.has_value());
    EXPECT_FALSE(cobrancaLida(*resposta));
    EXPECT_EQ(textoErroGateway(*resposta), caso.texto);
  }
  EXPECT_FALSE(objetoDaResposta("oops").has_value());
  EXPECT_FALSE(objetoDaResposta("[]").has_value());
  EXPECT_TRUE(cobrancaLida(*objetoDaResposta(R"({"code":"200"})")));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
