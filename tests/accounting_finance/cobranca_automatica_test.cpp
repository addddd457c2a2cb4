// The automatic billing e-mails: the decision of a rule as a table, then
// runs over TCP on an official database with SMTP row 12 (with a signature)
// on a loopback peer: what a reminder carries, what the run marks and logs,
// which invoices are selected, a test database and a peer that is not there.

#include <gmock/gmock.h>

#include <regex>

#include "accounting_finance/finance/cobranca_automatica.h"
#include "common/text/br_format.h"
#include "situacoes_fixture.h"
#include "support/free_port.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// --- the decision ---

struct CasoDecisao {
  // Label printed when the case fails.
  const char* nome;
  // Due date of the invoice.
  LocalDateTime vencimento;
  // Days from the due date to the first notice; the before-due cases give it negative.
  int32_t diasVenc;  // as selected
  // In these cases 2 notifies after the due date, 0 before it and 1 once on it.
  int32_t notificar;
  // In these cases 0 is none, 1 daily, 2 weekly and 3 monthly; 7 is a period the rule does not
  // know.
  int32_t recorrencia;
  // Repetitions after the first occurrence, as the cases count them.
  int32_t frequencia;
  // Day of the last notice sent, or none if the invoice was never reminded.
  std::optional<LocalDateTime> ultimo;
  // The moment the decision is taken.
  LocalDateTime agora;
  // Whether a notice is due at that moment.
  bool envia;
};

// A local date and time at the start of the given hour.
LocalDateTime dia(int ano, int mes, int d, int hora = 0) { return makeDateTime(ano, mes, d, hora); }

TEST(CobrancaDevida, EachRuleSendsOnItsOccurrencesOnly) {
  const auto v10 = dia(2024, 5, 10);
  const auto v20 = dia(2024, 5, 20);
  const auto v28 = dia(2024, 1, 28);  // + 3 days: 31 January
  // Each case stands alone: `ultimo` stands for the earlier runs, so the cases need no order. The
  // 0-day after-due case shows that one second past midnight on the due date already sends.
  const std::vector<CasoDecisao> casos = {
      // after the due date, 3 days, daily, 2 repetitions: the 13th, 14th and 15th
      {"after due: before its first occurrence", v10, 3, 2, 1, 2, std::nullopt, dia(2024, 5, 12, 23), false},
      {"after due: the 13th", v10, 3, 2, 1, 2, std::nullopt, dia(2024, 5, 13, 8), true},
      {"after due: the 13th again", v10, 3, 2, 1, 2, dia(2024, 5, 13), dia(2024, 5, 13, 18), false},
      {"after due: the 14th", v10, 3, 2, 1, 2, dia(2024, 5, 13), dia(2024, 5, 14, 8), true},
      {"after due: the 15th", v10, 3, 2, 1, 2, dia(2024, 5, 14), dia(2024, 5, 15, 8), true},
      {"after due: the 16th", v10, 3, 2, 1, 2, dia(2024, 5, 15), dia(2024, 5, 16, 8), false},
      // before the due date, 5 days (selected as -5), weekly, 1 repetition
      {"before due: the 14th", v20, -5, 0, 2, 1, std::nullopt, dia(2024, 5, 14, 8), false},
      {"before due: the 15th", v20, -5, 0, 2, 1, std::nullopt, dia(2024, 5, 15, 8), true},
      {"before due: the 22nd is past the due date", v20, -5, 0, 2, 1, dia(2024, 5, 15), dia(2024, 5, 22, 8),
       false},
      // a single notice on the due date
      {"single: the day before", v20, 0, 1, 0, 0, std::nullopt, dia(2024, 5, 19, 8), false},
      {"single: the due date", v20, 0, 1, 0, 0, std::nullopt, dia(2024, 5, 20, 8), true},
      {"single: the due date, sent", v20, 0, 1, 0, 0, dia(2024, 5, 20), dia(2024, 5, 20, 18), false},
      {"single: the day after", v20, 0, 1, 0, 0, std::nullopt, dia(2024, 5, 21, 8), false},
      {"single even with a period", v20, 0, 1, 1, 3, dia(2024, 5, 20), dia(2024, 5, 21, 8), false},
      // after the due date on the due date itself
      {"after due, 0 days: the due date", v20, 0, 2, 1, 1, std::nullopt,
       dia(2024, 5, 20, 0) + std::chrono::seconds(1), true},
      // monthly from 31 January: the last day of February, then 31 March
      {"monthly: 31 January", v28, 3, 2, 3, 2, std::nullopt, dia(2024, 1, 31, 8), true},
      {"monthly: 28 February", v28, 3, 2, 3, 2, dia(2024, 1, 31), dia(2024, 2, 28, 8), false},
      {"monthly: 29 February", v28, 3, 2, 3, 2, dia(2024, 1, 31), dia(2024, 2, 29, 8), true},
      {"monthly: 30 March", v28, 3, 2, 3, 2, dia(2024, 2, 29), dia(2024, 3, 30, 8), false},
      {"monthly: 31 March", v28, 3, 2, 3, 2, dia(2024, 2, 29), dia(2024, 3, 31, 8), true},
      {"monthly: served", v28, 3, 2, 3, 2, dia(2024, 3, 31), dia(2024, 4, 30, 8), false},
      // a period the rules do not know repeats the first occurrence
      {"unknown period", v10, 3, 2, 7, 2, dia(2024, 5, 13), dia(2024, 5, 20, 8), false},
  };
  // cobrancaDevida takes the rule and invoice values as one aggregate, plus the current moment; a
  // failure names the case.
  for (const CasoDecisao& c : casos)
    EXPECT_EQ(cobrancaDevida({c.vencimento, c.diasVenc, c.notificar, c.recorrencia, c.frequencia, c.ultimo},
                             c.agora),
              c.envia)
        << c.nome;
}

TEST(TextoCobranca, PlaceholdersAreReplacedCaseSensitivelyAtEveryOccurrence) {
  // Arguments are the template, the service detail, the recipient name, the due date, the total
  // and the reference. The date becomes dd/mm/yyyy, the total has a decimal comma and no trailing
  // zero, 202403 becomes 03/2024, and the detail goes in as given with its CR.
  EXPECT_EQ(textoCobranca("<DETALHE>|<NOME_DESTINATARIO>|<VENCIMENTO>|<TOTAL>|<TOTAL>|<REFERENCIA>|<total>",
                          "- A\r", "Ana", dia(2024, 3, 5), Money::fromUnits(12345000), "202403"),
            "- A\r|Ana|05/03/2024|1234,5|1234,5|03/2024|<total>");
  // A template without placeholders comes back unchanged.
  EXPECT_EQ(textoCobranca("sem marcadores", "x", "y", dia(2024, 3, 5), Money::fromInteger(2), "202403"),
            "sem marcadores");
}

// --- runs ---

class CobrancaAutomatica : public SituacoesFixture {
 protected:
  // Uses every placeholder, <TOTAL> twice, with CR LF line ends. No break follows <DETALHE>,
  // because each service line brings its own.
  static constexpr std::string_view kModelo =
      "Prezado(a) <NOME_DESTINATARIO>,\r\nServiços:\r\n<DETALHE>Vencimento: <VENCIMENTO>\r\nTotal: <TOTAL> "
      "(<TOTAL>)\r\nReferência: <REFERENCIA>";

  CobrancaAutomatica() {
    // The sender sends nothing while TUPDATE says the database is a test one,
    // as the server's session binding tells it.
    email_ = std::make_unique<jobs::AmbienteEmail>(jobs::AmbienteEmail::Dependencies{
        jobs::AmbienteEmail::Opcoes::ler(inst.config(), inst.pasta(), {}),
        &inst.fabrica(),
        [this] { return inst.escalar("select count(*) from TUPDATE where BDBASETESTE") != "0"; },
        {}});
    // The finance services send through the sender built here.
    ligacoesFinanceiro.email = email_.get();
  }
  // Seeds office 1, two services, finance templates 10 and 11 of system 5, and a template 11 of
  // system 2. The extra spaces in names and descriptions are trimmed in the mail, as the expected
  // texts show.
  void SetUp() override {
    SituacoesFixture::SetUp();
    execs(
        {"insert into TESCRITORIO (BDCODESC, BDNOMESC, BDEMAILESC) values (1, 'Escritório Modelo  ', "
         "'financeiro@escritorio.test')",
         "insert into VCT_BASE_SERVICO (BDCODOBRSER, BDDESCRICAO) values (1, '  Honorários contábeis ')",
         "insert into VCT_BASE_SERVICO (BDCODOBRSER, BDDESCRICAO) values (2, 'Folha de pagamento')",
         "insert into TMENSAGENS_EMAIL (BDCODSIS, BDCHAVE, BDDESC, BDMENSAGEM) values (5, 10, 'Cobrança', " +
             quotedSql(kModelo) + ")",
         "insert into TMENSAGENS_EMAIL (BDCODSIS, BDCHAVE, BDDESC, BDMENSAGEM) values (5, 11, 'Fixo', "
         "'Texto fixo, sem marcadores.')",
         // another module's template of the same key is not the finance's
         "insert into TMENSAGENS_EMAIL (BDCODSIS, BDCHAVE, BDDESC, BDMENSAGEM) values (2, 11, 'Folha', "
         "'Texto da folha.')"});
  }

  // A client with a finance address; the text "null" stores SQL NULL rather than the word, and an
  // empty text stores an empty address.
  void clienteEmail(int codigo, const std::string& nome, const std::string& email) {
    exec("insert into VFIN_BASE_TCLIENTE (BDCODCLI, BDNOMCLI, BDEMAILFINCLI) values (" + d(codigo) + ", " +
         quotedSql(nome) + ", " + (email == "null" ? email : quotedSql(email)) + ")");
  }
  // notificar, days, period, repetitions, template
  void regra(int cliente, int codigo, int notificar, int dias, int recorrencia, int frequencia,
             int modelo = 10) {
    // Each rule belongs to office 1; `codigo` is the rule code that the report prints.
    exec(
        "insert into VFIN_ESC_TCOBRANCAUTOMATICA (BDCODESC, BDCODCLI, BDCODCOBAUT, BDNOTIFICAR, BDDIASVENC, "
        "BDRECORRENCIA, BDFREQUENCIA, BDCODMSGEML) values (1, " +
        d(cliente) + ", " + d(codigo) + ", " + d(notificar) + ", " + d(dias) + ", " + d(recorrencia) + ", " +
        d(frequencia) + ", " + d(modelo) + ")");
  }
  // An invoice of office 1 due `vencidaHa` days ago, with the services given.
  void fatura(int cliente, int chave, int vencidaHa, std::initializer_list<int> servicos = {}) {
    // Code and key are the same number, and each invoice has reference 202403 and total 1234.5,
    // hence 03/2024 and 1234,5 in the expected texts.
    exec(
        "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODESC, BDCODCLI, BDCHAVEFATURA, BDDATAVENC, BDREFFAT, "
        "BDVALORFATURA) values (" +
        d(chave) + ", 1, " + d(cliente) + ", " + d(chave) + ", " + diasAtras(vencidaHa) +
        ", 202403, 1234.5)");
    // Billed services are numbered from 1 in the order given.
    int ordem = 0;
    for (int s : servicos)
      exec(
          "insert into VFIN_ESC_TSERVICOFATURADO (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMSER, "
          "BDCODOBRSER) "
          "values (" +
          d(cliente) + ", 1, " + d(chave) + ", " + d(++ordem) + ", " + d(s) + ")");
  }
  // Starts the peer on SMTP row 12 and gives that row a signature, which the message text ends
  // with.
  void assinatura() {
    smtp();
    exec("update TSMTP_ZYN set BDASSINATURA = 'Atenciosamente, Financeiro' where BDCODIGO = 12");
  }
  // Runs the reminder job through the remote service, as a client would.
  void enviar() { chamada("TFinanceiroMetodos", "EnviaEmailCobrancaAutomatica"); }
  // Each marked invoice as "key|days", where days is the reminder date minus today, so "1|0" is
  // invoice 1 marked today.
  std::vector<std::string> lembretes() {
    return linhas(
        "select BDCHAVEFATURA, BDDATEMLCOBAUT - current_date from VFIN_ESC_TFATURA "
        "where BDDATEMLCOBAUT is not null order by BDCHAVEFATURA");
  }
  // The text/plain body of the nth message, its line breaks as "\n".
  std::string texto(int n) {
    // Reads the peer's summary of message n and takes its text/plain part.
    const JsonValue resumo = smtp().resumo(n);
    for (const auto& parte : jsonRequiredAtPath(resumo, "message.parts", zyn::test::semMembro).elements())
      if (jsonRequired(parte, "content_type", zyn::test::semMembro).text() == "text/plain")
        return replaceAll(jsonRequired(parte, "text", zyn::test::semMembro).text(), "\r\n", "\n");
    // Returned when no text/plain part exists, so the comparison fails with a readable value.
    return "<sem texto>";
  }
  // Today, or `menosDias` days earlier, on the fixture clock, in the form the mail writes dates.
  std::string hoje(int menosDias = 0) { return br::formatDate(clock.now() - std::chrono::days(menosDias)); }
};

TEST_F(CobrancaAutomatica, ADueReminderGoesFromTheOfficeToTheClientAndTheRunIsRecorded) {
  // The rule is after due, 3 days, daily, 2 repetitions, and the invoice fell due 3 days ago, so
  // today is its first occurrence.
  assinatura();
  clienteEmail(7, "Cliente Sete", "financeiro@cliente7.test");
  regra(7, 3, 2, 3, 1, 2);
  fatura(7, 1, 3, {1, 2});
  enviar();

  // ASSERT, because the lines below read message 1.
  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("financeiro@cliente7.test"));
  // The envelope sender and the From header carry the office's address.
  EXPECT_EQ(jsonRequired(smtp().resumo(1), "mail_from", zyn::test::semMembro).text(),
            "financeiro@escritorio.test");
  EXPECT_THAT(cabecalho(1, "From"), HasSubstr("<financeiro@escritorio.test>"));
  EXPECT_THAT(cabecalho(1, "To"), HasSubstr("Cliente Sete"));
  // The office name appears with its trailing spaces trimmed.
  EXPECT_EQ(cabecalho(1, "Subject"), "Escritório Modelo - Notificação de cobrança");
  EXPECT_THAT(cabecalho(1, "Content-Type"), HasSubstr("text/plain"));
  // The detail lists each billed service on its own line, and the signature follows the template
  // on a new line.
  EXPECT_EQ(texto(1),
            "Prezado(a) Cliente Sete,\nServiços:\n- Honorários contábeis\n- Folha de pagamento\n"
            "Vencimento: " +
                hoje(3) +
                "\nTotal: 1234,5 (1234,5)\nReferência: 03/2024\n"
                "Atenciosamente, Financeiro\n");
  // SMTP carries no bare CR: the detail's line ends leave as CR LF.
  const std::string bruto = jobs::test::lerTexto(smtp().eml(1));
  // Any CR not followed by LF in the raw message fails here.
  EXPECT_FALSE(std::regex_search(bruto, std::regex("\r[^\n]")));

  // The invoice's reminder date is today.
  EXPECT_THAT(lembretes(), ElementsAre("1|0"));
  EXPECT_THAT(mensagensLog(),
              ElementsAre("Iniciando processo de envio de e-mail de cobrança automática.",
                          "Processo de envio de e-mail de cobrança automática entregou 1 e-mails."));
  // The summary also goes to the report, with one line per reminder giving office, client, rule
  // code and period, "Diária" for period 1.
  EXPECT_THAT(relatorios(),
              ElementsAre("Processo de envio de e-mail de cobrança automática entregou 1 e-mails.\r\n\r\n"
                          "-Escritório: 1 | Cliente: 7 | Cobrança: 3 | Diária"));
  // The run calls the logging procedure exactly once.
  const auto chamadas = linhas("select ARGS from TEST_CALLS where NAME = 'SP_INSERIR_LOG'");
  ASSERT_THAT(chamadas, SizeIs(1));
  EXPECT_THAT(chamadas[0], HasSubstr("|Servidor|Servidor|ServidorZYN|Thread de envio de e-mail de cobrança "
                                     "automática.|NULL|VFIN_ESC_TFATURA|NULL|FALSE|current_date"));
  // The competence is set to the current year and month.
  EXPECT_THAT(linhas("select ARGS from TEST_CALLS where NAME = 'SP_SETA_COMPETENCIA'"),
              ElementsAre(br::formatDateTime(clock.now(), "yyyymm")));

  // The same day again: the invoice was reminded today.
  enviar();
  // No second message is sent.
  EXPECT_EQ(smtp().mensagens(), 1);
  EXPECT_EQ(mensagensLog().back(),
            "Processo de envio de e-mail de cobrança automática finalizou sem nenhum e-mail disparado.");
  // A run that sends nothing adds no report.
  EXPECT_THAT(relatorios(), SizeIs(1));
}

TEST_F(CobrancaAutomatica, OnlyOpenInvoicesOfClientsWithAFinanceAddressAreRemindedAndTemplatesMayBeFixed) {
  // Clients 7 to 9 each have a single notice due today that must not go out: 7's invoice has a
  // receipt, 8's address is empty and 9's is NULL.
  smtp();
  clienteEmail(7, "Sete", "sete@cliente.test");  // its invoice has a dated receipt
  clienteEmail(8, "Oito", "");
  clienteEmail(9, "Nove", "null");
  clienteEmail(10, "Dez", "dez@cliente.test");
  for (int c : {7, 8, 9}) {
    regra(c, 1, 1, 0, 0, 0);
    fatura(c, c, 0);
  }
  exec(
      "insert into VFIN_ESC_TRECEBIMENTOFATURA (BDCODCLI, BDCODESC, BDCHAVEFATURA, BDORDEMREC, BDDATAREC) "
      "values (7, 1, 7, 1, current_date)");
  // Client 10's rule uses template 11, and only system 5's text of that key is taken.
  regra(10, 1, 1, 0, 0, 0, 11);
  fatura(10, 10, 0, {1});
  enviar();

  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("dez@cliente.test"));
  EXPECT_EQ(texto(1), "Texto fixo, sem marcadores.\n");  // no signature on row 12 or 1
  // Only client 10's invoice is marked.
  EXPECT_THAT(lembretes(), ElementsAre("10|0"));
}

TEST_F(CobrancaAutomatica, TwoRulesDueTheSameDaySendOneReminderByTheLowerRule) {
  smtp();
  clienteEmail(7, "Sete", "sete@cliente.test");
  // Two rules after the due date by 3 days, code 9 weekly with one repetition and code 4 daily
  // with two; both fall today.
  regra(7, 9, 2, 3, 2, 1);
  regra(7, 4, 2, 3, 1, 2);
  fatura(7, 1, 3);
  enviar();

  // One message for the invoice, and the report names rule 4 with its daily period.
  EXPECT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(relatorios(),
              ElementsAre("Processo de envio de e-mail de cobrança automática entregou 1 e-mails."
                          "\r\n\r\n-Escritório: 1 | Cliente: 7 | Cobrança: 4 | Diária"));
}

TEST_F(CobrancaAutomatica, OnATestDatabaseNothingIsSentOrMarked) {
  smtp();
  // The flag row makes the sender's test-database check answer true.
  exec("insert into TUPDATE (BDBASETESTE) values (true)");
  clienteEmail(7, "Sete", "sete@cliente.test");
  regra(7, 1, 1, 0, 0, 0);
  fatura(7, 1, 0);
  enviar();

  EXPECT_EQ(smtp().mensagens(), 0);
  EXPECT_THAT(lembretes(), IsEmpty());
  EXPECT_EQ(mensagensLog().back(),
            "Processo de envio de e-mail de cobrança automática finalizou sem nenhum e-mail disparado.");
  EXPECT_THAT(relatorios(), IsEmpty());
}

TEST_F(CobrancaAutomatica, APeerThatIsNotListeningMarksNothingAndTheCallFailsAfterTheSummary) {
  // Row 12 points at a free loopback port, so nothing answers there.
  linhaSmtp(12, zyn::test::freeLoopbackPort());
  clienteEmail(7, "Sete", "sete@cliente.test");
  regra(7, 1, 1, 0, 0, 0);
  fatura(7, 1, 0);
  // erro returns the error class and message; only a nonempty message is required.
  EXPECT_FALSE(erro("TFinanceiroMetodos", "EnviaEmailCobrancaAutomatica", {}).second.empty());

  // Nothing is marked, the log still holds the start and the nothing-sent summary, and no report
  // is written.
  EXPECT_THAT(lembretes(), IsEmpty());
  EXPECT_THAT(
      mensagensLog(),
      ElementsAre(
          "Iniciando processo de envio de e-mail de cobrança automática.",
          "Processo de envio de e-mail de cobrança automática finalizou sem nenhum e-mail disparado."));
  EXPECT_THAT(relatorios(), IsEmpty());
}

// Rows come by client: a refused address or an invalid message is logged
// with its invoice and the later invoices are still reminded; the summary
// counts the refusals, and the refused invoices stay unmarked.
TEST_F(CobrancaAutomatica, ARefusedAddressIsLoggedWithItsInvoiceAndLaterInvoicesAreStillReminded) {
  // The peer refuses the first address; client 8's address carries CR LF and a Bcc header, which
  // makes its message invalid.
  smtp({"recusado@cliente.test"});
  clienteEmail(7, "Sete", "recusado@cliente.test");
  clienteEmail(8, "Oito", "oito@cliente.test\r\nBcc: outro@cliente.test");
  clienteEmail(9, "Nove", "nove@cliente.test");
  for (int c : {7, 8, 9}) {
    regra(c, 1, 1, 0, 0, 0);
    fatura(c, c, 0);
  }
  enviar();

  // Only client 9 receives.
  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("nove@cliente.test"));
  EXPECT_THAT(lembretes(), ElementsAre("9|0"));
  const auto log = mensagensLog();
  // Start, the two refusals in client order, then the summary.
  ASSERT_THAT(log, SizeIs(4));
  EXPECT_THAT(log[1],
              StartsWith("E-mail de cobrança automática recusado (Escritório: 1 | Cliente: 7 | Fatura: 7 | "
                         "recusado@cliente.test): "));
  // The refusal text carries the peer's reply code.
  EXPECT_THAT(log[1], HasSubstr("550"));
  EXPECT_THAT(
      log[2],
      StartsWith("E-mail de cobrança automática recusado (Escritório: 1 | Cliente: 8 | Fatura: 8 | "));
  EXPECT_EQ(
      log[3],
      "Processo de envio de e-mail de cobrança automática entregou 1 e-mails. 2 e-mail(s) recusado(s).");
  // The report lists only delivered reminders; a rule with period 0 adds no period to its line.
  EXPECT_THAT(
      relatorios(),
      ElementsAre("Processo de envio de e-mail de cobrança automática entregou 1 e-mails. 2 e-mail(s) "
                  "recusado(s).\r\n\r\n-Escritório: 1 | Cliente: 9 | Cobrança: 1"));

  // The next run tries the refused ones again, alone.
  enviar();
  // Both are refused again, so the count stays at 1 and the summary counts 2 refusals once more.
  EXPECT_EQ(smtp().mensagens(), 1);
  EXPECT_EQ(
      mensagensLog().back(),
      "Processo de envio de e-mail de cobrança automática finalizou sem nenhum e-mail disparado. 2 e-mail(s) "
      "recusado(s).");
}

// The server refuses one reminder after taking its body (a size limit's
// 552): that invoice stays unmarked and is logged with the code; the run
// goes on and reminds the next one.
TEST_F(CobrancaAutomatica, ARefusalAfterTheMessageBodyLeavesItsInvoiceUnmarkedAndTheRunGoesOn) {
  smtp({}, {"sete@cliente.test=552"});
  clienteEmail(7, "Sete", "sete@cliente.test");
  clienteEmail(9, "Nove", "nove@cliente.test");
  for (int c : {7, 9}) {
    regra(c, 1, 1, 0, 0, 0);
    fatura(c, c, 0);
  }
  enviar();

  ASSERT_EQ(smtp().mensagens(), 1);
  EXPECT_THAT(destinatarios(1), ElementsAre("nove@cliente.test"));
  EXPECT_THAT(lembretes(), ElementsAre("9|0"));
  const auto log = mensagensLog();
  // Start, the refusal, then the summary.
  ASSERT_THAT(log, SizeIs(3));
  EXPECT_THAT(log[1],
              StartsWith("E-mail de cobrança automática recusado (Escritório: 1 | Cliente: 7 | Fatura: 7 | "
                         "sete@cliente.test): "));
  EXPECT_THAT(log[1], HasSubstr("552"));
  EXPECT_EQ(
      log[2],
      "Processo de envio de e-mail de cobrança automática entregou 1 e-mails. 1 e-mail(s) recusado(s).");
}

TEST_F(CobrancaAutomatica, ARunThatCannotHaveTheRunLockInTimeFailsWithItsTextAndSendsNothing) {
  smtp();
  // The run waits at most 1 second for the run lock.
  inst.config().WriteParametro("SERVER", "FINANCEIRO_ESPERA_SEGUNDOS", 1);
  clienteEmail(7, "Sete", "sete@cliente.test");
  regra(7, 1, 1, 0, 0, 0);
  fatura(7, 1, 0);
  {
    // Holds the run lock until the end of this block, so the remote run times out waiting for it.
    const auto posse = ambienteFinanceiro->trava().segura();
    // The error text is the lock's timeout constant.
    EXPECT_EQ(erro("TFinanceiroMetodos", "EnviaEmailCobrancaAutomatica", {}).second,
              TravaProcessosFinanceiros::kTempoEsgotado);
  }
  EXPECT_EQ(smtp().mensagens(), 0);
  // The run fails before it logs its start.
  EXPECT_THAT(mensagensLog(), IsEmpty());
  // With the lock released, the same run sends the reminder.
  enviar();
  EXPECT_EQ(smtp().mensagens(), 1);
}

}  // namespace
}  // namespace zyn::accounting_finance::test
