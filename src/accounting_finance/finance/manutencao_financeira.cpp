/*
 * Runs two housekeeping jobs for the finance methods. The first deletes the e-mail PDF rows whose
 * computed due date, issue date plus 30 days, has passed. The second runs the billing-of-services
 * procedure. ExcluirPDFsExpirados reads the expired rows together with their invoice's reference
 * and value, and deletes each one by key on the same connection. For every deleted document it
 * builds a line through linhaDocumento and prefixoDocumento, and it writes the gathered list to
 * the activity log only when at least one delete went through. Both jobs time themselves on the
 * steady clock and log the elapsed time when they reach their end.
 */
#include "accounting_finance/finance/manutencao_financeira.h"

#include <chrono>
#include <vector>

#include "accounting_finance/finance/execute_sql.h"
#include "common/text/br_format.h"
#include "common/text/datas_padrao.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

// The due date is computed inside the select as the issue date plus 30 days, and the test is
// strict: a document issued on 1 March has 31 March as its due date, so it stays through 31 March
// and is selected from 1 April. The inner join leaves out any PDF whose invoice is not found.
constexpr std::string_view kSqlExpirados =
    "select pdf.*, fat.bdreffat, fat.bdvalorfatura from ( "
    "select bdchave, bdcodesc, bdcodcli, bdchavefatura, bdcodrel, bdnumlote, bdchaverps, bddataemissao, "
    "addday(bddataemissao, 30) bddatavenc "
    "from VFIN_ESC_TPDF_EMAIL ) pdf "
    "inner join VFIN_ESC_TFATURA fat on (fat.bdcodcli = pdf.bdcodcli) and (fat.bdcodesc = pdf.bdcodesc) and "
    "(fat.bdchavefatura = pdf.bdchavefatura) "
    "where current_date > pdf.bddatavenc ";

using Instante = std::chrono::steady_clock::time_point;

// The steady clock is used so that a change of the wall clock during a run does not distort the
// elapsed time.
Instante agora(TFinanceiroMetodos& m) { return m.globais().deps().clock.steadyNow(); }

// "hh:mm:ss" since `inicio`.
std::string decorrido(TFinanceiroMetodos& m, Instante inicio) {
  // The elapsed milliseconds are added to a default LocalDateTime and only the time part is
  // formatted, so 65 seconds reads "00:01:05" and no days are ever shown.
  return br::formatDateTime(
      LocalDateTime{} + std::chrono::duration_cast<std::chrono::milliseconds>(agora(m) - inicio), "hh:nn:ss");
}

// An empty list becomes the bare SQL literal null; any other list goes to the procedure as one
// quoted text, for example "1,2" as a single string argument.
std::string listaOuNull(const std::string& lista) { return lista.empty() ? "null" : quotedSql(lista); }

// "Boleto personalizado: cliente 7, referência 03/2024, valor R$ 1.234,56".
std::string linhaDocumento(const TSQLQueryZYN& q) {
  const std::string ref = q.FieldByName("BDREFFAT").asString().value_or("");
  const auto codRel = static_cast<int32_t>(q.FieldByName("BDCODREL").asInt64().value_or(0));
  return std::string(prefixoDocumento(codRel)) + "cliente " +
         q.FieldByName("BDCODCLI").asString().value_or("") + ", referência " +
         TData_Padrao_ZYN_Unificado::fMesAAAAMM(ref) + "/" + TData_Padrao_ZYN_Unificado::fAnoAAAAMM(ref) +
         ", valor " + br::formatMoney(q.FieldByName("BDVALORFATURA").asMoney().value_or(Money()));
}

}  // namespace

// Codes outside 1 to 4 give an empty prefix, so the log line then starts directly with "cliente".
std::string_view prefixoDocumento(int32_t prCodRel) {
  switch (prCodRel) {
    case 1: return "Boleto personalizado: ";
    case 2: return "Recibo: ";
    case 3: return "Impressão de NFS-e: ";
    case 4: return "Recibo provisório de serviços - RPS: ";
    default: return {};
  }
}

void ExcluirPDFsExpirados(TFinanceiroMetodos& m) {
  const Instante inicio = agora(m);
  const auto conexao = m.CreateNewConnectionQuery();
  const auto documentos = m.ExecuteNewConnectionCommandText(conexao.get(), kSqlExpirados, false);
  if (!documentos) throw EDatabaseError("Sem conexão para a exclusão de PDFs.");
  documentos->raiseIfClosed();
  // When nothing has expired, the job returns here without writing the elapsed-time line.
  if (documentos->Eof()) return;

  std::string lista =
      "Exclusão automática efetuada pelo sistema após 30 dias da emissão do documento.\r\nPDFs excluídos: "
      "\r\n";
  bool excluiu = false;
  for (; !documentos->Eof(); documentos->Next()) {
    // A failed delete answers its query (not open); the kit logged it.
    if (m.ExecuteNewConnectionCommandText(conexao.get(),
                                          "delete from VFIN_ESC_TPDF_EMAIL where bdchave = " +
                                              documentos->FieldByName("BDCHAVE").asString().value_or("") +
                                              ";",
                                          true) != nullptr)
      continue;
    excluiu = true;
    lista += linhaDocumento(*documentos) + "\r\n";
  }
  documentos->Close();
  // The list reaches the statement as the TEXTO parameter instead of being joined into the SQL
  // text.
  if (excluiu)
    m.ExecuteNewConnectionCommandText(
        conexao.get(),
        sqlLogSistemaFinanceiro("Thread de exclusão automática de PDFs", "VFIN_ESC_TPDF_EMAIL"), true,
        {{"TEXTO", lista}});
  logFinanceiro(m, "Processo de exclusão automática de documentos após 30 dias da emissão finalizado: (" +
                       decorrido(m, inicio) + ").");
}

void GerarCobrancaServicoProcesso(TFinanceiroMetodos& m, const std::string& prListaClientes,
                                  const std::string& prListaEmpAdm, int32_t prCodSer, int32_t prRefInicial,
                                  int32_t prRefFinal) {
  const Instante inicio = agora(m);
  // The try covers the connection, the transaction and the commit. A failure in any of them is
  // logged with kErroCobrancaServicos, and the job then returns without the timing line.
  try {
    const auto conexao = conexaoPropria(m);
    TransactionScope transacao(*conexao);
    // The arguments go in the procedure's order, companies before clients, which is the reverse of
    // this function's parameter order.
    ExecuteSql(m,
               "execute procedure sp_vfin_cobrar_sobre(" + listaOuNull(prListaEmpAdm) + "," +
                   listaOuNull(prListaClientes) + "," + std::to_string(prCodSer) + "," +
                   std::to_string(prRefInicial) + "," + std::to_string(prRefFinal) + ");",
               true, conexao.get());
    transacao.commit();
  } catch (const std::exception& e) {
    logFinanceiro(m, std::string(kErroCobrancaServicos) + e.what() + ".");
    return;
  }
  logFinanceiro(m, "Processo de cálculo de cobrança de serviços finalizado: (" + decorrido(m, inicio) + ").");
}

void registraManutencaoFinanceira(rpc::ClassRegistry& registry) {
  registry.extend<TFinanceiroMetodos>("TFinanceiroMetodos")
      .method("ExcluirPDFsExpirados", &ExcluirPDFsExpirados, {})
      .method("GerarCobrancaServicoProcesso", &GerarCobrancaServicoProcesso,
              {"prListaClientes", "prListaEmpAdm", "prCodSer", "prRefInicial", "prRefFinal"});
}

}  // namespace zyn::accounting_finance
