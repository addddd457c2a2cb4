/*
 * Starts the certificate migration worker at most once per kPeriodo, and only while
 * FRCADCERTIFICADO is set and MIGROUCERTIFICADO is not. Both flags are read on one connection,
 * which the constructor opens and parametroVerdadeiro reopens when it is down.
 */
#include "jobs/migracao_certificado.h"

#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/servico_nivra.h"
#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

TProcessoTimerMigracaoCertificado::TProcessoTimerMigracaoCertificado(AmbienteTarefas& ambiente)
    : ambiente_(ambiente),
      FLastExec_(ambiente.clock().now()),
      FDConn_(std::make_unique<TSQLConnectionZYN>()) {
  // A failed connect here is not fatal: parametroVerdadeiro reconnects before each query.
  try {
    ambiente_.fabricaConexoes().ConnectDB_Firedac(*FDConn_);
  } catch (const std::exception&) {
    // opened again when the statement runs
  }
}

TProcessoTimerMigracaoCertificado::~TProcessoTimerMigracaoCertificado() = default;

// True when some TPARAMETRO row has that name and BDVALORSTR equal to "TRUE". Unlike the company
// query, no UPPER is applied to the value.
bool TProcessoTimerMigracaoCertificado::parametroVerdadeiro(const std::string& nome) {
  if (!FDConn_->Connected()) ambiente_.fabricaConexoes().ConnectDB_Firedac(*FDConn_);
  TSQLQueryZYN query(FDConn_.get());
  query.setSQL("SELECT FIRST 1 * FROM TPARAMETRO WHERE BDPARAM = " + quotedSql(nome) +
               " AND BDVALORSTR = " + quotedSql("TRUE"));
  // A failing query raises out of executa; only the worker start below is guarded.
  query.openOrRaise();
  return !query.IsEmpty();
}

void TProcessoTimerMigracaoCertificado::executa() {
  const LocalDateTime agora = ambiente_.clock().now();
  // FLastExec_ starts at construction, so the first check comes one period later. It is moved
  // before the flags are read, so a failing read still waits a full period.
  if (std::chrono::floor<std::chrono::seconds>(agora - FLastExec_) < kPeriodo) return;
  FLastExec_ = agora;
  // Short-circuit: MIGROUCERTIFICADO is read only when FRCADCERTIFICADO holds.
  if (!parametroVerdadeiro("FRCADCERTIFICADO") || parametroVerdadeiro("MIGROUCERTIFICADO")) return;
  try {
    TServicoNivra_Helper(ambiente_).IniciarComParametros(TTipoProcessoServicoNivra::tpMigracaoCertificado, "",
                                                         JsonValue::object(), "Migração de certificados",
                                                         ambiente_.tokenParada());
  } catch (const std::exception&) {
    // the next check starts it again
  }
}

}  // namespace zyn::jobs
