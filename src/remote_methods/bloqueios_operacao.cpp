// Locks between clients on long operations: assessment starts and posting
// starts are rows of the database (they hold across restarts and every client
// sees them), taken and released under the command-text lock, which makes the
// test and the insert one step among all sessions of this server; the
// reconciliation centre's locks live in memory (scripts_globais.h).

#include "remote_methods/bloqueios_operacao.h"

#include <string>

#include "common/text/text.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::remote_methods {

namespace {

// A null, closed or empty query all count as no row here, so a select that failed reads as the
// lock being free.
bool temLinha(const std::unique_ptr<TSQLQueryZYN>& query) {
  return query && query->Active() && !query->IsEmpty();
}

std::string n(int32_t valor) { return std::to_string(valor); }

// The session number stamped on each lock row, or 0 when no session hook is set.
int32_t numeroSessao(TServidorMetodosGlobais& globais) {
  const auto ganchos = globais.scripts().ganchos();
  return ganchos.numeroSessao ? ganchos.numeroSessao() : 0;
}

}  // namespace

// Answers the user who already holds the company and system's assessment start, or an empty string
// after this call inserted its own row. The select and the insert run in one job, so no other
// session can insert between them.
std::string TZYNMetodos::AddBloqueioInicioApuracao(int32_t prEmpresa, int32_t prSistema,
                                                   const std::string& prNomeUser, int32_t prProcessID) {
  TrabalhoCommandText job(globais().commandText(), "AddBloqueioInicioApuracao");
  auto query = job.consulta(
      " SELECT BDCODEMP, BDNOMUSER  FROM VLAL_TBLOQ_INICIO_APURACAO  WHERE BDCODEMP = " + n(prEmpresa) +
      "   AND BDCODSIS = " + n(prSistema));
  if (temLinha(query)) {
    // A row whose name is null or empty does not count as a holder, and the code goes on to
    // insert.
    std::string usuario = query->FieldByName("BDNOMUSER").asString().value_or("");
    if (!usuario.empty()) return usuario;
  }
  // The name goes in as a quoted literal with its apostrophes doubled.
  job.executa(
      "INSERT INTO VLAL_TBLOQ_INICIO_APURACAO (BDCODEMP, BDCODSIS, BDNOMUSER, BDCODPID, BDCODSESSAO) VALUES "
      "(" +
      n(prEmpresa) + ", " + n(prSistema) + ", " + quotedSql(prNomeUser) + ", " + n(prProcessID) + ", " +
      n(numeroSessao(globais())) + ")");
  return "";
}

// The row goes whichever process took it, because only company and system select it.
void TZYNMetodos::RemoveBloqueioInicioApuracao(int32_t prEmpresa, int32_t prSistema,
                                               int32_t /*prProcessID*/) {
  TrabalhoCommandText job(globais().commandText(), "RemoveBloqueioInicioApuracao");
  job.executa("DELETE FROM VLAL_TBLOQ_INICIO_APURACAO WHERE BDCODEMP = " + n(prEmpresa) +
              " AND BDCODSIS = " + n(prSistema));
}

// Answers false when any row exists for the company and system, whoever holds it. Answers true
// once this call has inserted the row.
bool TZYNMetodos::AddBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t prSistema, int32_t prProcessID) {
  TrabalhoCommandText job(globais().commandText(), "AddBloqueioInicioContabilizacao");
  auto query =
      job.consulta(" SELECT BDCODEMP  FROM TBLOQ_INICIO_CONTABILIZACAO  WHERE BDCODEMP = " + n(prEmpresa) +
                   "   AND BDCODSIS = " + n(prSistema));
  if (temLinha(query)) return false;
  job.executa("INSERT INTO TBLOQ_INICIO_CONTABILIZACAO (BDCODEMP, BDCODSIS, BDCODPID, BDCODSESSAO) VALUES (" +
              n(prEmpresa) + ", " + n(prSistema) + ", " + n(prProcessID) + ", " + n(numeroSessao(globais())) +
              ")");
  return true;
}

void TZYNMetodos::RemoveBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t prSistema,
                                                     int32_t /*prProcessID*/) {
  TrabalhoCommandText job(globais().commandText(), "RemoveBloqueioInicioContabilizacao");
  job.executa("DELETE FROM TBLOQ_INICIO_CONTABILIZACAO WHERE BDCODEMP = " + n(prEmpresa) +
              " AND BDCODSIS = " + n(prSistema));
}

// Only the company is matched, so a lock on any system counts. For example, if process 7 holds
// company 3, system 1, then the call with company 3, system 2 and process 7 answers true, and the
// same call from process 8 answers false.
bool TZYNMetodos::VerifyBloqueioInicioContabilizacao(int32_t prEmpresa, int32_t /*prSistema*/,
                                                     int32_t prProcessID) {
  TrabalhoCommandText job(globais().commandText(), "VerifyBloqueioInicioContabilizacao");
  auto query =
      job.consulta(" SELECT BDCODEMP  FROM TBLOQ_INICIO_CONTABILIZACAO  WHERE BDCODEMP = " + n(prEmpresa) +
                   "   AND BDCODPID <> " + n(prProcessID));
  return !temLinha(query);
}

// The session number goes with the in-memory lock so that excluiBloqueiosDaSessao can remove it by
// session when the session ends.
void TZYNMetodos::AddBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta, LocalDateTime prDataFim,
                                                  int32_t prCodUsu, int32_t prParticipante) {
  globais().conciliacoes().AddBloqueio_CentralConciliacoes(prEmpresa, prConta, prDataFim, prCodUsu,
                                                           prParticipante, numeroSessao(globais()));
}

void TZYNMetodos::RemoveBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta,
                                                     LocalDateTime prDataFim, int32_t prParticipante) {
  globais().conciliacoes().RemoveBloqueio_CentralConciliacoes(prEmpresa, prConta, prDataFim, prParticipante);
}

// The integer answer is passed through unchanged from the reconciliation centre.
int32_t TZYNMetodos::VerifyBloqueio_CentralConciliacoes(int32_t prEmpresa, int32_t prConta,
                                                        LocalDateTime prDataIni, int32_t prParticipante) {
  return globais().conciliacoes().VerifyBloqueio_CentralConciliacoes(prEmpresa, prConta, prDataIni,
                                                                     prParticipante);
}

// The inner block ends the job, committing and releasing the command lock, before the in-memory
// locks are removed. That way the two locks are never held together here.
void excluiBloqueiosDaSessao(TServidorMetodosGlobais& globais, int32_t sessao) {
  {
    TrabalhoCommandText job(globais.commandText(), "excluiBloqueiosDaSessao");
    job.executa("DELETE FROM TBLOQ_INICIO_CONTABILIZACAO WHERE BDCODSESSAO = " + n(sessao));
    job.executa("DELETE FROM VLAL_TBLOQ_INICIO_APURACAO WHERE BDCODSESSAO = " + n(sessao));
  }
  globais.conciliacoes().RemovePorID(sessao);
}

// Meant for the start of the server, before any session can take a lock, since it deletes every
// row regardless of session.
uint64_t excluiBloqueiosDeOperacao(TSQLConnectionZYN& conexao) {
  TransactionScope transacao(conexao);
  uint64_t excluidas = 0;
  for (const char* sql :
       {"DELETE FROM TBLOQ_INICIO_CONTABILIZACAO", "DELETE FROM VLAL_TBLOQ_INICIO_APURACAO"}) {
    TSQLQueryZYN query(&conexao);
    query.setSQL(sql);
    // The two deletes' row counts are added together, so 2 posting rows and 3 assessment rows
    // answer 5.
    excluidas += query.ExecSQL();
  }
  // An exception from either delete leaves the function before this commit.
  transacao.commit();
  return excluidas;
}

}  // namespace zyn::remote_methods
