/*
 * Runs at most once per server start. Execute waits at the jobs' gate and reads the marker row
 * BDCODCLI -1 of VRH_BASE_TATUALIZACAOBASE. When its BDCONTREXP is not true, it walks the pending
 * list through exportaPendentes. Each pending row is copied into the F fields and handed to a
 * console worker; AddParametros turns those fields into the worker's parameters. The fields are
 * overwritten for every row, so each hand-over carries only its own contract. After a walk not cut
 * short by the stop, the marker is written, and later starts skip the job.
 */
#include "hr_payroll/thread_exporta_prorr_exp.h"

#include "common/text/br_format.h"
#include "database/sql_query.h"
#include "hr_payroll/portal/options_talvo.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::hr_payroll {

namespace {

constexpr std::string_view kMarcador = "select * from VRH_BASE_TATUALIZACAOBASE where BDCODCLI = -1";
// Calculation rows joined to the contract's termination, kept when the effect date is not past the
// termination date and when no event of type 26 or 36 exists for the same company, contract, event
// date and effect date.
constexpr std::string_view kPendentes =
    "select CALC.BDCODEMP, CALC.BDCODCOL, CALC.BDDATACOL, CALC.BDDATAEFEITO from VRH_EMP_TCOLCON_CALCDIA "
    "CALC  "
    "inner join VRH_EMP_TRESCISAO RESC on (RESC.BDCODEMP = CALC.BDCODEMP and RESC.BDCODCOL = CALC.BDCODCOL) "
    "where CALC.BDDATAEFEITO <= RESC.BDDATARESCISAO and CALC.BDDATACOL >= '10-01-2021' and not exists(select "
    "first 1 * from VRH_ESOCIAL_TARQUIVO where BDCODEMP = CALC.BDCODEMP and BDCODCOL = CALC.BDCODCOL and "
    "BDDATAEVENTO = CALC.BDDATACOL and BDDATAEFEITO = CALC.BDDATAEFEITO and ((BDCODTIPO = 26) or (BDCODTIPO "
    "= "
    "36)))";
// Upsert matched on BDCODCLI, so a marker row already present with a false flag is set to true
// rather than duplicated.
constexpr std::string_view kGravaMarcador =
    "update or insert into VRH_BASE_TATUALIZACAOBASE (BDCODCLI, BDCONTREXP, BDSITSUSP) values (-1 , 'TRUE', "
    "'TRUE') matching (BDCODCLI) ";

// Returns empty text when the field is null, so an empty date is passed on instead of the read
// failing.
std::string data(const TSQLQueryZYN& query, std::string_view campo) {
  const std::optional<LocalDateTime> valor = query.FieldByName(campo).asDateTime();
  return valor ? br::formatDate(*valor) : std::string();
}

}  // namespace

void TThreadExportaProrrExpESocial::AddParametros(JsonValue& prJson) {
  // The base class's parameters go first, then this contract's.
  TThreadAcessoBancoBase::AddParametros(prJson);
  prJson.add("cod_empresa_pexp", JsonValue::string(FCodEmpresa));
  prJson.add("cod_colcon_pexp", JsonValue::string(FCodColCon));
  prJson.add("data_evento_pexp", JsonValue::string(FDataEvento));
  prJson.add("data_efeito_pexp", JsonValue::string(FDataEfeito));
  prJson.add("tipo_evento_pexp", JsonValue::string(FTipoEvento));
}

bool TThreadExportaProrrExpESocial::exportaPendentes(std::stop_token stop) {
  TSQLQueryZYN pendentes(&Connection());
  pendentes.setSQL(kPendentes);
  pendentes.openOrRaise();
  try {
    for (; !pendentes.Eof(); pendentes.Next()) {
      // Checked before each row. Returning false makes Execute skip the marker, so the next start
      // picks up the rest.
      if (stop.stop_requested()) return false;
      try {
        const int64_t empresa = pendentes.FieldByName("BDCODEMP").asInt64().value_or(0);
        const int64_t contrato = pendentes.FieldByName("BDCODCOL").asInt64().value_or(0);
        FCodEmpresa = std::to_string(empresa);
        FCodColCon = std::to_string(contrato);
        FDataEvento = data(pendentes, "BDDATACOL");
        FDataEfeito = data(pendentes, "BDDATAEFEITO");
        // Always type 26, although the pending list also excludes rows that already have a type 36
        // event.
        FTipoEvento = "26";
        IniciarServiceNivraConsole("Exportação alteração contratual - Empresa " + std::to_string(empresa) +
                                       " - Colaborador " + std::to_string(contrato),
                                   "");
      } catch (const std::exception& e) {
        // The row is given up; the next ones still go.
        gravaLogArquivoTXT(e.what());
      }
      // Pauses kPausaEntreContratos after every row, including one that failed.
      ambiente().sleeper().sleepFor(kPausaEntreContratos);
    }
  } catch (const std::exception& e) {
    // A failure while walking the list ends the walk; the pass still ends
    // with the marker.
    gravaLogArquivoTXT(e.what());
  }
  // Also true after a failure cut the walk short, so the marker is still written in that case.
  return true;
}

void TThreadExportaProrrExpESocial::Execute(std::stop_token stop) {
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  try {
    TSQLQueryZYN& marcador = Query();
    marcador.Close();
    marcador.setSQL(kMarcador);
    marcador.openOrRaise();
    const bool feito =
        !marcador.Eof() && textoParaBooleano(marcador.FieldByName("BDCONTREXP").asString().value_or(""));
    marcador.Close();
    // Returns without writing the marker when the job is already done or the stop came partway
    // through the list.
    if (feito || !exportaPendentes(stop)) return;
    marcador.setSQL(kGravaMarcador);
    marcador.ExecSQL();
  } catch (const std::exception& e) {
    // The next server start tries again; the message log keeps why.
    logMessage(e.what(), true);
  }
}

jobs::FabricaThread fabricaThreadExportaProrrExpESocial(jobs::AmbienteTarefas& ambiente) {
  // Each call of the returned function makes a new thread. ambiente is captured by reference, so
  // it must outlive the factory.
  return
      [&ambiente] { return jobs::TThreadAcessoBancoBase::Create<TThreadExportaProrrExpESocial>(ambiente); };
}

}  // namespace zyn::hr_payroll
