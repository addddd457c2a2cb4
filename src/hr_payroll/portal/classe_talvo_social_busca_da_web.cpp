/*
 * Implements the time-clock request checks, the user lookup and the cleanup of stored preliminary
 * admissions for the portal download class. VerificaConfPonto reads one company's configuration
 * and leaves a pending notice in FMsgConfPonto. GravaAutomatizacaoPonto then uses that notice
 * together with FGravouAutoPonto and FColAtual, so the two are called in that order for the lines
 * of a list. RemoveAdmPreliminarSeJaTemCompleta first copies its candidate rows out of FQueryCons.
 * It then checks each row through FQueryCons and writes through FQueryExec, the query this class
 * creates and releases itself.
 */
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_connection.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/busca_da_web_comum.h"

namespace zyn::hr_payroll {

namespace {

constexpr std::string_view kOrigemRemoveAdmPreliminar =
    "TClasseTalvo_Social_BuscaDaWEB.RemoveAdmPreliminarSeJaTemCompleta";

// Closes before replacing the text, so one query object can run statement after statement.
void executa(TSQLQueryZYN& query, const std::string& sql) {
  query.Close();
  query.setSQL(sql);
  query.ExecSQL();
}

}  // namespace

TClasseTalvo_Social_BuscaDaWEB::TClasseTalvo_Social_BuscaDaWEB(AmbienteTalvo& ambiente,
                                                               TSQLConnectionZYN* prDBConnection)
    : TClasseTalvo_Social(ambiente, prDBConnection) {
  // FQueryExec belongs to this object and carries the updates and export rows of
  // RemoveAdmPreliminarSeJaTemCompleta.
  FQueryExec = NewQuery(true);
}

TClasseTalvo_Social_BuscaDaWEB::~TClasseTalvo_Social_BuscaDaWEB() {
  // The query is closed and its connection cleared before it is released.
  if (FQueryExec) {
    FQueryExec->Close();
    FQueryExec->setSQLConnection(nullptr);
    FQueryExec.reset();
  }
}

// ---- Time-clock calculation requests ---------------------------------------

bool TClasseTalvo_Social_BuscaDaWEB::VerificaConfPonto(TSQLQueryZYN& prQueryExec, const std::string& prCodEmp,
                                                       const std::string& prRefApu) {
  // Both values are spliced into the SQL unquoted, so a non-integer stops here before any
  // statement runs.
  exigeInteiro(prCodEmp, "empresa");
  exigeInteiro(prRefApu, "referência");
  prQueryExec.Close();
  // The subquery picks the latest pay-item configuration whose BDREFCONF is at or before the
  // reference. BDCONFPONTO is TRUE only when the company has a configuration row and such a
  // pay-item row matched; otherwise the null comparison gives FALSE.
  prQueryExec.setSQL(
      "select case when (CONF.BDCODEMP is not null) and (VER.BDREFCONF <= " + prRefApu +
      ") then TRUE else FALSE end as BDCONFPONTO, case when (EMP.BDAPUPONTO is not null) and (EMP.BDAPUPONTO "
      "= "
      "'TRUE') then TRUE else FALSE end as BDAPUPONTO from TEMPRESAS EMP left outer join VRHP_BASE_CONF CONF "
      "on (CONF.BDCODEMP = EMP.BDCODEMP) left outer join VRHP_BASE_CONF_VERBA VER on (VER.BDCODEMP = "
      "CONF.BDCODEMP and VER.BDCODSINTRAB = CONF.BDCODSINTRAB and VER.BDREFCONF = (select max(V.BDREFCONF) "
      "from VRHP_BASE_CONF_VERBA V where V.BDCODEMP = CONF.BDCODEMP and V.BDCODSINTRAB = VER.BDCODSINTRAB "
      "and V.BDREFCONF <= " +
      prRefApu + ")) where EMP.BDCODEMP = " + prCodEmp);
  CloseOnExit fecha(prQueryExec);
  prQueryExec.openOrRaise();
  // An unknown company (no row) or a null flag gives false for both values.
  const bool configurado =
      !prQueryExec.Eof() && prQueryExec.FieldByName("BDCONFPONTO").asBool().value_or(false);
  const bool automatico =
      !prQueryExec.Eof() && prQueryExec.FieldByName("BDAPUPONTO").asBool().value_or(false);
  // Cleared on every call, so the notice left is always that of the last company checked.
  FMsgConfPonto.clear();
  // Worked example: prRefApu "202403" gives "Ref. 03/2024". #CODCOL stays a placeholder that
  // GravaAutomatizacaoPonto fills with the employee code.
  if (automatico && !configurado)
    FMsgConfPonto = "Status: NÃO PROCESSADO - Apuração do Ponto - Ref. " + copia(prRefApu, 4, 2) + "/" +
                    copia(prRefApu, 0, 4) + " - Empresa: " + prCodEmp +
                    ", Colaborador: #CODCOL - Não há configuração de verbas do ponto.";
  // Automatic without a configuration returns false but leaves the notice set.
  return configurado && automatico;
}

void TClasseTalvo_Social_BuscaDaWEB::GravaAutomatizacaoPonto(
    TSQLQueryZYN& prQueryExec, const std::string& prCodEmp, const std::string& prCodProcesso,
    const std::string& prRef, const std::string& prCodCol, const std::string& prCodUsu, bool prApuPonto) {
  // The ids are validated each time the values are built, so a non-integer raises before the
  // insert is sent.
  const auto valores = [&] {
    return exigeInteiro(prCodEmp, "empresa") + ", " + exigeInteiro(prCodProcesso, "processo") + ", " +
           exigeInteiro(prRef, "referência") + ", " + exigeInteiro(prCodCol, "colaborador");
  };
  // A request is written for the first line while nothing has been recorded, or when the employee
  // changes. For example, lines for employees 5, 5, 7 give two inserts, one for 5 and one for 7.
  if (prApuPonto && (!FGravouAutoPonto || inteiroOuZero(prCodCol) != FColAtual)) {
    executa(prQueryExec,
            "insert into TAUTOMATIZACOES (BDEMPRESA, BDPROCESSO, BDREF, BDCODCOL, BDSTATUS, BDUSUARIO, "
            "BDINCLUSAO, BDAPURANUAL) values (" +
                valores() + ", 0, " + exigeInteiro(prCodUsu, "usuário") + ", CURRENT_TIMESTAMP, FALSE)");
    FGravouAutoPonto = true;
    FColAtual = inteiroOuZero(prCodCol);
  } else if (!FMsgConfPonto.empty() && !FGravouAutoPonto) {
    executa(prQueryExec,
            "insert into TAUTOMATIZACOES (BDEMPRESA, BDPROCESSO, BDREF, BDCODCOL, BDSTATUS, BDUSUARIO, "
            "BDOBSERVACAO, BDINCLUSAO, BDAPURANUAL) values (" +
                valores() + ", 3, " + exigeInteiro(prCodUsu, "usuário") + ", " +
                quotedSql(replaceAll(FMsgConfPonto, "#CODCOL", prCodCol)) + ", CURRENT_TIMESTAMP, FALSE)");
    FGravouAutoPonto = true;
  }
}

std::string TClasseTalvo_Social_BuscaDaWEB::GetCodigoUsuario(TSQLQueryZYN& prQueryExec,
                                                             std::string_view prNomeUsu) {
  prQueryExec.Close();
  // The name is quoted, not validated; FIRST 1 returns a single row when several users share the
  // name.
  prQueryExec.setSQL("SELECT FIRST 1 BDCODUSU FROM TUSUARIO WHERE BDNOMUSU = " + quotedSql(prNomeUsu) + " ");
  CloseOnExit fecha(prQueryExec);
  prQueryExec.openOrRaise();
  // No matching user and a null code both give an empty string.
  return prQueryExec.Eof() ? std::string() : prQueryExec.Fields(0).asString().value_or("");
}

// ---- Preliminary admissions already completed ------------------------------

void TClasseTalvo_Social_BuscaDaWEB::RemoveAdmPreliminarSeJaTemCompleta() {
  // A copy of each candidate row, so the cursor is finished before the per-row statements reuse
  // FQueryCons.
  struct Registro {
    int64_t codArq, codReg, status;
    std::optional<LocalDateTime> integrado;
    std::string json;  // Windows-1252 bytes
    std::string chave;
  };
  // Today's date from the environment's clock bounds the status-1 rows to those integrated today.
  const std::string hoje = formataData(ambiente_.clock().now(), "yyyy-mm-dd");
  std::vector<Registro> registros;
  {
    TSQLQueryZYN& q = *FQueryCons;
    q.Close();
    // Candidates are type-30 rows still pending (status 0), or status-1 rows whose BDDHINTEGRA
    // falls within today.
    q.setSQL(
        "select * from VRH_TALVO_TREGISTRO where BDCODTIPO = 30 and ((BDSTATUS = 0) or (BDSTATUS = 1 and "
        "BDDHINTEGRA between " +
        quotedSql(hoje + " 00:00") + " and " + quotedSql(hoje + " 23:59:59.9999") + "))");
    CloseOnExit fecha(q);
    // The rows are read first: each one leads to further statements.
    for (q.openOrRaise(); !q.Eof(); q.Next())
      registros.push_back(
          {q.FieldByName("BDCODARQ").asInt64().value_or(0), q.FieldByName("BDCODREG").asInt64().value_or(0),
           q.FieldByName("BDSTATUS").asInt64().value_or(0), q.FieldByName("BDDHINTEGRA").asDateTime(),
           q.FieldByName("BDJSONVALUE").asBlob().value_or(""),
           q.FieldByName("BDCHAVEARQIND").asString().value_or("")});
  }
  // The cutoff is 1 January of kAnoCorteAdmPreliminar.
  const LocalDateTime corte = makeDateTime(kAnoCorteAdmPreliminar, 1, 1);
  for (const Registro& r : registros) {
    const std::string marca19 =
        "update VRH_TALVO_TREGISTRO set BDSTATUS = 19 where BDCODARQ = " + std::to_string(r.codArq) +
        " and BDCODREG = " + std::to_string(r.codReg);
    // A missing BDDHINTEGRA compares as a default LocalDateTime. Such rows are marked 19 without
    // their JSON being parsed.
    if (r.status == 0 && r.integrado.value_or(LocalDateTime{}) < corte) {
      SQLExecute(*FQueryExec, marca19);
      continue;
    }
    // Written as Windows-1252 text, so read back as such.
    const std::string texto = fromWin1252(r.json);
    const std::optional<JsonValue> json = JsonValue::parse(texto);
    // Unparsable or non-object JSON leaves the row untouched, so the next run finds it again.
    if (!json || !json->isObject()) continue;
    const std::string empresaId = GetJSonPropertyToString(*json, "empresaId");
    const std::string id = GetJSonPropertyToString(*json, "id");
    const std::string matricula = GetJSonPropertyToString(*json, "matriculaESocial");
    std::string vId = GetJSonPropertyToString(*json, "vId");
    // A missing, zero or non-integer vId becomes "0", so it can be spliced into SQL unquoted.
    if (inteiroOuZero(vId) == 0) vId = "0";

    // The ids go into SQL unquoted. One stored row that is not fit for that
    // is named and left pending, never the end of every later run; named
    // once, as every run finds it again.
    try {
      exigeInteiro(empresaId, "empresaId");
      exigeInteiro(id, "id");
    } catch (const std::exception& e) {
      pLogErro_TLOG_ERRO_Talvo(kOrigemRemoveAdmPreliminar,
                               "Admissão preliminar ignorada (BDCODARQ " + std::to_string(r.codArq) +
                                   ", BDCODREG " + std::to_string(r.codReg) + "): " + e.what(),
                               static_cast<int>(r.codArq), r.chave, true);
      continue;
    }
    // The portal's empresaId may match either BDCODWEB or BDCODEMP; with no local company the row
    // stays pending.
    if (!SQLConsulta(*FQueryCons, "select first 1 BDCODEMP from TEMPRESAS where (BDCODWEB = " + empresaId +
                                      ") or (BDCODEMP = " + empresaId + ")"))
      continue;
    const std::string empresa = std::to_string(FQueryCons->Fields(0).asInt64().value_or(0));
    // The contract is looked up by the stored preliminary-admission id or by the employee code
    // vId.
    if (!SQLConsulta(*FQueryCons, "select first 1 * from VRH_EMP_TCOLCON where BDCODEMP = " + empresa +
                                      " and ((BDADMPRELIDTALVO = " + id + ") or (BDCODCOL = " + vId + "))"))
      continue;
    const ContratoCompleto contrato = leContrato(*FQueryCons);
    // Closed once the row is read, before the next record's lookups reuse FQueryCons.
    FQueryCons->Close();
    if (!contrato.completa) continue;

    std::string t = texto;
    // When the portal sent no employee code, the contract's code is handed to emendaVId.
    if (inteiroOuZero(vId) < 1) t = emendaVId(t, contrato.codCol);
    // Every "/" becomes "\/" in the exported text.
    t = replaceAll(t, "/", "\\/");
    // A blank or "null" matricula, in any case, is replaced by the contract's matriculaSemVinculo,
    // or by its matricula when that is empty.
    if (trim(matricula).empty() || upperAscii(trim(matricula)) == "NULL")
      t = emendaMatricula(
          t, contrato.matriculaSemVinculo.empty() ? contrato.matricula : contrato.matriculaSemVinculo);
    // Key example: empresa 12, id 345 and codCol 67 give "ADMPREL.12.345.67". The row is marked 19
    // only after the export row is written, so a raise there leaves it pending.
    gravaExportacaoAdmissao(*FQueryExec, "ADMPREL." + empresa + "." + id + "." + contrato.codCol, 0, t,
                            empresa);
    SQLExecute(*FQueryExec, marca19);
  }
}

}  // namespace zyn::hr_payroll
