// The dashboard publisher and its methods: the payroll and tax queues on a
// fresh database, the report service stood up on loopback HTTPS (its peer
// verified against the test's CA), and a scripted transport for the
// time-outs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "gov_portals/gov_portals.h"
#include "remote_methods/bi/dashboards.h"
#include "remote_methods/metodos_fixture.h"
#include "remote_methods/recursos_externos.h"
#include "support/json_args.h"
#include "support/loopback_server.h"
#include "support/recording_http_client.h"

namespace zyn::gov_portals::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zyn::test::LoopbackServer;
using zyn::test::RecordedRequest;
using zyn::test::RecordingHttpClient;

// The two report-service paths, payroll (folha) and tax (fiscal); each expected request target is
// one of these followed by the hash and cliente_id query.
const std::string kFolha = "/zynReport/admin/ws/cliente/graficoFolha/valor.php";
const std::string kFiscal = "/zynReport/admin/ws/cliente/graficoFiscal/valor.php";
// The default hashes are read from the classes themselves, so expectations follow the class
// constant unless the installation's secrets replace it.
const std::string kHashFolha(TDashboard_Online_Folha::kHashPadrao);
const std::string kHashFiscal(TDashboard_Online_Fiscal::kHashPadrao);

using zyn::test::n;
using zyn::test::s;

// Builds a 200 reply with the given body, for the scripted transport callback in the revenue
// read-back test.
HttpResponse resposta(std::string corpo) {
  HttpResponse r;
  r.status = 200;
  r.body = std::move(corpo);
  return r;
}

// Each test gets the RPC fixture with the gov portals methods registered, a loopback HTTPS service
// whose port becomes [DASHBOARD] HOST, a personalization row with code 1001, and the external
// resources bound to an HTTPS client given the suite CA.
class Dashboards : public remote_methods::test::MetodosRpcFixture {
 protected:
  // The PKI is made once per suite and dropped after it; servico and https read its files when
  // each fixture is built, so it must exist first.
  static void SetUpTestSuite() { pki_.make(); }
  static void TearDownTestSuite() { pki_.drop(); }

  Dashboards() : MetodosRpcFixture(registerGovPortals) {
    // Started before port() is read, because the port written into HOST comes from the running
    // server.
    servico.start();
    inst.config().WriteParametro("DASHBOARD", "HOST", "127.0.0.1:" + std::to_string(servico.port()));
    // BDCODIGO 1001 is what later appears as cliente_id=1001 in request targets and as the
    // teClientId path.
    inst.executar("insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO) values (1001, 'Escritorio')");
    liga(https);
  }

  // Binds the config, the HTTP transport and two log sinks feeding mensagens_ and eventos_; called
  // again with a RecordingHttpClient to swap the transport inside a test.
  void liga(HttpClient& http) {
    remote_methods::RecursosExternos::Ligacoes l;
    l.config = &inst.config();
    l.http = &http;
    // Both sinks go through anota, which takes logMutex_, so collecting a line and copying the
    // list never overlap.
    l.logMensagemErro = [this](std::string_view m) { anota(mensagens_, m); };
    l.logEventoErro = [this](std::string_view m) { anota(eventos_, m); };
    globais.recursosExternos().ligar(std::move(l));
  }

  // Connects on the first call and reuses that client; returns the last value of the reply, or a
  // null JsonValue when the reply is empty.
  JsonValue chamar(std::string_view metodo, std::vector<JsonValue> args = {}) {
    if (!client_) client_ = connect();
    auto r = client_->call("TZYNMetodos", metodo, std::move(args));
    return r.empty() ? JsonValue() : r.back();
  }
  // Runs the call inside rpc::test::erroDaChamada and returns the error class and message as the
  // RPC client saw them.
  std::pair<std::string, std::string> erro(std::string_view metodo, std::vector<JsonValue> args) {
    return rpc::test::erroDaChamada([&] { chamar(metodo, std::move(args)); });
  }

  // Queues one payroll record for company 7, reference 202401, type 3; the record text goes
  // through quotedSql before it is spliced into the insert.
  void folha(int arq, const std::string& registro) {
    inst.executar(
        "insert into VRH_DASHBOARD_TARQUIVO (BDCODEMP, BDCODARQ, BDREF, BDCODTIPO, BDARQ, BDNOMEARQ) "
        "values (7, " +
        std::to_string(arq) + ", 202401, 3, " + quotedSql(registro) + ", 'a.json')");
  }
  // Same for the tax queue with type 5 plus a send type; in these tests type 1 goes out by POST, 2
  // by PUT, and 3 is never sent.
  void fiscal(int arq, const std::string& registro, int tipoEnvio) {
    inst.executar(
        "insert into VEF_DASHBOARD_TARQUIVO (BDCODEMP, BDCODARQ, BDREF, BDCODTIPO, BDARQ, BDNOMEARQ, "
        "BDCODTIPOENVIO) values (7, " +
        std::to_string(arq) + ", 202401, 5, " + quotedSql(registro) + ", 'b.json', " +
        std::to_string(tipoEnvio) + ")");
  }
  // The record numbers left in a queue, in order.
  std::string fila(std::string_view tabela) {
    // LIST joins the ordered codes with commas and coalesce turns the NULL of an empty table into
    // "", so an emptied queue reads "" and records 2, 4 and 5 read "2,4,5".
    return inst.escalar("select coalesce(list(BDCODARQ, ','), '') from (select BDCODARQ from " +
                        std::string(tabela) + " order by BDCODARQ)");
  }
  // Each inconsistency renders as company/record/order/text, rows joined by ';', so a single
  // refusal of record 2 with text "bad" reads "7/2/0/bad".
  std::string inconsistencias() {
    return inst.escalar(
        "select coalesce(list(BDCODEMP || '/' || BDCODARQ || '/' || BDORDEMINCO || '/' || "
        "cast(BDINCONSISTENCIA as varchar(200)), ';'), '') "
        "from VEF_DASHBOARD_TINCONSISTENCIA");
  }
  std::vector<RecordedRequest> pedidos() const { return servico.recorded(); }
  // Scripts the loopback's reply for one path; the status defaults to 200 and the content type is
  // always JSON.
  void responde(const std::string& caminho, std::string corpo, int status = 200) {
    servico.script(caminho, {status, std::move(corpo), "application/json"});
  }

  // Copies are taken under the mutex, so assertions work on a list that no sink is appending to.
  std::vector<std::string> mensagens() const { return copia(mensagens_); }
  std::vector<std::string> eventos() const { return copia(eventos_); }

  // Suite-wide PKI: the loopback's certificate and key, and the CA file the client is given.
  static inline zyn::test::SuitePki pki_;
  std::unique_ptr<rpc::RpcClient> client_;
  // Declared after pki_ and before the constructor body runs, which starts this server and binds
  // https.
  LoopbackServer servico{pki_->serverCert, pki_->serverKey};
  CurlHttpClient https{[] {
    HttpClientOptions o;
    o.caFile = pki_->caFile;
    return o;
  }()};

 private:
  void anota(std::vector<std::string>& lista, std::string_view m) {
    std::lock_guard lock(logMutex_);
    lista.emplace_back(m);
  }
  std::vector<std::string> copia(const std::vector<std::string>& lista) const {
    std::lock_guard lock(logMutex_);
    return lista;
  }
  mutable std::mutex logMutex_;
  std::vector<std::string> mensagens_;
  std::vector<std::string> eventos_;
};

// --- payroll --------------------------------------------------------------

TEST_F(Dashboards, PayrollQueueGoesInOnePostInWindows1252AndAnEmptyReplyDeletesIt) {
  folha(1, R"({"a": 1})");
  folha(2, R"({"nome": "ação"})");
  folha(3, R"({"b": [1, 2]})");
  // An empty reply body is the answer that lets the sent records be deleted.
  responde(kFolha, "");

  // Kind 1 selects the payroll sender; kind 2 selects the tax sender.
  chamar("ExecuteEnvioDashBoard", {n(1)});

  const auto p = pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].method, "POST");
  // The query always ends in a trailing '&' after cliente_id.
  EXPECT_EQ(p[0].target, kFolha + "?hash=" + kHashFolha + "&cliente_id=1001&");
  EXPECT_EQ(p[0].header("Content-Type"), "application/json");
  // All three records go in one JSON array, re-serialized without spaces, with the non-ASCII text
  // sent as Windows-1252 bytes.
  EXPECT_EQ(p[0].body, "[{\"a\":1},{\"nome\":\"a\xE7\xE3o\"},{\"b\":[1,2]}]");
  EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "");
}

TEST_F(Dashboards, UnknownKindEmptyQueueAndMissingTableAsTheClientSeesThem) {
  // Any kind other than 1 or 2 only logs an event and does not fail the call.
  chamar("ExecuteEnvioDashBoard", {n(3)});
  EXPECT_THAT(eventos(), ElementsAre("Classe de envio para o dashboard não encontrada."));

  // Empty queues send nothing at all, not even an empty array.
  chamar("ExecuteEnvioDashBoard", {n(1)});
  chamar("ExecuteEnvioDashBoard", {n(2)});
  EXPECT_TRUE(pedidos().empty());

  folha(1, R"({"a":1})");
  // Dropping the table after queueing makes the read fail; the database error naming the table
  // reaches the client before any request.
  inst.executar("drop table VRH_DASHBOARD_TARQUIVO");
  const auto [classe, mensagem] = erro("ExecuteEnvioDashBoard", {n(1)});
  EXPECT_NE(classe, "<no error>");
  EXPECT_THAT(mensagem, HasSubstr("VRH_DASHBOARD_TARQUIVO"));
  EXPECT_TRUE(pedidos().empty());
}

TEST_F(Dashboards, WithoutAHostNothingGoesOut) {
  // An empty HOST fails the call before anything is sent; the message names the missing key and
  // the queued record stays.
  inst.config().WriteParametro("DASHBOARD", "HOST", "");
  folha(1, R"({"a":1})");
  const auto [classe, mensagem] = erro("ExecuteEnvioDashBoard", {n(1)});
  EXPECT_THAT(mensagem, HasSubstr("[DASHBOARD] HOST"));
  EXPECT_TRUE(pedidos().empty());
  EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "1");
}

TEST_F(Dashboards, TheHashIsASecretOfTheInstallation) {
  // A DASHBOARD_HASH_FOLHA secret takes the place of the class default in the target.
  inst.segredos("DASHBOARD_HASH_FOLHA=outrohash\n");
  folha(1, R"({"a":1})");
  responde(kFolha, "");
  chamar("ExecuteEnvioDashBoard", {n(1)});
  ASSERT_EQ(pedidos().size(), 1u);
  EXPECT_EQ(pedidos()[0].target, kFolha + "?hash=outrohash&cliente_id=1001&");
}

// --- tax ------------------------------------------------------------------

class DashboardFiscal : public Dashboards {
 protected:
  // Records 1 and 2 go by POST and 3 by PUT; 4 is not JSON and 5 has send type 3, so neither is
  // ever sent.
  DashboardFiscal() {
    fiscal(1, R"({"imposto": "ICMS", "v": 1})", 1);
    fiscal(2, R"({"nome": "ação", "v": 2})", 1);
    fiscal(3, R"({"imposto": "ISS"})", 2);
    fiscal(4, "x", 1);
    fiscal(5, R"({"imposto": "IPI"})", 3);
  }
};

TEST_F(DashboardFiscal, PostCarriesTypeOnePutTypeTwoAndTheEchoedRowIsRecorded) {
  // The reply flags an error and echoes record 2 after "<br>" in other case and spacing, with its
  // text after "Erro = "; the echo is matched to record 2 despite that. The same reply answers
  // both requests.
  responde(kFiscal, R"({"erro":true,"mensagem":"x<br>{ \"NOME\" : \"AÇÃO\" , \"v\" : 2 } Erro = bad"})");

  chamar("ExecuteEnvioDashBoard", {n(2)});

  const auto p = pedidos();
  ASSERT_EQ(p.size(), 2u);
  const std::string alvo = kFiscal + "?hash=" + kHashFiscal + "&cliente_id=1001&";
  EXPECT_EQ(p[0].method, "POST");
  EXPECT_EQ(p[0].target, alvo);
  EXPECT_EQ(p[0].body, "[{\"imposto\":\"ICMS\",\"v\":1},{\"nome\":\"a\xE7\xE3o\",\"v\":2}]");
  EXPECT_EQ(p[1].method, "PUT");
  EXPECT_EQ(p[1].target, alvo);
  EXPECT_EQ(p[1].body, R"([{"imposto":"ISS"}])");

  // One inconsistency: company 7, record 2, order 0, text "bad".
  EXPECT_EQ(inconsistencias(), "7/2/0/bad");
  // Records 1 and 3 were accepted and deleted; 2 was refused and kept; 4 and 5 were never sent.
  EXPECT_EQ(fila("VEF_DASHBOARD_TARQUIVO"), "2,4,5");
  ASSERT_EQ(mensagens().size(), 1u);
  // A single message reports the two deleted rows of the tax queue.
  EXPECT_THAT(mensagens()[0], HasSubstr("2 registro(s) de VEF_DASHBOARD_TARQUIVO"));

  // The refused row stays out of the next run; the unsent ones stay unsent.
  chamar("ExecuteEnvioDashBoard", {n(2)});
  // No new request: the second run sends neither a POST nor a PUT.
  EXPECT_EQ(pedidos().size(), 2u);
  EXPECT_EQ(fila("VEF_DASHBOARD_TARQUIVO"), "2,4,5");
}

// Each reply here lets every sent row be deleted: erro false, "0" or absent; erro true with no
// "<br>", so no row is matched; or a body that is not JSON, which is also written to the message
// log once per request.
TEST_F(DashboardFiscal, RepliesThatAcceptEverySentRow) {
  struct Caso {
    std::string resposta;
    bool registrada;  // in the message log
  };
  const std::vector<Caso> casos = {
      {R"({"erro":false,"mensagem":"x<br>{\"nome\":\"ação\",\"v\":2} Erro = bad"})", false},
      {R"({"erro":"0","mensagem":"x<br>{\"nome\":\"ação\",\"v\":2} Erro = bad"})", false},
      {R"({"mensagem":"x<br>{\"nome\":\"ação\",\"v\":2} Erro = bad"})", false},
      {R"({"erro":true,"mensagem":"sem separador {\"nome\":\"ação\",\"v\":2} Erro = bad"})", false},
      {"Servico em manutencao", true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.resposta);
    // Each case restarts from two POST rows and one PUT row.
    inst.executar("delete from VEF_DASHBOARD_TARQUIVO");
    fiscal(1, R"({"imposto": "ICMS", "v": 1})", 1);
    fiscal(2, R"({"nome": "ação", "v": 2})", 1);
    fiscal(3, R"({"imposto": "ISS"})", 2);
    const size_t antes = mensagens().size();
    responde(kFiscal, caso.resposta);

    chamar("ExecuteEnvioDashBoard", {n(2)});

    EXPECT_EQ(fila("VEF_DASHBOARD_TARQUIVO"), "");
    EXPECT_EQ(inconsistencias(), "");
    const auto m = mensagens();
    if (caso.registrada) {
      ASSERT_EQ(m.size(), antes + 2);  // once per request
      EXPECT_THAT(m.back(), HasSubstr(caso.resposta));
    } else {
      EXPECT_EQ(m.size(), antes);
    }
  }
}

// "TRUE" counts as an error flag. Record 3 is echoed twice and only the first text is kept; its
// quote is stored intact. Records 1 and 2 are deleted.
TEST_F(DashboardFiscal, AnErrorTextWithAQuoteIsRecordedIntact) {
  responde(
      kFiscal,
      R"({"erro":"TRUE","mensagem":"x<br>{\"imposto\":\"ISS\"} Erro = can't; drop<br>{\"imposto\":\"ISS\"} Erro = second"})");
  chamar("ExecuteEnvioDashBoard", {n(2)});
  EXPECT_EQ(inconsistencias(), "7/3/0/can't; drop");
  EXPECT_EQ(fila("VEF_DASHBOARD_TARQUIVO"), "3,4,5");
}

TEST_F(DashboardFiscal, AnErroThatIsNoBooleanFailsTheRunAndDeletesNothing) {
  // "talvez" is not a boolean, so the run fails with EConvertError before any deletion and all
  // five records remain.
  responde(kFiscal, R"({"erro":"talvez","mensagem":""})");
  const auto [classe, mensagem] = erro("ExecuteEnvioDashBoard", {n(2)});
  EXPECT_EQ(classe, "EConvertError");
  EXPECT_EQ(fila("VEF_DASHBOARD_TARQUIVO"), "1,2,3,4,5");
}

// --- failures -------------------------------------------------------------

TEST_F(Dashboards, AServerErrorReachesTheClientAndDeletesNothing) {
  folha(1, R"({"a":1})");
  // A 500 reaches the client as EIdHTTPProtocolException and the record stays queued.
  responde(kFolha, "falhou", 500);
  const auto [classe, mensagem] = erro("ExecuteEnvioDashBoard", {n(1)});
  EXPECT_EQ(classe, "EIdHTTPProtocolException");
  EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "1");
}

TEST_F(Dashboards, OneTimeOutIsTriedAgainASecondReachesTheClient) {
  // The recording transport replaces HTTPS so failures can be queued ahead of answers.
  RecordingHttpClient gravador;
  liga(gravador);
  struct Caso {
    std::string nome;
    std::function<void()> falha;
  };
  const std::vector<Caso> casos = {
      {"10060", [&] { gravador.raise(EIdSocketError(10060, "Connection timed out.")); }},
      {"connect", [&] { gravador.raise(EIdConnectTimeout("Connect timed out.")); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    folha(1, R"({"a":1})");
    const size_t antes = gravador.requests().size();
    // One timeout then an empty answer: the retry succeeds, so two requests are made and the queue
    // empties.
    caso.falha();
    gravador.answer("");
    chamar("ExecuteEnvioDashBoard", {n(1)});
    EXPECT_EQ(gravador.requests().size(), antes + 2);
    EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "");

    folha(1, R"({"a":1})");
    // Two timeouts in a row: the retry fails too, the error reaches the client, four requests in
    // all, and the record is kept.
    caso.falha();
    caso.falha();
    const auto [classe, mensagem] = erro("ExecuteEnvioDashBoard", {n(1)});
    EXPECT_THAT(classe, ::testing::AnyOf("EIdSocketError", "EIdConnectTimeout"));
    EXPECT_EQ(gravador.requests().size(), antes + 4);
    EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "1");
    // Cleared so the next case starts again from one queued record.
    inst.executar("delete from VRH_DASHBOARD_TARQUIVO");
  }

  // Another socket error is not retried.
  folha(1, R"({"a":1})");
  const size_t antes = gravador.requests().size();
  // Error 10061 is not one of the retried timeouts, so exactly one request is made.
  gravador.raise(EIdSocketError(10061, "Connection refused."));
  erro("ExecuteEnvioDashBoard", {n(1)});
  EXPECT_EQ(gravador.requests().size(), antes + 1);
}

TEST_F(Dashboards, ExclusionSendsADeleteAndOnlyLogsItsFailure) {
  // Kind 2 deletes on the tax path with only the hash in the query, a Windows-1252 body, no
  // Content-Type, and no event on success.
  responde(kFiscal, "");
  chamar("ExecuteEnvioExclusaoDashBoard", {n(2), s(R"({"empresa":"ação"})")});
  auto p = pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].method, "DELETE");
  EXPECT_EQ(p[0].target, kFiscal + "?hash=" + kHashFiscal);
  EXPECT_EQ(p[0].body, "{\"empresa\":\"a\xE7\xE3o\"}");
  EXPECT_EQ(p[0].header("Content-Type"), "");
  EXPECT_TRUE(eventos().empty());

  // A 500 on deletion returns normally and only logs an event: the URL with the hash shown as ***,
  // followed by the sent body "d".
  responde(kFolha, "falhou", 500);
  chamar("ExecuteEnvioExclusaoDashBoard", {n(1), s("d")});
  p = pedidos();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].target, kFolha + "?hash=" + kHashFolha);
  EXPECT_THAT(eventos(), ElementsAre(servico.url() + kFolha + "?hash=***d"));
}

// --- read-backs -----------------------------------------------------------

TEST_F(Dashboards, ReadBacksOverTheProtocol) {
  struct Caso {
    std::string resposta;
    std::string faturamentos;  // the method's answer, "null" for none
    std::string impostos;
  };
  // Blank replies give null; any other non-array gives empty arrays; an empty array lists each
  // requested company as a string, "10" before "9", with no references. The first request is a GET
  // carrying the hash and cliente_id.
  const std::vector<Caso> casos = {
      {"", "null", "null"},
      {"  ", "null", "null"},
      {R"({"a":1})", "[]", "[]"},
      {"texto", "[]", "[]"},
      {"[]", R"([{"empresa_id":"10","":{},"referencias":[]},{"empresa_id":"9","":{},"referencias":[]}])",
       "[]"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.resposta);
    responde(kFiscal, caso.resposta);
    JsonValue empresas = JsonValue::array();
    empresas.append(n(9));
    empresas.append(s("10"));
    EXPECT_EQ(chamar("GetFaturamentosEnviadosDashboard", {empresas}).toJson(), caso.faturamentos);
    EXPECT_EQ(chamar("GetImpostosEnviadosDashboard").toJson(), caso.impostos);
  }
  const auto p = pedidos();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0].method, "GET");
  EXPECT_EQ(p[0].target, kFiscal + "?hash=" + kHashFiscal + "&cliente_id=1001&");
}

// --- the publisher on its own ---------------------------------------------

class Publicador : public Dashboards {
 protected:
  // Builds the publisher's environment directly: connection factory, recording transport,
  // installation secrets, fixed clock, report host, and a modules folder beside the installation
  // folder, under which the diagnostic files go.
  AmbienteDashboard ambiente() {
    return AmbienteDashboard{inst.fabrica(),
                             nullptr,
                             gravador,
                             inst.secrets(),
                             relogio,
                             "relatorios.exemplo",
                             inst.pasta().parent_path() / "modulos",
                             {},
                             {}};
  }
  RecordingHttpClient gravador;
  // The fixed clock decides the day-named folder in the diagnostic path.
  FakeClock relogio{makeDateTime(2024, 3, 7, 10, 0, 0)};
};

// The payroll base path ends in '/', the tax one does not; teValores appends valor.php, teClientId
// is the personalization code, and teLinkCompletoValores adds the hash and cliente_id with a
// trailing '&'.
TEST_F(Publicador, AddressesOfBothVariants) {
  TDashboard_Online_Folha folha(ambiente());
  TDashboard_Online_Fiscal fiscal(ambiente());
  EXPECT_EQ(folha.GetPathToSendJSon(TTipoJSon::tePrincipal),
            "https://relatorios.exemplo/zynReport/admin/ws/cliente/graficoFolha/");
  EXPECT_EQ(fiscal.GetPathToSendJSon(TTipoJSon::tePrincipal),
            "https://relatorios.exemplo/zynReport/admin/ws/cliente/graficoFiscal");
  EXPECT_EQ(fiscal.GetPathToSendJSon(TTipoJSon::teValores),
            "https://relatorios.exemplo/zynReport/admin/ws/cliente/graficoFiscal/valor.php");
  EXPECT_EQ(fiscal.GetPathToSendJSon(TTipoJSon::teClientId), "1001");
  EXPECT_EQ(fiscal.GetPathToSendJSon(TTipoJSon::teLinkCompletoValores),
            "https://relatorios.exemplo/zynReport/admin/ws/cliente/graficoFiscal/valor.php?hash=" +
                kHashFiscal + "&cliente_id=1001&");
}

TEST_F(Publicador, ErrorEntriesOfTheAnswers) {
  // Each "mensagem" is split at "<br>" and the part before the first split is ignored. A part
  // yields JSON, then "Erro = ", then text up to any next "Erro =". The key is the JSON normalized
  // to no spacing and upper case, and the first entry per key wins, so {"A":1} repeats {"a": 1}
  // and is dropped.
  const auto erros = TDashboard_Online::GetListaErros({
      R"({"mensagem":"cabecalho {\"a\":1} Erro = ignorada<br>{\"a\": 1} Erro = primeiro<br>{\"A\":1} Erro = repetido"})",
      R"({"mensagem":"<br>nao e json Erro = x<br>{\"b\":\"ç\"} Erro = dois Erro = tres<br>{\"c\":1} sem erro"})",
      R"({"mensagem":"sem quebra {\"d\":1} Erro = x"})",
      R"({"outra":"coisa"})",
  });
  std::vector<std::string> vistos;
  // Parts without JSON or without "Erro =", messages with no "<br>", and answers with no mensagem
  // give no entries.
  for (const auto& [chave, e] : erros) vistos.push_back(chave + " -> " + e.nome + " -> " + e.erro);
  EXPECT_THAT(vistos, ElementsAre(R"({"A":1} -> {"a": 1} -> primeiro)", R"({"B":"Ç"} -> {"b":"ç"} -> dois)"));
  // Normalizing removes spacing and upper-cases accented letters too, ç becoming Ç.
  EXPECT_EQ(TDashboard_Online::chaveRegistro(R"({ "b" : "ç" })"), R"({"B":"Ç"})");
}

// 600 deletions must split into more than two blocks; only the first block's header has a leading
// space, and every block ends " END;".
TEST_F(Publicador, ScriptsSplitPastTheirSizeAndEachBlockIsClosed) {
  std::vector<TRegistroDelete> itens;
  for (int i = 1; i <= 600; ++i) itens.push_back({7, i});
  const auto scripts = TDashboard_Online::scriptsExclusao("VRH_DASHBOARD_TARQUIVO", itens);
  ASSERT_GT(scripts.size(), 2u);
  size_t comandos = 0;
  for (size_t i = 0; i < scripts.size(); ++i) {
    const auto& linhas = scripts[i];
    EXPECT_EQ(linhas.front(), i == 0 ? " EXECUTE BLOCK AS BEGIN " : "EXECUTE BLOCK AS BEGIN ");
    EXPECT_EQ(linhas.back(), " END;");
    comandos += linhas.size() - 2;
    size_t tamanho = 0;
    // Counts the header and statements but not the last statement or END, adding two per line: it
    // stays within the limit, and a non-final block exceeds the limit only with its last
    // statement, so a block closes right after the statement that crosses it.
    for (size_t l = 0; l + 2 < linhas.size(); ++l)
      tamanho += linhas[l].size() + 2;  // before the last statement
    EXPECT_LE(tamanho, TDashboard_Online::kTamanhoScript);
    if (i + 1 < scripts.size()) {
      EXPECT_GT(tamanho + linhas[linhas.size() - 2].size() + 2, TDashboard_Online::kTamanhoScript);
    }
  }
  EXPECT_EQ(comandos, 600u);
  EXPECT_EQ(scripts[0][1], "DELETE FROM VRH_DASHBOARD_TARQUIVO WHERE BDCODARQ = 1 AND BDCODEMP = 7; ");

  // Inconsistency inserts double single quotes and use order 0; an empty table name or an empty
  // list yields no script.
  const auto insercoes = TDashboard_Online::scriptsInconsistencia("T", {TProcesso{7, 2, "it's"}});
  ASSERT_EQ(insercoes.size(), 1u);
  EXPECT_THAT(insercoes[0],
              ElementsAre(" EXECUTE BLOCK AS BEGIN ",
                          "INSERT INTO T(BDCODEMP, BDCODARQ, BDORDEMINCO, BDINCONSISTENCIA) VALUES "
                          "(7, 2, 0, 'it''s'); ",
                          " END;"));
  EXPECT_TRUE(TDashboard_Online::scriptsInconsistencia("", {TProcesso{7, 2, "x"}}).empty());
  EXPECT_TRUE(TDashboard_Online::scriptsExclusao("T", {}).empty());

  // Run against the engine: every row goes, in several blocks.
  inst.executar(
      "execute block as declare i integer = 1; begin while (i <= 600) do begin "
      "insert into VRH_DASHBOARD_TARQUIVO (BDCODEMP, BDCODARQ, BDREF, BDCODTIPO, BDARQ) "
      "values (7, :i, 202401, 3, '{\"a\":1}'); i = i + 1; end end");
  TDashboard_Online_Folha publicador(ambiente());
  publicador.SendJsonDashboard();
  EXPECT_EQ(gravador.requests().size(), 1u);
  EXPECT_EQ(fila("VRH_DASHBOARD_TARQUIVO"), "");
}

// Files are written only for installation codes 80000 to 89999, with non-empty JSON and non-zero
// type, record and reference.
TEST_F(Publicador, DiagnosticFilesOnlyForTheVendorsInstallationCodes) {
  const fs::path pasta =
      inst.pasta().parent_path() / "modulos" / "temp" / "Dashboard" / "Nivra" / "Servidor" / "07_03_2024";
  // The name is built from the prefix, "TipoLayout" plus type 3, reference 202401, record 15, and
  // "valor_.json".
  const fs::path arquivo = pasta / "erro_TipoLayout3_202401_15_valor_.json";
  struct Caso {
    int32_t codigo;
    std::string json;
    int32_t tipo, arq, ref;
    bool grava;
  };
  const std::vector<Caso> casos = {
      {79999, "{}", 3, 15, 202401, false}, {80000, "{}", 3, 15, 202401, true},
      {89999, "{}", 3, 15, 202401, true},  {90000, "{}", 3, 15, 202401, false},
      {85000, "", 3, 15, 202401, false},   {85000, "{}", 0, 15, 202401, false},
      {85000, "{}", 3, 0, 202401, false},  {85000, "{}", 3, 15, 0, false},
  };
  TDashboard_Online_Folha publicador(ambiente());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo);
    // Removed before each case so a file left by an earlier case cannot count.
    fs::remove_all(pasta);
    publicador.setCodigoInstalacao(c.codigo);
    publicador.AddLog("erro_", c.json, c.tipo, c.arq, c.ref);
    // When a piece is zero the folder itself is checked, so not even the day folder is created.
    EXPECT_EQ(fs::exists(c.tipo == 0 || c.arq == 0 || c.ref == 0 ? pasta : arquivo), c.grava);
  }
  publicador.setCodigoInstalacao(80000);
  publicador.AddLog("erro_", R"({"nome":"ação"})", 3, 15, 202401);
  // The hash is a secret: the file names the address without it.
  const std::string texto = remote_methods::test::lerArquivo(arquivo);
  // The address shows the hash as *** and cliente_id is the installation code set here, then CRLF,
  // the JSON in Windows-1252, CRLF.
  EXPECT_EQ(texto, "https://relatorios.exemplo" + kFolha +
                       "?hash=***&cliente_id=80000&\r\n{\"nome\":\"a\xE7\xE3o\"}\r\n");
  EXPECT_EQ(texto.find(kHashFolha), std::string::npos);
}

// A folder of the diagnostic files' path made a link toward a canary
// folder outside: nothing is written there, and the refusal names it.
TEST_F(Publicador, ALinkInTheDiagnosticFilesPathTakesNothingOutside) {
  zyn::test::TempDir fora;
  const std::string canario(4200, 'C');
  fora.write("banco.fdb", canario);
  const fs::path modulos = inst.pasta().parent_path() / "modulos";
  TDashboard_Online_Folha publicador(ambiente());
  publicador.setCodigoInstalacao(80000);
  // The link is tried at the path's first folder and at a deeper one.
  for (const fs::path& relativa : {fs::path("temp"), fs::path("temp") / "Dashboard" / "Nivra"}) {
    SCOPED_TRACE(relativa.string());
    fs::remove_all(modulos / "temp");
    fs::create_directories((modulos / relativa).parent_path());
    // That folder becomes a link pointing at the outside directory.
    fs::create_directory_symlink(fora.path(), modulos / relativa);
    std::string erro;
    try {
      publicador.AddLog("erro_", "{}", 3, 15, 202401);
    } catch (const std::exception& e) {
      erro = e.what();
    }
    // AddLog throws, and its message names the linked path.
    EXPECT_NE(erro.find("Link simbólico recusado: " + (modulos / relativa).string()), std::string::npos)
        << erro;
    std::vector<std::string> nomes;
    // Outside, only the canary file remains, with its content unchanged.
    for (const auto& e : fs::recursive_directory_iterator(fora.path())) nomes.push_back(e.path().string());
    EXPECT_EQ(nomes, std::vector<std::string>{(fora.path() / "banco.fdb").string()})
        << "nothing made outside";
    EXPECT_EQ(remote_methods::test::lerArquivo(fora.path() / "banco.fdb"), canario);
  }
}

TEST_F(Publicador, RevenueReadBackPerCompanyAndMonth) {
  // Every request gets the same array. 9 and "9" are one company; months become YYYYMM in
  // ascending order; within a month orders sort ignoring case and a case-only duplicate ("b" after
  // "B") is dropped. Company 11 is not requested; blank values and rows lacking a reference, a
  // company, or an object shape are skipped.
  gravador.script([](const HttpRequest&) {
    return resposta(R"([
      {"empresa_id": "9", "referencia": "2024-01-05", "faturamento": "B"},
      {"empresa_id": 9, "referencia": "2024-01-28T10:00:00", "faturamento": "a"},
      {"empresa_id": "9", "referencia": "2024-01-28", "faturamento": "b"},
      {"empresa_id": "9", "referencia": "2023-12-01", "faturamento": "z"},
      {"empresa_id": "11", "referencia": "2024-01-05", "faturamento": "fora"},
      {"empresa_id": "10", "referencia": "2024-02-01", "faturamento": "  "},
      {"empresa_id": "10", "faturamento": "sem referencia"},
      {"referencia": "2024-02-01", "faturamento": "sem empresa"},
      "nao e objeto"
    ])");
  });
  TDashboard_Online_Fiscal fiscal(ambiente());
  JsonValue empresas = JsonValue::array();
  empresas.append(n(9));
  empresas.append(s("10"));
  empresas.append(s("9"));
  EXPECT_EQ(fiscal.GetFaturamentosEnviadosPorEmpresaERef(empresas),
            R"([{"empresa_id":"10","":{},"referencias":[]},)"
            R"({"empresa_id":"9","":{},"referencias":[{"referencia":"202312","ordens":["z"]},)"
            R"({"referencia":"202401","ordens":["a","B"]}]}])");
  ASSERT_EQ(gravador.requests().size(), 1u);
  EXPECT_EQ(gravador.requests()[0].method, "GET");

  gravador.answer(R"([{"empresa_id":"9","referencia":"2024-02-30","faturamento":"x"}])");
  // An impossible date fails the read-back with EConvertError.
  EXPECT_THROW(fiscal.GetFaturamentosEnviadosPorEmpresaERef(empresas), EConvertError);
}

TEST_F(Publicador, TaxReadBackPerCompany) {
  // Per company, ids sort and deduplicate ignoring case, keeping the first spelling ("ISS" over
  // "iss"); empty ids and rows without a company are dropped.
  gravador.answer(R"([
      {"empresa_id": "9", "imposto_id": "ISS"},
      {"empresa_id": "10", "imposto_id": "icms"},
      {"empresa_id": "9", "imposto_id": "iss"},
      {"empresa_id": "9", "imposto_id": "ICMS"},
      {"empresa_id": "10", "imposto_id": ""},
      {"imposto_id": "sem empresa"}
    ])");
  TDashboard_Online_Fiscal fiscal(ambiente());
  EXPECT_EQ(fiscal.GetImpostosEnviadosPorEmpresa(),
            R"([{"empresa_id":"10","impostos":["icms"]},{"empresa_id":"9","impostos":["ICMS","ISS"]}])");
}

}  // namespace
}  // namespace zyn::gov_portals::test
