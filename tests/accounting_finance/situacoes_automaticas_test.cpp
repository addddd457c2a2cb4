// Runs of the automatic financial-situation rules over TCP on a fresh
// official database, observed in its tables, in the calls the stand-in
// procedures recorded, in logerr.xml and at a loopback SMTP peer.

#include <gmock/gmock.h>

#include <regex>

#include "common/text/br_format.h"
#include "situacoes_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Expected log message of a run that changed no client, with its time already replaced by log().
constexpr std::string_view kSemAlteracao =
    "O processo de situações automáticas foi realizado e não houve alteração de situações (tempo).";

// Expected log message of a run that changed n clients. For n = 2 it reads "... de 2 cliente(s)
// (tempo).", the form log() produces.
std::string alterou(int n) {
  return "O processo de situações automáticas alterou a situação financeira de " + std::to_string(n) +
         " cliente(s) (tempo).";
}

// A remark row as observacoes() returns it: the fixed subject, a bar, then the remark text.
std::string obs(const std::string& texto) { return "Alteração automática de situação financeira|" + texto; }

// The report lines of one change.
std::string mudanca(int cliente, const std::string& de, const std::string& para,
                    const std::string& observacao, bool bloqueio) {
  // The report keeps each change in CRLF-separated lines, so a whole report is kCabecalhoRelatorio
  // followed by one mudanca per changed client, in client order.
  return "\r\nCliente: " + std::to_string(cliente) + ".\r\nDe situação " + de + " para situação " + para +
         "\r\nSituação temporária: Não.\r\nDuração de 0 dias.\r\nAssunto: Alteração automática de situação "
         "financeira.\r\nObservação: " +
         observacao + "\r\nBloqueio: " + (bloqueio ? "Sim." : "Não.") + "\r\n";
}
constexpr std::string_view kCabecalhoRelatorio = "Alteração de situação financeira de clientes:\r\n";

// Fixture for runs of the rules; only log() is added here.
class SituacoesAutomaticas : public SituacoesFixture {
 protected:
  // The log's messages, "(hh:mm:ss)" written "(tempo)".
  std::vector<std::string> log() {
    // Anchored at the end, so only the trailing " (12:34:56)." of a message is rewritten and times
    // inside the text stay.
    static const std::regex tempo(R"( \(\d\d:\d\d:\d\d\)\.$)");
    std::vector<std::string> r;
    for (const std::string& m : mensagensLog()) r.push_back(std::regex_replace(m, tempo, " (tempo)."));
    return r;
  }
};

// One client, one run, checked everywhere at once: the new row and its remark, the log, the
// report, the stored-procedure calls and the e-mail to subscriber 1.
TEST_F(SituacoesAutomaticas, AClientWithFourOverdueInvoicesTakesTheBlockingItemAndTheSubscriberIsTold) {
  smtp();
  cliente(7, 1, "Cliente Sete");
  item({.item = 1, .condicao = 1, .quantidade = 2, .situacao = 5, .bloqueia = true});
  item({.item = 2, .condicao = 1, .quantidade = 5, .situacao = 6});
  item({.item = 3, .condicao = 1, .quantidade = 5, .situacao = 7});
  // The client's one earlier record has key 1, so the expected new row below carries key 2.
  situacao({.cliente = 7, .chave = 1, .situacao = 2});
  // Four overdue invoices reach item 1 (quantity 2) but not items 2 and 3 (quantity 5), so
  // situation 5 with blocking is expected.
  faturas(7, 4);
  assinante(1, "Ana", "ana@escritorio.test", 0);

  gerar("", "0");

  // Fields: client, next key, situation, FALSE, a flag that follows the item's bloqueia, plan,
  // item.
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|5|FALSE|TRUE|1|1"));
  const std::string entrou = "Entrou na condição de \"quantidade de faturas vencidas\" igual a 2.";
  EXPECT_THAT(observacoes(7), ElementsAre(obs(entrou)));
  EXPECT_THAT(log(), ElementsAre(alterou(1)));
  EXPECT_THAT(relatorios(),
              ElementsAre(std::string(kCabecalhoRelatorio) + mudanca(7, "Ativo", "Bloqueado", entrou, true)));
  EXPECT_THAT(linhas("select ARGS from TEST_CALLS where NAME = 'SP_INSERIR_LOG'"),
              ElementsAre(StartsWith("NULL|NULL|1|NULL|5|NULL|current_date|hora|Alteração de situação")));
  // Four SP_SET calls come before the single SP_INSERIR_LOG. No other procedure is expected in
  // this run.
  EXPECT_THAT(nomesChamados(), ElementsAre("SP_SETA_COMPETENCIA", "SP_SETA_USUARIO", "SP_SETA_PROCESSO",
                                           "SP_SET_MICRO", "SP_INSERIR_LOG"));
  // Ordered by ID, the arguments follow the call order. The competence is the test clock's month
  // as yyyymm, then user "1", process and machine.
  EXPECT_THAT(linhas("select ARGS from TEST_CALLS where NAME starting with 'SP_SET' order by ID"),
              ElementsAre(br::formatDateTime(clock.now(), "yyyymm"), "1",
                          "Alteração de situação financeira,ServidorZYN.exe", "servidor,127.0.0.1"));

  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_EQ(cabecalho(1, "Subject"),
            "ZYN Nivra Financeiro - Aviso de alteracao automatica de situacao financeira de clientes.");
  EXPECT_THAT(destinatarios(1), ElementsAre("ana@escritorio.test"));
  // The sender and the SMTP login user are both expected to be kUsuarioSmtp.
  EXPECT_EQ(jsonRequired(smtp().resumo(1), "mail_from", zyn::test::semMembro).text(), kUsuarioSmtp)
      << "row 12's user sends";
  EXPECT_EQ(jsonRequired(smtp().resumo(1), "user", zyn::test::semMembro).text(), kUsuarioSmtp);
  std::string corpo = html(1);
  // Line ends are dropped so the body can be compared with plain "\n" text. The HTML carries the
  // remark without accents, unlike the table row.
  std::erase(corpo, '\r');
  EXPECT_EQ(corpo,
            "<html meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\"/>\n"
            "<body>\n"
            "<p>Prezado(a) Ana, <br/>O sistema realizou as seguintes alteracoes de situacao financeira:</p>\n"
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" >\n"
            "<tr align=\"center\">\n"
            "<td valign=\"top\"><b>Cliente</b></td>\n"
            "<td valign=\"top\"><b>Situacao anterior</b></td>\n"
            "<td valign=\"top\"><b>Situacao atual</b></td>\n"
            "<td valign=\"top\"><b>Descricao</b></td>\n"
            "</tr>\n"
            "<tr>\n"
            "<td valign=\"top\">7 - Cliente Sete</td>\n"
            "<td valign=\"top\" align=\"center\">2 - Ativo</td>\n"
            "<td valign=\"top\" align=\"center\">5 - Bloqueado</td>\n"
            "<td valign=\"top\">Entrou na condicao de \"quantidade de faturas vencidas\" igual a 2.\n"
            "</td>\n"
            "</table>\n"
            "<p><b><font color=\"red\">*</font>(T): Situacao temporaria</b></p>\n"
            "</body>\n"
            "</html>\n");
}

// Each client's overdue count picks which item, if any, it takes.
TEST_F(SituacoesAutomaticas, TheOverdueCountPicksTheItem) {
  item({.item = 1, .condicao = 1, .quantidade = 2, .situacao = 5, .bloqueia = true});
  item({.item = 2, .condicao = 1, .quantidade = 5, .situacao = 6});
  item({.item = 3, .condicao = 1, .quantidade = 5, .situacao = 7});
  const struct {
    int cliente;
    int vencidas;
    std::string nova;
  } casos[] = {{1, 1, "<sem mudança>"}, {2, 4, "2|2|5|FALSE|TRUE|1|1"}, {3, 6, "3|2|7|FALSE|FALSE|1|3"}};
  for (const auto& c : casos) {
    cliente(c.cliente, 1);
    situacao({.cliente = c.cliente});
    faturas(c.cliente, c.vencidas);
  }
  // These five invoices must not count, or client 2 would reach 9 overdue and the quantity-5
  // items.
  faturas(2, 3, -5);       // not due yet
  faturas(2, 2, 10, "0");  // paid
  // Only a record dated later: no current situation, never changed.
  cliente(4, 1);
  // The record is dated a day ahead, so client 4 has no current situation even with six overdue
  // invoices.
  situacao({.cliente = 4, .diasAtras = -1});
  faturas(4, 6);
  gerar();
  const auto novas = novasSituacoes();
  for (const auto& c : casos) {
    const auto it = std::find_if(novas.begin(), novas.end(), [&](const std::string& l) {
      return l.starts_with(std::to_string(c.cliente) + "|");
    });
    EXPECT_EQ(it == novas.end() ? "<sem mudança>" : *it, c.nova) << "client " << c.cliente;
  }
  EXPECT_THAT(log(), ElementsAre(alterou(2)));
  // Client 4 still has only its one forward-dated record.
  EXPECT_THAT(linhas("select count(*) from VFIN_BASE_TSITCLIENTE where BDCODCLI = 4"), ElementsAre("1"));
}

// Client 1 meets condition 1 only, 2 condition 2 only, 3 condition 3 only.
TEST_F(SituacoesAutomaticas, TheConditionListSelectsWhatIsEvaluated) {
  // Each client is built to meet exactly one of these conditions, so each list's effect shows per
  // client.
  item({.item = 1, .condicao = 1, .quantidade = 3, .situacao = 5});
  item({.item = 2, .condicao = 2, .quantidade = 90, .situacao = 7});
  item({.item = 3, .condicao = 3, .quantidade = 30, .situacao = 6});
  for (int c : {1, 2, 3}) {
    cliente(c, 1);
    situacao({.cliente = c});
  }
  faturas(1, 3, 1);
  faturas(2, 1, 100, "0");
  faturas(3, 1, 40);
  const struct {
    std::string lista;
    std::vector<std::string> situacoes;  // of clients 1, 2, 3
  } casos[] = {
      {"1,3", {"5", "2", "6"}}, {"10", {"5", "7", "6"}}, {"", {"2", "2", "2"}}, {"2", {"2", "7", "2"}}};
  for (const auto& c : casos) {
    SCOPED_TRACE("conditions \"" + c.lista + "\"");
    gerar("", c.lista);
    EXPECT_EQ((std::vector<std::string>{situacaoAtual(1), situacaoAtual(2), situacaoAtual(3)}), c.situacoes);
    // Removing today's rows returns every client to its original situation 2 before the next case.
    exec("delete from VFIN_BASE_TSITCLIENTE where BDDATASITCLI = current_date");
  }
}

// Condition 4 counts the days in the parameter situation (items of other
// parameters left aside) and names it in the remarks, entering and leaving.
TEST_F(SituacoesAutomaticas, DaysInASituationNameThatSituationEnteringAndLeaving) {
  // Items 1 and 2 count days in situation 7. Item 3 counts days in situation 8, which neither
  // client is in, so it never applies.
  item({.item = 1, .condicao = 4, .quantidade = 10, .situacao = 6, .parametro = 7});
  item({.item = 2, .condicao = 4, .quantidade = 5, .situacao = 8, .parametro = 7});
  item({.item = 3, .condicao = 4, .quantidade = 11, .situacao = 5, .parametro = 8});
  for (int c : {1, 2}) cliente(c, 1);
  // Twelve days reach item 1 (10 → 6) and item 2 (5 → 8), and item 1 is expected. Client 2's nine
  // days reach only item 2, so it goes to 8.
  situacao({.cliente = 1, .situacao = 7, .diasAtras = 12});
  situacao({.cliente = 2, .situacao = 7, .diasAtras = 9});
  gerar("", "4");
  const std::string nome = "\"quantidade de dias na situação 7 - Suspenso\" igual a 10.";
  EXPECT_THAT(novasSituacoes(), ElementsAre("1|2|6|FALSE|FALSE|1|1", "2|2|8|FALSE|FALSE|1|2"));
  EXPECT_THAT(observacoes(1), ElementsAre(obs("Entrou na condição de " + nome)));
  // Only client 1 runs, with no conditions. It then meets nothing, so it is reset to 2 with a
  // "Saiu" remark naming situation 7.
  gerar("1", "");
  EXPECT_THAT(observacoes(1),
              ElementsAre(obs("Entrou na condição de " + nome), obs("Saiu da condição de " + nome)));
  EXPECT_EQ(situacaoAtual(1), "2");
}

// With a five-day prorogation the first run only records a pending prorogation. The change waits
// until its date is five days old.
TEST_F(SituacoesAutomaticas, AProrogationDelaysTheChangeUntilItsDaysHavePassed) {
  cliente(7, 1);
  situacao({.cliente = 7});
  item({.item = 4, .condicao = 1, .quantidade = 1, .situacao = 5, .prorrogacao = 5});
  faturas(7, 2);

  gerar();
  // The fourth field follows BDDATAPREVIA in days from today, and the last reads pendente until
  // the change is made.
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|4|0|pendente"));
  EXPECT_THAT(novasSituacoes(), IsEmpty());

  // Four days back is short of five, so the run still changes nothing and the row stays pending.
  exec("update VFIN_ESC_TREGPRORROGSITCLI set BDDATAPREVIA = " + diasAtras(4));
  gerar();
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|4|-4|pendente"));
  EXPECT_THAT(novasSituacoes(), IsEmpty());

  exec("update VFIN_ESC_TREGPRORROGSITCLI set BDDATAPREVIA = " + diasAtras(5));
  gerar();
  // At five days the change is made with item 4 and the prorogation row's last field becomes 0.
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|4|-5|0"));
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|5|FALSE|FALSE|1|4"));
  EXPECT_THAT(log(), ElementsAre(std::string(kSemAlteracao), std::string(kSemAlteracao), alterou(1)));
}

// Both items match and both are prorogated.
TEST_F(SituacoesAutomaticas, TwoProrogatedConditionsStartOnlyTheLowerOnesProrogation) {
  cliente(7, 1);
  situacao({.cliente = 7});
  item({.item = 1, .condicao = 3, .quantidade = 1, .situacao = 6, .prorrogacao = 3});
  item({.item = 2, .condicao = 1, .quantidade = 1, .situacao = 5, .prorrogacao = 2});
  faturas(7, 1);
  gerar();
  // Only item 2's prorogation (condition 1) is expected, with no row for item 1 and no change yet.
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|2|0|pendente"));
  EXPECT_THAT(novasSituacoes(), IsEmpty());
}

// Kept as the module does it: a client meeting two conditions of different
// situations changes at every run.
TEST_F(SituacoesAutomaticas, AClientMeetingTwoConditionsOfDifferentSituationsFlipsAtEachRun) {
  // Items 1 and 3 of conditions 1 and 3 both match with quantity 1, so the client alternates
  // between situations 5 and 6.
  cliente(7, 1);
  situacao({.cliente = 7});
  item({.item = 1, .condicao = 1, .quantidade = 1, .situacao = 5});
  item({.item = 2, .condicao = 3, .quantidade = 1, .situacao = 6});
  faturas(7, 1);
  std::vector<std::string> situacoes;
  for (int i = 0; i < 3; ++i) {
    gerar();
    situacoes.push_back(situacaoAtual(7));
  }
  EXPECT_THAT(situacoes, ElementsAre("5", "6", "5"));
  // Every run counts as a change, with a log message and a report each.
  EXPECT_THAT(log(), ElementsAre(alterou(1), alterou(1), alterou(1)));
  EXPECT_EQ(relatorios().size(), 3u);
}

TEST_F(SituacoesAutomaticas, TheResetReturnsClientsThatMeetNothing) {
  // The value appears in the remark as "R$ 1.234,56".
  item({.item = 1, .condicao = 5, .situacao = 6, .valor = "1234.56"});
  item({.item = 2, .condicao = 1, .quantidade = 9, .situacao = 7});
  // 1: set by a user, meets nothing. 2: left condition 5. 3: temporary,
  // ended. 4: temporary without a length. 5: temporary, still running. 6:
  // only a record dated later. 7: no plan. 8: in situation 2.
  for (int c : {1, 2, 3, 4, 5, 6, 8}) cliente(c, 1, "C" + std::to_string(c));
  // Client 7 has no plan, so none of its rows is expected to change.
  cliente(7, 0);
  situacao({.cliente = 1, .situacao = 7});
  situacao({.cliente = 2, .situacao = 6, .plano = 1, .item = 1});
  situacao({.cliente = 3, .chave = 1, .situacao = 8, .diasAtras = 60});
  situacao({.cliente = 3, .chave = 2, .situacao = 5, .diasAtras = 10, .temporaria = "TRUE", .dias = "10"});
  situacao({.cliente = 4, .chave = 1, .situacao = 6, .diasAtras = 60});
  // "true" in lowercase with no length still ends at this run. Client 4 goes back to its earlier
  // situation 6, and its new key is 3.
  situacao({.cliente = 4, .chave = 2, .situacao = 5, .diasAtras = 1, .temporaria = "true"});
  situacao({.cliente = 5, .situacao = 5, .diasAtras = 1, .temporaria = "TRUE", .dias = "10"});
  situacao({.cliente = 6, .situacao = 7, .diasAtras = -3});
  situacao({.cliente = 7, .situacao = 7});
  situacao({.cliente = 8, .situacao = 2});

  // With empty client and condition lists, only the reset applies.
  gerar("", "");

  // Clients 1 and 2 go back to 2. Clients 3 and 4 go back to their key-1 situations. None of the
  // four rows names a plan or item.
  EXPECT_THAT(novasSituacoes(), ElementsAre("1|2|2|FALSE|FALSE|null|null", "2|2|2|FALSE|FALSE|null|null",
                                            "3|3|8|FALSE|FALSE|null|null", "4|3|6|FALSE|FALSE|null|null"));
  const std::string alterado = "Alterado pela verificação automática de situações financeiras.";
  const std::string saiu = "Saiu da condição de \"valor total de inadimplência\" igual a R$ 1.234,56.";
  const std::string termino = "Término da situação temporária.";
  EXPECT_THAT(observacoes(1), ElementsAre(obs(alterado)));
  EXPECT_THAT(observacoes(2), ElementsAre(obs(saiu)));
  EXPECT_THAT(observacoes(3), ElementsAre(obs(termino)));
  // A reset report writes the destination name with a trailing period.
  EXPECT_THAT(relatorios(), ElementsAre(std::string(kCabecalhoRelatorio) +
                                        mudanca(1, "Suspenso", "Ativo.", alterado, false) +
                                        mudanca(2, "Inadimplente", "Ativo.", saiu, false) +
                                        mudanca(3, "Bloqueado", "Cobrança jurídica.", termino, false) +
                                        mudanca(4, "Bloqueado", "Inadimplente.", termino, false)));
  // The forward-dated record is not current, so client 6 keeps it untouched.
  EXPECT_EQ(situacaoAtual(6), "7");
  EXPECT_THAT(log(), ElementsAre(alterou(4)));
}

// Kept as the module does it: with no record to return to, an ended
// temporary situation becomes situation 0.
TEST_F(SituacoesAutomaticas, AnEndedTemporarySituationWithNothingToReturnToWritesZero) {
  cliente(7, 0);
  situacao({.cliente = 7, .situacao = 5, .diasAtras = 20, .temporaria = "TRUE", .dias = "5"});
  gerar();
  // With no earlier record, the ended temporary situation yields a row with situation 0 and key 2.
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|0|FALSE|FALSE|null|null"));
}

// The first run resets the client and closes its prorogation. The second run has nothing to do and
// only logs that fact.
TEST_F(SituacoesAutomaticas, AResetEndsAPendingProrogationAndARunWithoutChangesOnlySaysSo) {
  smtp();
  assinante(1, "Ana", "ana@escritorio.test", 0);
  cliente(7, 1);
  situacao({.cliente = 7, .situacao = 5, .plano = 1, .item = 1});
  item({.item = 1, .condicao = 1, .quantidade = 1, .situacao = 5, .prorrogacao = 5});
  // The client has no invoices, so item 1 is not met and the pending prorogation can only be
  // ended.
  exec(
      "insert into VFIN_ESC_TREGPRORROGSITCLI (BDCODCLI, BDCODPLASITFIN, BDCODITEMSITFIN, BDDATAPREVIA) "
      "values "
      "(7, 1, 1, " +
      diasAtras(1) + ")");
  gerar();
  // The prorogation row's last field moves from pending to 0 while its date is kept.
  EXPECT_THAT(prorrogacoes(7), ElementsAre("1|1|1|-1|0"));
  EXPECT_EQ(situacaoAtual(7), "2");
  // Clearing the recorded calls leaves only the second run's calls for nomesChamados().
  exec("delete from TEST_CALLS");
  gerar();
  EXPECT_THAT(log(), ElementsAre(alterou(1), std::string(kSemAlteracao)));
  EXPECT_THAT(nomesChamados(), Not(Contains("SP_INSERIR_LOG")));
  EXPECT_EQ(smtp().mensagens(), 1) << "the first run's only";
  EXPECT_THAT(observacoes(7),
              ElementsAre(obs("Saiu da condição de \"quantidade de faturas vencidas\" igual a 1.")));
}

// A trigger refuses client 9's row dated today, while client 7's change goes through.
TEST_F(SituacoesAutomaticas, AFailedInsertLeavesItsClientOutOfEverythingElse) {
  smtp();
  for (int c : {7, 9}) {
    cliente(c, 1, "C" + std::to_string(c));
    situacao({.cliente = c, .situacao = 7});
    faturas(c, 2);
  }
  item({.item = 1, .condicao = 1, .quantidade = 1, .situacao = 5});
  assinante(1, "Ana", "ana@escritorio.test", 0);
  // The exception text "cliente recusado" is what the error log line is expected to quote.
  inst.db().isql(
      "create exception E_RECUSA 'cliente recusado';\n"
      "set term ^ ;\n"
      "create trigger RECUSA_9 for VFIN_BASE_TSITCLIENTE before insert as begin\n"
      "  if (new.BDCODCLI = 9 and new.BDDATASITCLI = current_date) then exception E_RECUSA;\n"
      "end^\n"
      "set term ; ^\n");
  gerar();
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|5|FALSE|FALSE|1|1"));
  EXPECT_THAT(observacoes(9), IsEmpty());
  const auto mensagens = log();
  ASSERT_EQ(mensagens.size(), 2u);
  EXPECT_THAT(mensagens[0], StartsWith("Erro ao executar sql em uServidorMetodos: "));
  EXPECT_THAT(mensagens[0], HasSubstr("cliente recusado"));
  // The failed statement would have written key 2, situation 5 for client 9.
  EXPECT_THAT(mensagens[0], HasSubstr("values (9, 2, 5, current_date"));
  EXPECT_EQ(mensagens[1], alterou(1));
  ASSERT_EQ(relatorios().size(), 1u);
  // Client 9 is absent from the report and the e-mail, and it has no remark.
  EXPECT_THAT(relatorios()[0], Not(HasSubstr("Cliente: 9.")));
  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(html(1), HasSubstr("7 - C7"));
  EXPECT_THAT(html(1), Not(HasSubstr("9 - C9")));
}

// Dropping a table that condition 6's query uses makes the whole run fail.
TEST_F(SituacoesAutomaticas, AFailedConditionQueryRollsTheRunBack) {
  exec("drop table VFIN_ESC_TCONTRATO");
  cliente(1, 1);
  situacao({.cliente = 1, .situacao = 7});
  item({.item = 1, .condicao = 6, .situacao = 5});
  gerar();
  const auto mensagens = log();
  ASSERT_EQ(mensagens.size(), 2u);
  EXPECT_THAT(mensagens[0], StartsWith("Erro ao executar sql em uServidorMetodos: "));
  EXPECT_THAT(mensagens[1], StartsWith("Erro no processo de situações financeiras. "));
  EXPECT_THAT(mensagens[1], HasSubstr("VFIN_ESC_TCONTRATO"));
  // Client 1 would be reset if the run had committed; it keeps situation 7.
  EXPECT_THAT(novasSituacoes(), IsEmpty()) << "the user-set client is not reset";
  EXPECT_EQ(situacaoAtual(1), "7");
}

// A malformed client list is refused before any procedure call. A list of codes with a space after
// the comma is accepted.
TEST_F(SituacoesAutomaticas, AClientListThatIsNotCodesIsRefusedBeforeAnythingRuns) {
  for (int c : {7, 9, 11}) {
    cliente(c, 1);
    situacao({.cliente = c, .situacao = 7});
  }
  // Neither list is made only of codes separated by single commas, so both are refused.
  gerar("1) or (1=1", "0");
  gerar("7,,9", "0");
  EXPECT_THAT(log(),
              ElementsAre("Erro no processo de situações financeiras. A lista de clientes \"1) or (1=1\" "
                          "não é uma lista de códigos de clientes separados por vírgula.",
                          "Erro no processo de situações financeiras. A lista de clientes \"7,,9\" "
                          "não é uma lista de códigos de clientes separados por vírgula."));
  // Neither refused run recorded any call.
  EXPECT_THAT(nomesChamados(), IsEmpty());
  // Client 11 is not listed and keeps situation 7. Clients 7 and 9 meet no condition 0 item and
  // are reset to 2.
  gerar("7, 9", "0");
  EXPECT_THAT(novasSituacoes(), ElementsAre("7|2|2|FALSE|FALSE|null|null", "9|2|2|FALSE|FALSE|null|null"));
}

TEST_F(SituacoesAutomaticas, ARunThatCannotHaveTheRunLockInTimeChangesNothing) {
  // The run waits one second for the run lock before giving up.
  inst.config().WriteParametro("SERVER", "FINANCEIRO_ESPERA_SEGUNDOS", 1);
  cliente(7, 1);
  situacao({.cliente = 7, .situacao = 7});
  {
    // While posse is in scope another holder owns the lock, so gerar() times out. Leaving the
    // block releases it.
    const auto posse = ambienteFinanceiro->trava().segura();
    gerar();
  }
  EXPECT_THAT(log(),
              ElementsAre("Erro no processo de situações financeiras. Outro processo financeiro automático "
                          "está em execução e não terminou no tempo de espera."));
  EXPECT_THAT(nomesChamados(), IsEmpty());
  // With the lock free, the same client is now reset to 2.
  gerar();
  EXPECT_EQ(situacaoAtual(7), "2");
}

}  // namespace
}  // namespace zyn::accounting_finance::test
