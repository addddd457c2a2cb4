// The run reads and marks in one transaction of its own connection; each
// mark follows a send the SMTP server accepted, and the transaction is
// committed also when a send or a read fails, so what was sent stays
// marked. A sender that reports no connection (a test database) leaves
// the invoice for the next run. Two rules of one client give one row per
// rule and invoice: the rows come ordered by office, client, invoice and
// rule code, and an invoice reminded earlier in the run is passed over.
//
// A send refused for that message alone (an invalid message, a recipient
// the server refuses) is logged with its invoice and the run goes on: the
// rows come by client, so one bad address would otherwise silence every
// later invoice, every day. The invoice stays unmarked and the summary
// counts the refusals. A connection, TLS or log-in failure still ends the
// run: it would fail every message the same way.

#include "accounting_finance/finance/cobranca_automatica.h"

#include <exception>
#include <functional>
#include <set>
#include <tuple>

#include "accounting_finance/finance/ambiente_financeiro.h"
#include "accounting_finance/finance/execute_sql.h"
#include "common/text/br_format.h"
#include "common/text/datas_padrao.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "jobs/email/email_servidor.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

constexpr int32_t kSistemaSmtp = 12;
constexpr std::string_view kInicio = "Iniciando processo de envio de e-mail de cobrança automática.";
constexpr std::string_view kNenhum =
    "Processo de envio de e-mail de cobrança automática finalizou sem nenhum e-mail disparado.";

constexpr std::string_view kSqlCompetencia =
    "EXECUTE PROCEDURE sp_seta_competencia(SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 1 FOR "
    "4)||SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 6 FOR 2), NULL, NULL);";

constexpr std::string_view kSqlAssinatura =
    "select first 1 smtp.bdassinatura from TSMTP_ZYN smtp where smtp.bdcodigo in (1,12) and "
    "smtp.bdassinatura "
    "is not null order by bdcodigo desc";

std::string sqlRegras() {
  return "select fat.bdcodesc, fat.bdcodcli, fat.bdchavefatura, fat.bddatavenc, fat.bddatemlcobaut, "
         "fat.bdreffat, fat.bdvalorfatura, rec.bddatarec, cob.bdnotificar, "
         "iif(cob.bdnotificar = 0, -cob.bddiasvenc, cob.bddiasvenc) bddiasvenc, cob.bdrecorrencia, "
         "cob.bdfrequencia, cob.BDCODCOBAUT, msg.bddesc, msg.bdmensagem, cli.bdnomcli, cli.bdemailfincli, "
         "esc.bdemailesc, esc.bdnomesc "
         "from VFIN_ESC_TFATURA fat "
         "inner join tescritorio esc on (esc.bdcodesc = fat.bdcodesc) "
         "inner join VW_VFIN_CLIENTES_REF cli on (cli.bdcodcli = fat.bdcodcli) and (cli.bdemailfincli is not "
         "null) "
         "and (cli.bdemailfincli <> '') "
         "left join VFIN_ESC_TRECEBIMENTOFATURA rec on (rec.bdcodesc = fat.bdcodesc) and "
         "(rec.bdcodcli = fat.bdcodcli) and (rec.bdchavefatura = fat.bdchavefatura) "
         "inner join vfin_esc_tcobrancautomatica cob on (cob.bdcodesc = fat.bdcodesc) and "
         "(cob.bdcodcli = fat.bdcodcli) "
         "inner join tmensagens_email msg on (msg.bdcodsis = " +
         std::to_string(kSistemaFinanceiro) +
         ") and (msg.bdchave = cob.bdcodmsgeml) "
         "where(rec.bddatarec is null)and((fat.bddatemlcobaut is null)or(fat.bddatemlcobaut<current_date)) "
         "order by fat.bdcodesc, fat.bdcodcli, fat.bdchavefatura, cob.BDCODCOBAUT";
}

std::string texto(const TSQLQueryZYN& q, std::string_view coluna) {
  return q.FieldByName(coluna).asString().value_or("");
}
int32_t inteiro(const TSQLQueryZYN& q, std::string_view coluna) {
  return static_cast<int32_t>(q.FieldByName(coluna).asInt64().value_or(0));
}

// base + k periods; a month counts from base each time, so 31 January gives
// the last day of February and then 31 March.
LocalDateTime ocorrencia(LocalDateTime base, int32_t recorrencia, int32_t k) {
  using std::chrono::days;
  switch (recorrencia) {
    case 1: return base + days(k);
    case 2: return base + days(7 * k);
    case 3: {
      const CivilTime c = civil(base);
      const int meses = c.year * 12 + (c.month - 1) + k;
      const int ano = meses / 12;
      const int mes = meses % 12 + 1;
      return makeDateTime(ano, mes, std::min(c.day, daysInMonth(ano, mes))) + (base - dateOf(base));
    }
    default: return base;
  }
}

std::string recorrenciaTexto(int32_t recorrencia) {
  switch (recorrencia) {
    case 1: return " | Diária";
    case 2: return " | Semanal";
    case 3: return " | Mensal";
    default: return {};
  }
}

// "1234,5": Money's shortest decimal with the Brazilian separator.
std::string totalTexto(Money valor) { return replaceAll(valor.toString(), ".", ","); }

class Execucao {
 public:
  Execucao(TFinanceiroMetodos& m, AmbienteFinanceiro& ambiente) : m_(m), ambiente_(ambiente) {}

  void executa() {
    log(kInicio);
    conexao_ = conexaoPropria(m_);
    TransactionScope transacao(*conexao_);
    ExecuteSql(m_, kSqlCompetencia, true, conexao_.get());
    std::exception_ptr falha;
    try {
      percorre();
    } catch (...) {
      falha = std::current_exception();
    }
    transacao.commit();
    resume();
    if (falha) std::rethrow_exception(falha);
  }

 private:
  void log(std::string_view mensagem) { logFinanceiro(m_, mensagem); }

  std::unique_ptr<TSQLQueryZYN> abre(std::string_view sql) {
    auto query = ExecuteSql(m_, sql, false, conexao_.get());
    query->raiseIfClosed();
    return query;
  }

  void percorre() {
    const LocalDateTime agora = m_.globais().deps().clock.now();
    std::set<std::tuple<int32_t, int32_t, int32_t>> lembradas;
    for (auto q = abre(sqlRegras()); !q->Eof(); q->Next()) {
      const auto fatura =
          std::make_tuple(inteiro(*q, "BDCODESC"), inteiro(*q, "BDCODCLI"), inteiro(*q, "BDCHAVEFATURA"));
      const std::optional<LocalDateTime> vencimento = q->FieldByName("BDDATAVENC").asDateTime();
      if (!vencimento || lembradas.contains(fatura)) continue;
      const RegraCobranca regra{*vencimento,
                                inteiro(*q, "BDDIASVENC"),
                                inteiro(*q, "BDNOTIFICAR"),
                                inteiro(*q, "BDRECORRENCIA"),
                                inteiro(*q, "BDFREQUENCIA"),
                                q->FieldByName("BDDATEMLCOBAUT").asDateTime()};
      if (!cobrancaDevida(regra, agora)) continue;
      try {
        if (!envia(*q, fatura)) continue;
      } catch (const std::exception& e) {
        if (!jobs::falhaSoDaMensagem(e)) throw;
        lembradas.insert(fatura);  // one attempt per invoice and run
        ++recusados_;
        log("E-mail de cobrança automática recusado (Escritório: " + std::to_string(std::get<0>(fatura)) +
            " | Cliente: " + std::to_string(std::get<1>(fatura)) + " | Fatura: " +
            std::to_string(std::get<2>(fatura)) + " | " + texto(*q, "BDEMAILFINCLI") + "): " + e.what());
        continue;
      }
      lembradas.insert(fatura);
      marca(fatura);
      ++enviados_;
      detalhe_ += "\r\n-Escritório: " + std::to_string(std::get<0>(fatura)) +
                  " | Cliente: " + std::to_string(std::get<1>(fatura)) +
                  " | Cobrança: " + texto(*q, "BDCODCOBAUT") + recorrenciaTexto(regra.recorrencia);
    }
  }

  // Whether the SMTP server took the message.
  bool envia(const TSQLQueryZYN& q, const std::tuple<int32_t, int32_t, int32_t>& fatura) {
    const std::string nomeCliente = texto(q, "BDNOMCLI");
    const std::string corpo = textoCobranca(
        texto(q, "BDMENSAGEM"), detalhe(fatura), nomeCliente, *q.FieldByName("BDDATAVENC").asDateTime(),
        q.FieldByName("BDVALORFATURA").asMoney().value_or(Money()), texto(q, "BDREFFAT"));
    jobs::TEmail_Servidor email(ambiente_.email());
    email.Sistema = kSistemaSmtp;
    email.Connection = conexao_.get();
    email.Remetente = texto(q, "BDEMAILESC");
    email.Remetente_Nome = texto(q, "BDNOMESC");
    email.Destinatario = texto(q, "BDEMAILFINCLI");
    email.Destinatario_Nome = nomeCliente;
    email.Assunto = std::string(trim(texto(q, "BDNOMESC"))) + " - Notificação de cobrança";
    email.Tipo = jobs::TContentType::ct_PlainText;
    email.Corpo = {corpo};
    if (const std::optional<std::string>& a = assinatura()) email.Corpo.push_back(*a);
    return email.Enviar(true);
  }

  // One "- service" line per service of the invoice, each ended by a CR.
  std::string detalhe(const std::tuple<int32_t, int32_t, int32_t>& fatura) {
    std::string linhas;
    const auto q = abre(
        "select bddescricao from VCT_BASE_SERVICO ser inner join VFIN_ESC_TSERVICOFATURADO sf on "
        "(sf.bdcodobrser=ser.bdcodobrser) where (sf.bdcodesc = " +
        std::to_string(std::get<0>(fatura)) + ") and (sf.bdcodcli = " + std::to_string(std::get<1>(fatura)) +
        ") and (sf.bdchavefatura = " + std::to_string(std::get<2>(fatura)) + ") order by sf.bdordemser");
    for (; !q->Eof(); q->Next()) linhas += "- " + std::string(trim(texto(*q, "BDDESCRICAO"))) + "\r";
    return linhas;
  }

  // Read at the first message of the run.
  const std::optional<std::string>& assinatura() {
    if (!assinaturaLida_) {
      const auto q = abre(kSqlAssinatura);
      if (!q->Eof()) assinatura_ = q->FieldByName("BDASSINATURA").asString();
      assinaturaLida_ = true;
    }
    return assinatura_;
  }

  void marca(const std::tuple<int32_t, int32_t, int32_t>& fatura) {
    ExecuteSql(m_,
               "UPDATE VFIN_ESC_TFATURA SET BDDATEMLCOBAUT=CURRENT_DATE WHERE(BDCODESC=" +
                   std::to_string(std::get<0>(fatura)) +
                   ")AND(BDCODCLI=" + std::to_string(std::get<1>(fatura)) +
                   ")AND(BDCHAVEFATURA=" + std::to_string(std::get<2>(fatura)) + ")",
               true, conexao_.get());
  }

  // The report is a bound value: as a literal it would stop at about a
  // thousand e-mails.
  void resume() {
    const std::string recusas =
        recusados_ == 0 ? std::string() : " " + std::to_string(recusados_) + " e-mail(s) recusado(s).";
    if (enviados_ == 0) {
      log(std::string(kNenhum) + recusas);
      return;
    }
    const std::string resumo = "Processo de envio de e-mail de cobrança automática entregou " +
                               std::to_string(enviados_) + " e-mails." + recusas;
    log(resumo);
    m_.ExecuteCommandText(
        sqlLogSistemaFinanceiro("Thread de envio de e-mail de cobrança automática.", "VFIN_ESC_TFATURA"),
        true, true, nullptr, nullptr, {{"TEXTO", resumo + "\r\n" + detalhe_}});
  }

  TFinanceiroMetodos& m_;
  AmbienteFinanceiro& ambiente_;
  std::unique_ptr<TSQLConnectionZYN> conexao_;
  int32_t enviados_ = 0;
  int32_t recusados_ = 0;
  std::string detalhe_;
  bool assinaturaLida_ = false;
  std::optional<std::string> assinatura_;
};

}  // namespace

bool cobrancaDevida(const RegraCobranca& regra, LocalDateTime agora) {
  const LocalDateTime vencimento = dateOf(regra.vencimento);
  const LocalDateTime base = vencimento + std::chrono::days(regra.diasVenc);
  const auto servida = [&regra](LocalDateTime quando) {
    return regra.ultimoEnvio && !(*regra.ultimoEnvio < quando);
  };
  if (regra.recorrencia <= 0 || regra.frequencia <= 0 || regra.notificar == 1)
    return dateOf(base) == dateOf(agora) && !servida(base);
  for (int32_t k = 0; k <= regra.frequencia; ++k) {
    const LocalDateTime quando = ocorrencia(base, regra.recorrencia, k);
    if (agora < quando) return false;
    if (servida(quando)) continue;
    if (regra.notificar == 2 && agora > vencimento) return true;
    if (regra.notificar == 0 && vencimento > agora) return true;
  }
  return false;
}

std::string textoCobranca(const std::string& prTemplate, const std::string& prDetalhe,
                          const std::string& prNomeCliente, LocalDateTime prVencimento, Money prTotal,
                          const std::string& prReferencia) {
  std::string t = replaceAll(prTemplate, "<DETALHE>", prDetalhe);
  t = replaceAll(t, "<NOME_DESTINATARIO>", prNomeCliente);
  t = replaceAll(t, "<VENCIMENTO>", br::formatDate(prVencimento));
  t = replaceAll(t, "<TOTAL>", totalTexto(prTotal));
  return replaceAll(t, "<REFERENCIA>",
                    TData_Padrao_ZYN_Unificado::fMesAAAAMM(prReferencia) + "/" +
                        TData_Padrao_ZYN_Unificado::fAnoAAAAMM(prReferencia));
}

void EnviaEmailCobrancaAutomatica(TFinanceiroMetodos& m, AmbienteFinanceiro& prAmbiente) {
  const TravaProcessosFinanceiros::Posse posse = prAmbiente.trava().segura();
  Execucao(m, prAmbiente).executa();
}

void registraCobrancaAutomatica(rpc::ClassRegistry& registry,
                                const std::shared_ptr<AmbienteFinanceiro>& ambiente) {
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("EnviaEmailCobrancaAutomatica",
              std::function<void(TFinanceiroMetodos&)>(
                  [ambiente](TFinanceiroMetodos& m) { EnviaEmailCobrancaAutomatica(m, *ambiente); }),
              {});
}

}  // namespace zyn::accounting_finance
