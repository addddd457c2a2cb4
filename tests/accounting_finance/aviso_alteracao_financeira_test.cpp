// The notice e-mail of the situation rules as a loopback SMTP peer receives
// it after runs over TCP: who gets which rows, the texts without accents,
// a run of 1,600 changes, and a peer that is not there.

#include <gmock/gmock.h>

#include "accounting_finance/finance/aviso_alteracao_financeira.h"
#include "situacoes_fixture.h"
#include "support/free_port.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Each test builds clients, situations and subscribers, runs gerar, then reads what the loopback
// SMTP peer received through smtp(), html(n) and destinatarios(n), counting messages from 1.
class AvisoAlteracaoFinanceira : public SituacoesFixture {
 protected:
  // Clients of plan 1 set by a user in situation 7; a run with no condition
  // returns each to situation 2.
  void clientesSuspensos(std::initializer_list<int> codigos) {
    for (int c : codigos) {
      // The name gives the cell text that clientesDaMensagem returns, for example "7 - Cliente 7"
      // for code 7.
      cliente(c, 1, "Cliente " + std::to_string(c));
      situacao({.cliente = c, .situacao = 7});
    }
  }
  // The client cells of the nth message, in order.
  std::vector<std::string> clientesDaMensagem(int n) {
    std::vector<std::string> r;
    // Keeps only plain top-aligned cells that close on their own line. The centred situation cells
    // fail the prefix because `align` follows `"top"`, bold cells are dropped, and a multi-line
    // note cell has no closing tag on its line.
    for (const std::string& linha : splitLines(html(n)))
      if (linha.starts_with("<td valign=\"top\">") && !linha.starts_with("<td valign=\"top\"><b>") &&
          linha.ends_with("</td>"))
        r.push_back(linha.substr(17, linha.size() - 22));
    return r;
  }
};

TEST_F(AvisoAlteracaoFinanceira, ASubscriptionForTheClientAndForAllShowsTheClientTwice) {
  smtp();
  clientesSuspensos({7});
  // The last argument is the subscribed client, and 0 subscribes to every client. Both rows match
  // client 7, so one message lists it twice.
  assinante(1, "Ana", "ana@escritorio.test", 7);
  assinante(1, "Ana", "ana@escritorio.test", 0);
  gerar("", "");
  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(clientesDaMensagem(1), ElementsAre("7 - Cliente 7", "7 - Cliente 7"));
}

TEST_F(AvisoAlteracaoFinanceira, UsersSharingAnAddressGetOneMessagePerRunOfTheirRows) {
  smtp();
  clientesSuspensos({7, 8, 9});
  assinante(1, "Ana", "escritorio@escritorio.test", 7);
  assinante(1, "Ana", "escritorio@escritorio.test", 9);
  assinante(2, "Bia", "escritorio@escritorio.test", 8);
  assinante(3, "Caio", "caio@escritorio.test", 8);
  gerar("", "");
  // Rows go out ordered by address, so caio@ comes before escritorio@. Within the shared address,
  // clients 7, 8 and 9 pass through Ana, Bia and Ana again. Each change of user cuts a message,
  // which gives three messages there plus Caio's.
  ASSERT_EQ(smtp().mensagens(), 4);
  EXPECT_THAT(destinatarios(1), ElementsAre("caio@escritorio.test"));
  EXPECT_THAT(clientesDaMensagem(1), ElementsAre("8 - Cliente 8"));
  EXPECT_THAT(clientesDaMensagem(2), ElementsAre("7 - Cliente 7"));
  EXPECT_THAT(html(2), HasSubstr("Prezado(a) Ana"));
  EXPECT_THAT(clientesDaMensagem(3), ElementsAre("8 - Cliente 8"));
  EXPECT_THAT(html(3), HasSubstr("Prezado(a) Bia"));
  EXPECT_THAT(clientesDaMensagem(4), ElementsAre("9 - Cliente 9"));
  EXPECT_THAT(html(4), HasSubstr("Prezado(a) Ana"));
}

TEST_F(AvisoAlteracaoFinanceira, OnlyActiveAccountsAndFinanceControlTypesGetNotices) {
  smtp();
  clientesSuspensos({7});
  // The fifth argument is a flag. Empty, "TRUE" and "null" leave Ana, Bia and Caio out; only
  // Duda's "false" gets a notice.
  assinante(1, "Ana", "ana@escritorio.test", 0, "");
  assinante(2, "Bia", "bia@escritorio.test", 0, "TRUE");
  assinante(3, "Caio", "caio@escritorio.test", 0, "null");
  assinante(4, "Duda", "duda@escritorio.test", 0, "false");
  // Eva has a 'FALSE' flag but is subscribed only under control type 32, and she gets no message.
  exec(
      "insert into TUSUARIO (BDCODUSU, BDNOMUSU, BDEMAIL, BDCONTDESATIVOUSU) values (5, 'Eva', "
      "'eva@escritorio.test', 'FALSE')");
  exec("insert into VCT_CENTRAL_NOTIFICACOES (BDCODUSU, BDCODTIPCTRL, BDCODEMP) values (5, 32, null)");
  gerar("", "");
  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("duda@escritorio.test"));
}

// The lines of the finance log about one user's notice.
std::vector<std::string> avisos(const std::vector<std::string>& log) {
  std::vector<std::string> r;
  for (const std::string& m : log)
    if (m.starts_with("Aviso de alteração de situação financeira: ")) r.push_back(m);
  return r;
}

// Ordered by address, a user without one comes first: left out and logged
// once per run, the others still get their notice.
TEST_F(AvisoAlteracaoFinanceira, UsersWithoutAnAddressAreLeftOutOnceEachAndTheOthersAreTold) {
  smtp();
  clientesSuspensos({7, 8});
  assinante(1, "Sem", "", 7);
  // User 1 has two rows and still appears once in the log for the run.
  assinante(1, "Sem", "", 8);
  assinante(2, "Nula", "", 0);
  // Turns the empty address into null, so both null and empty addresses are covered.
  exec("update TUSUARIO set BDEMAIL = null where BDCODUSU = 2");
  // An address of blanks only counts as none.
  assinante(3, "Branca", "   ", 0);
  assinante(4, "Ana", "ana@escritorio.test", 0);
  gerar("", "");

  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("ana@escritorio.test"));
  // Ana subscribes to every client, so her one message carries both suspended clients.
  EXPECT_THAT(clientesDaMensagem(1), ElementsAre("7 - Cliente 7", "8 - Cliente 8"));
  const std::string prefixo = "Aviso de alteração de situação financeira: o usuário ";
  const std::string sufixo = " não tem endereço de e-mail e não recebe o aviso.";
  EXPECT_THAT(avisos(mensagensLog()),
              UnorderedElementsAre(prefixo + "1 - Sem" + sufixo, prefixo + "2 - Nula" + sufixo,
                                   prefixo + "3 - Branca" + sufixo));
}

// A recipient the server refuses is logged with its user and the next user
// still gets the notice.
TEST_F(AvisoAlteracaoFinanceira, ARefusedRecipientIsLoggedAndTheNextUserIsStillTold) {
  // The address listed here is refused at the recipient stage, with code 550 checked below.
  smtp({"a.recusado@escritorio.test"});
  clientesSuspensos({7});
  assinante(1, "Abel", "a.recusado@escritorio.test", 0);
  assinante(2, "Bia", "bia@escritorio.test", 0);
  gerar("", "");

  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("bia@escritorio.test"));
  const auto log = avisos(mensagensLog());
  ASSERT_THAT(log, SizeIs(1));
  EXPECT_THAT(log[0], StartsWith("Aviso de alteração de situação financeira: o e-mail do usuário 1 - Abel "
                                 "(a.recusado@escritorio.test) foi recusado: "));
  EXPECT_THAT(log[0], HasSubstr("550"));
}

// A message the server refuses after taking its body (a content filter's
// 554) is a refusal of that user's notice, logged with its code: the users
// after it are still told.
TEST_F(AvisoAlteracaoFinanceira, ARefusalAfterTheMessageBodyIsLoggedWithItsCodeAndTheNextUserIsStillTold) {
  // The second list names addresses whose message is refused after the body is sent, with code
  // 554. Abel before and Carla after Bruno are still delivered.
  smtp({}, {"bruno@escritorio.test"});
  clientesSuspensos({7});
  assinante(1, "Abel", "abel@escritorio.test", 0);
  assinante(2, "Bruno", "bruno@escritorio.test", 0);
  assinante(3, "Carla", "carla@escritorio.test", 0);
  gerar("", "");

  ASSERT_EQ(smtp().mensagens(), 2);
  EXPECT_THAT(destinatarios(1), ElementsAre("abel@escritorio.test"));
  EXPECT_THAT(destinatarios(2), ElementsAre("carla@escritorio.test"));
  const auto log = avisos(mensagensLog());
  ASSERT_THAT(log, SizeIs(1));
  EXPECT_THAT(log[0], StartsWith("Aviso de alteração de situação financeira: o e-mail do usuário 2 - Bruno "
                                 "(bruno@escritorio.test) foi recusado: "));
  EXPECT_THAT(log[0], HasSubstr("554"));
}

TEST_F(AvisoAlteracaoFinanceira, TextsLoseTheirAccentsAndATemporaryPreviousSituationIsMarked) {
  smtp();
  cliente(7, 0, "Conceição Ação Ltda");
  // Situation 8 was set 60 days ago. The 3-day temporary situation 5 set 10 days ago has run out,
  // so the run restores 8.
  situacao({.cliente = 7, .chave = 1, .situacao = 8, .diasAtras = 60});
  situacao({.cliente = 7, .chave = 2, .situacao = 5, .diasAtras = 10, .temporaria = "TRUE", .dias = "3"});
  assinante(1, "João", "joao@escritorio.test", 0);
  // The client is on plan 0 instead of clientesSuspensos's plan 1.
  gerar();
  ASSERT_EQ(smtp().mensagens(), 1);
  const auto linhasHtml = splitLines(html(1));
  EXPECT_THAT(linhasHtml,
              testing::Contains("<p>Prezado(a) Joao, <br/>O sistema realizou as seguintes alteracoes de "
                                "situacao financeira:</p>"));
  // The first `<tr>` line opens the client row. The six lines from it are that row, so the HTML
  // must hold at least six lines from there.
  const auto celula = std::find(linhasHtml.begin(), linhasHtml.end(), "<tr>");
  ASSERT_NE(celula, linhasHtml.end());
  EXPECT_THAT(std::vector<std::string>(celula, celula + 6),
              ElementsAre("<tr>", "<td valign=\"top\">7 - Conceicao Acao Ltda</td>",
                          "<td valign=\"top\" align=\"center\">5 - Bloqueado (T)</td>",
                          "<td valign=\"top\" align=\"center\">8 - Cobranca juridica</td>",
                          "<td valign=\"top\">Termino da situacao temporaria.", "</td>"));
}

TEST_F(AvisoAlteracaoFinanceira, SixteenHundredChangesReachEverySubscriberAndTheWholeReportIsLogged) {
  smtp();
  constexpr int kClientes = 1600;
  // One engine-side block creates all 1,600 clients, each suspended (situation 7) for 30 days on
  // plan 1.
  inst.conexao()->ExecuteDirect(
      "execute block as declare c integer = 1; begin while (c <= " + std::to_string(kClientes) +
      ") do begin "
      "insert into VFIN_BASE_TCLIENTE (BDCODCLI, BDNOMCLI, BDCODPLASITFIN) values (:c, 'Cliente ' || :c, 1); "
      "insert into VFIN_BASE_TSITCLIENTE (BDCODCLI, BDCHAVESITCLI, BDCODSITCLI, BDDATASITCLI, BDSITTEMP) "
      "values (:c, 1, 7, current_date - 30, 'FALSE'); c = c + 1; end end");
  assinante(1, "Ana", "ana@escritorio.test", 0);
  // Bia subscribes only to the last client, so her message has one row.
  assinante(2, "Bia", "bia@escritorio.test", kClientes);
  gerar("", "");

  ASSERT_EQ(smtp().mensagens(), 2);
  const auto todos = clientesDaMensagem(1);
  ASSERT_THAT(todos, SizeIs(kClientes));
  // Rows come out in numeric order of client code, 1 first and 1600 last.
  EXPECT_EQ(todos.front(), "1 - Cliente 1");
  EXPECT_EQ(todos.back(), "1600 - Cliente 1600");
  EXPECT_THAT(clientesDaMensagem(2), ElementsAre("1600 - Cliente 1600"));

  std::string relatorio = "Alteração de situação financeira de clientes:\r\n";
  // Each client adds one fixed block with CRLF line ends, giving the full expected report text for
  // the comparison.
  for (int c = 1; c <= kClientes; ++c)
    relatorio +=
        "\r\nCliente: " + std::to_string(c) +
        ".\r\nDe situação Suspenso para situação Ativo.\r\nSituação temporária: Não.\r\nDuração de 0 "
        "dias.\r\nAssunto: Alteração automática de situação financeira.\r\nObservação: Alterado pela "
        "verificação automática de situações financeiras.\r\nBloqueio: Não.\r\n";
  const auto relatorios = this->relatorios();
  ASSERT_THAT(relatorios, SizeIs(1));
  // The single report passes 65535 bytes and must still match the expected text to the last
  // character.
  EXPECT_GT(relatorios[0].size(), 65535u);
  EXPECT_EQ(relatorios[0], relatorio);
}

TEST(DestinatariosAviso, LongClientListsBecomeInListsOfFifteenHundredJoinedByOr) {
  TListaClientesAlterados lista;
  // The list is keyed by the code as text, so iteration is lexicographic: 1, 10, 100, 1000, 1001,
  // which the next check expects.
  for (int c = 1; c <= 3001; ++c) lista[std::to_string(c)].FCodCli = c;
  const std::string sql = sqlDestinatariosAviso(lista);
  EXPECT_THAT(sql, HasSubstr("where bdcodcli in (1,10,100,1000,1001,"));
  EXPECT_THAT(sql, HasSubstr(") or bdcodcli in ("));
  size_t listas = 0;
  for (size_t p = sql.find("bdcodcli in ("); p != std::string::npos; p = sql.find("bdcodcli in (", p + 1))
    ++listas;
  // 3001 codes make two lists of 1500 and one of 1, joined by `or`.
  EXPECT_EQ(listas, 3u);
  TListaClientesAlterados um;
  um["7"].FCodCli = 7;
  // A single client gives one `in` list and no `or`.
  EXPECT_THAT(
      sqlDestinatariosAviso(um),
      StartsWith("select usu.bdcodusu, usu.bdnomusu, usu.bdemail, cli.bdCodCli, cli.bdnomcli from (select "
                 "bdCodCli, bdnomcli from VW_VFIN_CLIENTES_REF where bdcodcli in (7) ) cli inner join"));
}

TEST_F(AvisoAlteracaoFinanceira, ASendThatFailsLeavesTheChangesCommittedAndTheCallCompletes) {
  // SMTP points at a free loopback port where nothing listens, so the send fails.
  linhaSmtp(12, zyn::test::freeLoopbackPort());
  clientesSuspensos({7});
  assinante(1, "Ana", "ana@escritorio.test", 0);
  EXPECT_NO_THROW(gerar("", ""));
  // Client 7 is back in situation 2 even though no notice went out.
  EXPECT_EQ(situacaoAtual(7), "2");
  const auto log = mensagensLog();
  // One line reports the change and one reports the send error, and the report is still written.
  ASSERT_THAT(log, SizeIs(2));
  EXPECT_THAT(
      log[0],
      StartsWith("O processo de situações automáticas alterou a situação financeira de 1 cliente(s)"));
  EXPECT_THAT(log[1], StartsWith("Erro no processo de situações financeiras. "));
  EXPECT_THAT(relatorios(), SizeIs(1));
}

}  // namespace
}  // namespace zyn::accounting_finance::test
