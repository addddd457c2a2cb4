/*
 * Sets up tests that drive the automatic financial-situation run through the server's call path
 * and then inspect the database, logerr.xml and the SMTP peer. The constructor builds the e-mail
 * environment and places it in ligacoesFinanceiro. SetUp routes external-resource error messages
 * into messageLog and seeds the situation codes. A test writes clients, plan items, situations,
 * invoices and subscribers through the insert helpers, and may start the peer with smtp(), which
 * also writes its TSMTP_ZYN row. It then calls gerar() and reads the results back through the
 * query helpers.
 */
#pragma once
// The automatic financial-situation rules over TCP on a fresh official
// database: the message log written to logerr.xml as on the server, the
// server's e-mail (a plain SMTP peer with log-in on loopback, as SMTP row 12,
// when a test stands it up), and helpers that write the clients, plans,
// situations and invoices and read back what a run left.

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounting_finance_fixture.h"
#include "common/text/text.h"
#include "jobs/email/email_servidor.h"
#include "jobs/email/smtp_fixture.h"
#include "platform/process.h"
#include "remote_methods/recursos_externos.h"
#include "server_host/status_files.h"
#include "support/json_args.h"
#include "support/linhas_consulta.h"

namespace zyn::accounting_finance::test {

namespace fs = std::filesystem;

class SituacoesFixture : public AccountingFinanceFixture {
 protected:
  // Log-in user of the SMTP peer. linhaSmtp also writes it as BDUSUARIO of the TSMTP_ZYN row, so
  // the peer accepts the server's log-in.
  static constexpr std::string_view kUsuarioSmtp = "avisos@escritorio.test";
  // Password paired with the user above, both in the peer's credential list and in the TSMTP_ZYN
  // row.
  static constexpr std::string_view kSenhaSmtp = "s3nh@-smtp";

  // Runs before SetUp. Options are read from the instance's config and folder. The third
  // dependency is a callable that always returns false. ligacoesFinanceiro keeps only a raw
  // pointer, so email_ must stay alive for as long as any run can send mail.
  SituacoesFixture() {
    email_ = std::make_unique<jobs::AmbienteEmail>(
        jobs::AmbienteEmail::Dependencies{jobs::AmbienteEmail::Opcoes::ler(inst.config(), inst.pasta(), {}),
                                          &inst.fabrica(),
                                          [] { return false; },
                                          {}});
    ligacoesFinanceiro.email = email_.get();
  }
  // The base SetUp must run first, because everything below uses inst and globais.
  void SetUp() override {
    AccountingFinanceFixture::SetUp();
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    ligacoes.config = &inst.config();
    // Every error message from the external resources is logged at kErro, so it lands in
    // logerr.xml, where mensagensLog reads it.
    ligacoes.logMensagemErro = [this](std::string_view m) {
      messageLog.MeuLogMessage(m, server_host::MessageLog::kErro, 0, 0, true);
    };
    globais.recursosExternos().ligar(std::move(ligacoes));
    // Items default to situation 5 and Situacao to situation 2. Seeding these codes lets tests use
    // those defaults without writing the table.
    execs({"insert into VFIN_BASE_TTABSITCLI values (2, 'Ativo')",
           "insert into VFIN_BASE_TTABSITCLI values (5, 'Bloqueado')",
           "insert into VFIN_BASE_TTABSITCLI values (6, 'Inadimplente')",
           "insert into VFIN_BASE_TTABSITCLI values (7, 'Suspenso')",
           "insert into VFIN_BASE_TTABSITCLI values (8, 'Cobrança jurídica')"});
  }
  // client_ is reset before server_ is stopped. Both happen in the body, so messageLog, a member
  // destroyed only after the body, still exists while the sessions finish.
  ~SituacoesFixture() override {
    client_.reset();
    if (server_) server_->stop();  // the sessions end before the log they write
  }

  // --- writing the data ---
  void execs(std::initializer_list<std::string> sqls) {
    // All statements share one connection taken here, whereas exec goes through inst.executar one
    // statement at a time.
    const auto conexao = inst.conexao();
    for (const std::string& sql : sqls) conexao->ExecuteDirect(sql);
  }
  void exec(const std::string& sql) { inst.executar(sql); }
  static std::string d(int64_t v) { return std::to_string(v); }
  // A date `dias` days before the database's today, as SQL.
  static std::string diasAtras(int dias) { return "dateadd(" + d(-dias) + " day to current_date)"; }

  // A plan of 0 or below writes SQL null, giving a client without a situation plan. The name goes
  // through quotedSql, so quotes inside it are escaped.
  void cliente(int codigo, int plano, const std::string& nome = "Cliente") {
    exec("insert into VFIN_BASE_TCLIENTE (BDCODCLI, BDNOMCLI, BDCODPLASITFIN) values (" + d(codigo) + ", " +
         quotedSql(nome) + ", " + (plano > 0 ? d(plano) : "null") + ")");
  }
  // One row of a situation plan. valor is inserted as raw SQL text, not quoted, so it must be a
  // number or "null". A parametro of 0 becomes null.
  struct Item {
    int plano = 1;
    int item = 1;
    int condicao = 1;
    int quantidade = 0;
    int situacao = 5;
    bool bloqueia = false;
    int prorrogacao = 0;
    std::string valor = "null";
    int parametro = 0;
  };
  // bloqueia is written as the text 'TRUE' or 'FALSE', not as a SQL boolean.
  void item(const Item& i) {
    exec(
        "insert into VFIN_BASE_TPLANOSITFIN_ITENS (BDCODPLASITFIN, BDCODITEMSITFIN, BDCODCONDSITFIN, "
        "BDQTDCOND, "
        "BDVLRCOND, BDCODSITCLIPARAM, BDCODSITCLI, BDBLOQCLI, BDDIASPRORROG) values (" +
        d(i.plano) + ", " + d(i.item) + ", " + d(i.condicao) + ", " + d(i.quantidade) + ", " + i.valor +
        ", " + (i.parametro > 0 ? d(i.parametro) : "null") + ", " + d(i.situacao) + ", '" +
        (i.bloqueia ? "TRUE" : "FALSE") + "', " + d(i.prorrogacao) + ")");
  }
  // One stored situation of a client. diasAtras sets its date relative to the database's today.
  // dias is raw SQL, so "null" stays null. A plano or item of 0 is written as null, and BDBLOQCLI
  // is always written 'FALSE'.
  struct Situacao {
    int cliente = 0;
    int chave = 1;
    int situacao = 2;
    int diasAtras = 30;
    std::string temporaria = "FALSE";
    std::string dias = "null";  // length of a temporary one
    int plano = 0;
    int item = 0;
  };
  void situacao(const Situacao& s) {
    exec(
        "insert into VFIN_BASE_TSITCLIENTE (BDCODCLI, BDCHAVESITCLI, BDCODSITCLI, BDDATASITCLI, BDSITTEMP, "
        "BDDIASSITTEMP, BDBLOQCLI, BDCODPLASITFIN, BDCODITEMSITFIN) values (" +
        d(s.cliente) + ", " + d(s.chave) + ", " + d(s.situacao) + ", " + diasAtras(s.diasAtras) + ", " +
        quotedSql(s.temporaria) + ", " + s.dias + ", 'FALSE', " + (s.plano > 0 ? d(s.plano) : "null") + ", " +
        (s.item > 0 ? d(s.item) : "null") + ")");
  }
  // `quantas` invoices of the client, due `vencidaHa` days ago, with an open balance of `pendente` each.
  void faturas(int cliente, int quantas, int vencidaHa = 10, const std::string& pendente = "100") {
    // fatura_ keeps counting across calls, so codes and keys never repeat within a test. For
    // example, faturas(3, 2) then faturas(4, 1) gives invoices 1 and 2 to client 3 and invoice 3
    // to client 4. The issue date is ten days before the due date: with vencidaHa 10, an invoice
    // falls due 10 days ago and was issued 20 days ago.
    for (int i = 0; i < quantas; ++i) {
      ++fatura_;
      exec(
          "insert into VFIN_ESC_TFATURA (BDCODFAT, BDCODCLI, BDCHAVEFATURA, BDDATAVENC, BDDATAFATURA, "
          "BDTOTPENDENTE) values (" +
          d(fatura_) + ", " + d(cliente) + ", " + d(fatura_) + ", " + diasAtras(vencidaHa) + ", " +
          diasAtras(vencidaHa + 10) + ", " + pendente + ")");
    }
  }
  // A user subscribed to the finance notices of one client (0: all).
  void assinante(int usuario, const std::string& nome, const std::string& email, int clienteAssinado,
                 const std::string& desativado = "FALSE") {
    // The user row is written only the first time its code appears. Later calls with the same code
    // add just another subscription, and their name, e-mail and desativado are ignored. A
    // desativado of "null" becomes SQL null; anything else is quoted.
    if (usuarios_.insert(usuario).second)
      exec("insert into TUSUARIO (BDCODUSU, BDNOMUSU, BDEMAIL, BDCONTDESATIVOUSU) values (" + d(usuario) +
           ", " + quotedSql(nome) + ", " + quotedSql(email) + ", " +
           (desativado == "null" ? "null" : quotedSql(desativado)) + ")");
    // Control types 31 and 32 are inserted once per fixture. Inserting them again would repeat
    // their keys.
    if (!tipoControle_) {
      execs({"insert into VCT_BASE_TIPOCONTROLE values (31, '5.01')",
             "insert into VCT_BASE_TIPOCONTROLE values (32, '4.01')"});
      tipoControle_ = true;
    }
    // The subscription always uses control type 31. A client of 0 or below writes null, which the
    // comment above describes as a subscription to all clients.
    exec("insert into VCT_CENTRAL_NOTIFICACOES (BDCODUSU, BDCODTIPCTRL, BDCODEMP) values (" + d(usuario) +
         ", 31, " + (clienteAssinado > 0 ? d(clienteAssinado) : "null") + ")");
  }

  // The SMTP peer as row 12 of TSMTP_ZYN, its log-in user the sender;
  // `recusados` (read when the peer starts) are recipients it refuses at
  // RCPT, `recusadosAposDados` those whose message it refuses after its end.
  jobs::test::SmtpPeer& smtp(const std::vector<std::string>& recusados = {},
                             const std::vector<std::string>& recusadosAposDados = {}) {
    // The peer starts only on the first call. The refusal lists given on any later call are
    // ignored, and row 12 is written only once.
    if (!smtp_) {
      smtp_ = std::make_unique<jobs::test::SmtpPeer>(
          processos_, jobs::test::SmtpPeer::Modo::plain,
          std::vector<std::string>{std::string(kUsuarioSmtp) + ":" + std::string(kSenhaSmtp)}, fs::path(),
          fs::path(), recusados, recusadosAposDados);
      linhaSmtp(12, smtp_->port());
    }
    return *smtp_;
  }
  // Points the row at the loopback address and the given port, with the fixture's user and
  // password. Auth type 1 and TLS off are the values the peer's plain mode is paired with here.
  void linhaSmtp(int codigo, int porta) {
    exec(
        "insert into TSMTP_ZYN (BDCODIGO, BDSERVIDOR, BDUSUARIO, BDSENHA, BDPORTA, BDAUTHTYPE, BDUSETLS, "
        "BDSSLMETHOD) values (" +
        d(codigo) + ", '127.0.0.1', " + quotedSql(kUsuarioSmtp) + ", " + quotedSql(kSenhaSmtp) + ", " +
        d(porta) + ", 1, 0, 0)");
  }

  // --- a run ---
  void gerar(const std::string& clientes = "", const std::string& condicoes = "0") {
    // Both lists go as strings. The empty client list and "0" are the defaults a run receives when
    // a test passes nothing.
    chamada("TFinanceiroMetodos", "GerarSituacoesAutomaticas", {s(clientes), s(condicoes)});
  }

  // --- reading back ---
  std::vector<std::string> linhas(const std::string& sql) {
    // Null columns come back as the text "null", and each row is its columns joined as
    // linhasConsulta joins them.
    const auto c = inst.conexao();
    return zyn::test::linhasConsulta(c.get(), sql, "null");
  }
  // client|key|situation|today?|temp|block|plan|item of the records written today.
  std::vector<std::string> novasSituacoes() {
    // Keeps only the rows dated today, that is, those a run just wrote, ordered by client and then
    // key.
    return linhas(
        "select BDCODCLI, BDCHAVESITCLI, BDCODSITCLI, BDSITTEMP, BDBLOQCLI, BDCODPLASITFIN, BDCODITEMSITFIN "
        "from VFIN_BASE_TSITCLIENTE where BDDATASITCLI = current_date order by BDCODCLI, BDCHAVESITCLI");
  }
  // The situation of the client's highest key.
  std::string situacaoAtual(int cliente) {
    // Sorting by key in descending order and taking the first row yields the highest key. A client
    // with no rows reads "<nenhuma>".
    const auto r =
        linhas("select first 1 BDCODSITCLI from VFIN_BASE_TSITCLIENTE where BDCODCLI = " + d(cliente) +
               " order by BDCHAVESITCLI desc");
    return r.empty() ? "<nenhuma>" : r[0];
  }
  std::vector<std::string> observacoes(int cliente) {
    // Each observation comes back as subject and text, in key order and then in the order column's
    // order.
    return linhas("select BDASSUNTO, BDOBSSIT from VFIN_BASE_TSITCLIENTEOBS where BDCODCLI = " + d(cliente) +
                  " order by BDCHAVESITCLI, BDORDEMOBS");
  }
  std::vector<std::string> prorrogacoes(int cliente) {
    // Dates come back as day differences from today. A registration planned and executed today
    // reads "…|0|0". One not yet executed reads "pendente" in the last column.
    return linhas(
        "select BDORDEMPRORROG, BDCODPLASITFIN, BDCODITEMSITFIN, BDDATAPREVIA - current_date, "
        "iif(BDDATAEXECITEM is null, 'pendente', BDDATAEXECITEM - current_date) from "
        "VFIN_ESC_TREGPRORROGSITCLI "
        "where BDCODCLI = " +
        d(cliente) + " order by BDORDEMPRORROG");
  }
  // The whole report each audit-log call received.
  std::vector<std::string> relatorios() {
    // Each recorded call to SP_INSERIR_LOG in TEST_CALLS, oldest first, returned as its whole
    // argument text.
    return linhas("select ARGS_TEXTO from TEST_CALLS where NAME = 'SP_INSERIR_LOG' order by ID");
  }
  std::vector<std::string> nomesChamados() { return linhas("select NAME from TEST_CALLS order by ID"); }
  // The messages of logerr.xml, in order.
  std::vector<std::string> mensagensLog() {
    std::vector<std::string> r;
    // When lerLogErr yields nothing, for example because no log file was written, the result is
    // empty.
    if (const auto registros = server_host::lerLogErr(inst.pasta() / "logerr.xml"))
      for (const auto& registro : *registros) r.push_back(registro.bdMENSAGEM);
    return r;
  }
  // The log's messages, each with its "(hh:mm:ss)" written "(tempo)".
  std::vector<std::string> mensagensLogSemTempo() {
    std::vector<std::string> r;
    for (std::string m : mensagensLog()) {
      // The last " (" is replaced only when it opens a tail of exactly 13 characters ending in
      // ")." Any other message is kept unchanged.
      const size_t p = m.rfind(" (");
      if (p != std::string::npos && m.size() == p + 13 && m.ends_with(").")) m = m.substr(0, p) + " (tempo).";
      r.push_back(std::move(m));
    }
    return r;
  }

  // The text of the HTML part of the peer's nth message.
  std::string html(int n) {
    // Returns the text of the first part that has a text member and a content_type of exactly
    // text/html. A message without one reads "<sem html>".
    const JsonValue resumo = smtp().resumo(n);
    for (const auto& parte : jsonRequiredAtPath(resumo, "message.parts", zyn::test::semMembro).elements())
      if (parte.find("text") &&
          jsonRequired(parte, "content_type", zyn::test::semMembro).text() == "text/html")
        return jsonRequired(parte, "text", zyn::test::semMembro).text();
    return "<sem html>";
  }
  std::string cabecalho(int n, std::string_view nome) {
    const JsonValue resumo = smtp().resumo(n);
    // Headers arrive as [name, value] pairs. Names are compared ignoring case, and the first match
    // wins.
    for (const auto& par : jsonRequiredAtPath(resumo, "message.headers", zyn::test::semMembro).elements())
      if (equalsIgnoreCase(par.elements()[0].text(), nome)) return par.elements()[1].text();
    return "<sem " + std::string(nome) + ">";
  }
  std::vector<std::string> destinatarios(int n) {
    std::vector<std::string> r;
    const JsonValue resumo = smtp().resumo(n);
    // The recipients are returned as the peer recorded them for message n.
    for (const auto& e : jsonRequired(resumo, "rcpt", zyn::test::semMembro).elements()) r.push_back(e.text());
    return r;
  }

  // Declared before messageLog, so it already exists when messageLog is built with it.
  FakeSleeper sleeperLog;
  server_host::MessageLog messageLog{inst.pasta() / "logerr.xml", clock, sleeperLog};
  // Owns the environment whose raw pointer the constructor gave to ligacoesFinanceiro.
  std::unique_ptr<jobs::AmbienteEmail> email_;

 private:
  // Declared before smtp_, so the registry outlives the peer process it launched.
  platform::ProcessRegistry processos_{inst.pasta()};
  std::unique_ptr<jobs::test::SmtpPeer> smtp_;
  // User codes already inserted, which keeps assinante from writing a user twice.
  std::set<int> usuarios_;
  bool tipoControle_ = false;
  // Last invoice code handed out; the next invoice gets this value plus one.
  int fatura_ = 0;
};

}  // namespace zyn::accounting_finance::test
