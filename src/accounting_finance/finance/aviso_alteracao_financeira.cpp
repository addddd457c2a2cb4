// One sender for every message of the call. The recipients' rows come
// ordered by e-mail address and client, and a message ends where the user
// code changes: a user subscribed for a client and for all clients sees
// that client twice, and two users sharing an address whose rows
// interleave get one message per run of their rows, as the finance module
// always sent them. The body lines are the module's own, the client rows
// left unclosed.
//
// A user without a usable address (none, or blanks only) is left out and
// logged once per call: with the rows ordered by address such a user comes
// first, and a message without a recipient would fail before anyone else
// got theirs. A send refused for that message alone (an invalid message, a
// recipient the server refuses) is logged with its user and the next user
// still gets theirs; a connection, TLS or log-in failure raises as before.

#include "accounting_finance/finance/aviso_alteracao_financeira.h"

#include <memory>
#include <set>
#include <vector>

#include "accounting_finance/finance/ambiente_financeiro.h"
#include "accounting_finance/finance/execute_sql.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "jobs/email/email_servidor.h"

namespace zyn::accounting_finance {

namespace {

constexpr int32_t kSistemaSmtp = 12;
constexpr std::string_view kSqlRemetente =
    "select first 1 bdcodigo, bdusuario from TSMTP_ZYN where bdcodigo in (1,12) order by bdcodigo desc";

// The accents of a text taken out (the same table as fTiraAcentos).
std::string ReplaceSpecialChar(std::string_view texto) { return fTiraAcentos(texto); }

std::string texto(const TSQLQueryZYN& q, std::string_view coluna) {
  return q.FieldByName(coluna).asString().value_or("");
}

std::unique_ptr<TSQLQueryZYN> abre(TFinanceiroMetodos& m, std::string_view sql, TSQLConnectionZYN* conexao) {
  auto query = ExecuteSql(m, sql, false, conexao);
  query->raiseIfClosed();
  return query;
}

void Email_Cabecalho(jobs::TEmail_Servidor& email, const AmbienteFinanceiro& ambiente,
                     const std::string& remetente, const TSQLQueryZYN& usuario) {
  const std::string nome = texto(usuario, "BDNOMUSU");
  email.Remetente = remetente;
  email.Assunto = ambiente.textoComSistema(ReplaceSpecialChar(
      "ZYN #SISTEMA# Financeiro - Aviso de alteração automática de situação financeira de clientes."));
  email.Tipo = jobs::TContentType::ct_HTML;
  email.Destinatario = texto(usuario, "BDEMAIL");
  email.Destinatario_Nome = nome;
  email.Corpo = {
      R"(<html meta http-equiv="content-type" content="text/html; charset=windows-1252"/>)",
      "<body>",
      "<p>" + ReplaceSpecialChar("Prezado(a) " + nome) + ", " + "<br/>" +
          ReplaceSpecialChar("O sistema realizou as seguintes alterações de situação financeira:") + "</p>",
      R"(<table border="1" cellspacing="0" cellpadding="3" >)",
      R"(<tr align="center">)",
  };
  for (std::string_view rotulo : {"Cliente", "Situação anterior", "Situação atual", "Descrição"})
    email.Corpo.push_back(R"(<td valign="top"><b>)" + ReplaceSpecialChar(rotulo) + "</b></td>");
  email.Corpo.push_back("</tr>");
}

void Email_Corpo(jobs::TEmail_Servidor& email, const TSQLQueryZYN& linha,
                 const TDadosClientesAlterados& dados) {
  email.Corpo.insert(
      email.Corpo.end(),
      {"<tr>",
       R"(<td valign="top">)" + texto(linha, "BDCODCLI") + " - " +
           ReplaceSpecialChar(texto(linha, "BDNOMCLI")) + "</td>",
       R"(<td valign="top" align="center">)" + std::to_string(dados.FCodSitAnterior) + " - " +
           ReplaceSpecialChar(dados.FDescSitAnterior) + (dados.FSitAnteriorTemp ? " (T)" : "") + "</td>",
       R"(<td valign="top" align="center">)" + std::to_string(dados.FCodSitAtual) + " - " +
           ReplaceSpecialChar(dados.FDescSitAtual) + "</td>",
       R"(<td valign="top">)" + ReplaceSpecialChar(dados.FObsSit), "</td>"});
}

// Sends one user's message; a refusal of that message alone is logged.
void enviaAoUsuario(TFinanceiroMetodos& m, jobs::TEmail_Servidor& email, int64_t usuario) {
  try {
    email.Enviar(true);
  } catch (const std::exception& e) {
    if (!jobs::falhaSoDaMensagem(e)) throw;
    logFinanceiro(m, "Aviso de alteração de situação financeira: o e-mail do usuário " +
                         std::to_string(usuario) + " - " + email.Destinatario_Nome + " (" +
                         email.Destinatario + ") foi recusado: " + e.what());
  }
}

void Email_Rodape(jobs::TEmail_Servidor& email) {
  email.Corpo.insert(email.Corpo.end(), {"</table>",
                                         R"(<p><b><font color="red">*</font>)" +
                                             ReplaceSpecialChar("(T): Situação temporária") + "</b></p>",
                                         "</body>", "</html>"});
}

}  // namespace

std::string sqlDestinatariosAviso(const TListaClientesAlterados& prClientesAlterados) {
  // A list past the engine's limit of an "in" list becomes several.
  std::string filtro;
  std::string lista;
  size_t naLista = 0;
  const auto fecha = [&] {
    filtro += (filtro.empty() ? "" : "or ") + std::string("bdcodcli in (") + lista + ") ";
    lista.clear();
    naLista = 0;
  };
  for (const auto& [chave, dados] : prClientesAlterados) {
    lista += (naLista == 0 ? "" : ",") + std::to_string(dados.FCodCli);
    if (++naLista == kMaximoCodigosIn) fecha();
  }
  if (naLista > 0 || filtro.empty()) fecha();
  return "select usu.bdcodusu, usu.bdnomusu, usu.bdemail, cli.bdCodCli, cli.bdnomcli " +
         std::string("from (") + "select bdCodCli, bdnomcli from VW_VFIN_CLIENTES_REF " + "where " + filtro +
         ") cli " +
         "inner join VCT_CENTRAL_NOTIFICACOES TCN on ((TCN.BDCODEMP = cli.BDCODCLI) or (TCN.BDCODEMP is "
         "null)) " +
         "inner join VCT_BASE_TIPOCONTROLE TC on (TC.BDCODTIPCTRL = TCN.BDCODTIPCTRL) and "
         "(substring(TC.BDCLASSIFICACAO from 1 for 1) = " +
         quotedSql("5") + ") " + "inner join TUSUARIO usu on (usu.BDCODUSU = TCN.BDCODUSU) " +
         "where Upper(usu.bdcontdesativousu) = " + quotedSql("FALSE") + " " +
         "order by usu.bdemail, cli.bdcodcli ";
}

void EmailAvisoAlteracaoFinanceira(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente,
                                   const TListaClientesAlterados& prClientesAlterados,
                                   TSQLConnectionZYN* prConnection) {
  if (prConnection == nullptr) throw EDatabaseError("Sem conexão para o aviso de alteração financeira.");
  TransactionScope leitura(*prConnection, fb::TransactionOptions{.readOnly = true});
  std::string remetente;
  {
    const auto q = abre(m, kSqlRemetente, prConnection);
    if (!q->Eof()) remetente = texto(*q, "BDUSUARIO");
  }
  const auto destinatarios = abre(m, sqlDestinatariosAviso(prClientesAlterados), prConnection);
  if (destinatarios->Eof()) return;
  jobs::TEmail_Servidor email(ambiente.email());
  email.Sistema = kSistemaSmtp;
  email.Connection = prConnection;
  int64_t usuarioAnterior = 0;
  std::set<int64_t> semEndereco;
  for (; !destinatarios->Eof(); destinatarios->Next()) {
    const auto dados = prClientesAlterados.find(texto(*destinatarios, "BDCODCLI"));
    const int64_t usuario = destinatarios->FieldByName("BDCODUSU").asInt64().value_or(0);
    if (trim(texto(*destinatarios, "BDEMAIL")).empty()) {
      if (semEndereco.insert(usuario).second)
        logFinanceiro(m, "Aviso de alteração de situação financeira: o usuário " + std::to_string(usuario) +
                             " - " + texto(*destinatarios, "BDNOMUSU") +
                             " não tem endereço de e-mail e não recebe o aviso.");
      continue;
    }
    if (usuario != usuarioAnterior) {
      if (usuarioAnterior != 0) {
        Email_Rodape(email);
        enviaAoUsuario(m, email, usuarioAnterior);
      }
      Email_Cabecalho(email, ambiente, remetente, *destinatarios);
      usuarioAnterior = usuario;
    }
    if (dados != prClientesAlterados.end()) Email_Corpo(email, *destinatarios, dados->second);
  }
  if (usuarioAnterior != 0) {
    Email_Rodape(email);
    enviaAoUsuario(m, email, usuarioAnterior);
  }
  leitura.commit();
}

}  // namespace zyn::accounting_finance
