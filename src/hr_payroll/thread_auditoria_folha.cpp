/*
 * Runs the payroll audit at most once a day. Execute waits at the start gate, then calls
 * verificaAgenda every kIntervalo. verificaAgenda reads the configured hour and the last-run date
 * from VRH_BASE_PLANO_ALERTA_VENC and calls IniciarProcesso when the day is new and the hour has
 * come. IniciarProcesso reads the alerts from SP_VRH_ALERTA_VENCIMENTOS, stores each one not yet
 * in VRH_BASE_ALERTA_VENC through InserirAlerta, collects the companies into FFiltroEmpresa and
 * starts a console worker, whose parameters AddParametros takes from the F fields that run set.
 * Every run ends by stamping today as the last run, and that stamp is what keeps a second run off
 * the same day.
 */
#include "hr_payroll/thread_auditoria_folha.h"

#include "common/text/br_format.h"
#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::jobs {

bool horaAuditoriaChegou(const std::string& configurada, LocalDateTime agora) {
  // Both sides are fixed-width "hh:nn" text, so comparing the strings orders them as times. With
  // "07:30" configured this is true from 07:30 on and false at 07:29. An empty setting never comes
  // due.
  return !configurada.empty() && configurada <= br::formatDateTime(agora, "hh:nn");
}

TThreadAuditoriaFolha::TThreadAuditoriaFolha(AmbienteTarefas& ambiente) : TThreadAcessoBancoBase(ambiente) {}
TThreadAuditoriaFolha::~TThreadAuditoriaFolha() { FProcessos_.reset(); }

TSQLQueryZYN& TThreadAuditoriaFolha::FProcessos() {
  TSQLConnectionZYN& conexao = Connection();
  // Created once, on the connection in effect at its first use, and kept for later runs.
  if (!FProcessos_) FProcessos_ = std::make_unique<TSQLQueryZYN>(&conexao);
  return *FProcessos_;
}

void TThreadAuditoriaFolha::AddParametros(JsonValue& prJson) {
  // FFiltroEmpresa is the comma list built by IniciarProcesso; for example "3, 7" is sent as
  // "BDCODEMP in (3, 7)". All these values are the ones the latest IniciarProcesso left.
  prJson.add("filtro_empresa", JsonValue::string("BDCODEMP in (" + FFiltroEmpresa + ")"));
  prJson.add("anomes", JsonValue::number(int64_t{FAnoMes}));
  prJson.add("ferias_primeiro_venc", JsonValue::boolean(FFeriasPriVenc));
  prJson.add("ferias_segundo_venc", JsonValue::boolean(FFeriasSegVenc));
  prJson.add("dias_ferias_primeiro_venc", JsonValue::number(int64_t{FDiasFeriasPriVenc}));
  prJson.add("dias_ferias_segundo_venc", JsonValue::number(int64_t{FDiasFeriasSegVenc}));
}

void TThreadAuditoriaFolha::Execute(std::stop_token stop) {
  logMessage("Aguardando personalização para iniciar a thread Auditoria Folha", true);
  // When the gate is not passed, the thread ends without checking the schedule even once.
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  logMessage("Personalização feita, iniciando thread Auditoria Folha", true);
  try {
    while (!stop.stop_requested()) {
      try {
        verificaAgenda();
      } catch (const std::exception& e) {
        // A run the engine's going away ended: the day is stamped when the
        // stamp could be written, and the next check (on a reopened
        // connection) runs it when it could not.
        if (!isLostConnection(e)) throw;
        logMessage(e.what(), true);
      }
      // Waits kIntervalo between checks, with the stop token passed along. It also waits after a
      // check that lost its connection.
      TThreadHelper::SleepThread(kIntervalo, stop, ambiente().sleeper());
    }
  } catch (const std::exception& e) {
    // A failed run ends the thread; the log keeps why.
    logMessage(e.what(), true);
  }
  logMessage("Finalizando thread Auditoria Folha...", true);
}

void TThreadAuditoriaFolha::verificaAgenda() {
  const LocalDateTime agora = ambiente().clock().now();
  // On the first check the last run counts as now until a row says otherwise. So with an empty or
  // unreadable plan table, nothing runs that day.
  if (!ultimaExecucao_) ultimaExecucao_ = agora;
  try {
    TSQLQueryZYN& q = Query();
    q.Close();
    q.setSQL("select first 1 BDHORAEXECUCAO, BDDATAULTEXECUCAO from VRH_BASE_PLANO_ALERTA_VENC");
    q.openOrRaise();
    if (!q.IsEmpty()) {
      // Trimmed so that padding in the column does not upset the text comparison in
      // horaAuditoriaChegou.
      const std::string hora = q.FieldByName("BDHORAEXECUCAO").asString().value_or("");
      horaExecucao_ = std::string(trim(hora));
      ultimaExecucao_ = q.FieldByName("BDDATAULTEXECUCAO").asDateTime().value_or(LocalDateTime{});
    }
    q.Close();
  } catch (const std::exception& e) {
    logMessage(std::string("Erro na busca da última execução da Auditoria Folha. Erro: ") + e.what(), true);
  }
  // Runs only on a later calendar day than the stamp. Stamped on day D, a check on D never runs; a
  // check on D+1 runs once the configured hour has come.
  if (dateOf(agora) > dateOf(*ultimaExecucao_) && horaAuditoriaChegou(horaExecucao_, agora)) {
    logMessage("Iniciando o processo da Auditoria Folha.", true);
    IniciarProcesso();
  }
}

void TThreadAuditoriaFolha::IniciarProcesso() {
  const LocalDateTime hoje = ambiente().clock().now();
  TSQLQueryZYN& p = FProcessos();
  p.Close();
  // The procedure gets today as mm/dd/yyyy, the same format used for the stamp and the alert due
  // dates.
  p.setSQL("select * from SP_VRH_ALERTA_VENCIMENTOS(" + quotedSql(br::formatDateTime(hoje, "mm/dd/yyyy")) +
           ")");
  p.openOrRaise();
  // Year and month as one number, year times 100 plus month, as six digits.
  FAnoMes = std::stoi(br::formatDateTime(hoje, "yyyymm"));
  // Cleared so that companies from an earlier run are not carried into this one.
  FFiltroEmpresa.clear();

  // Writes today as the last run. It is called on both the normal and the throwing path, so a
  // failed run is not repeated that day unless the stamp itself could not be written.
  auto carimba = [this, hoje] {
    TSQLQueryZYN& q = Query();
    q.Close();
    q.setSQL("update VRH_BASE_PLANO_ALERTA_VENC set BDDATAULTEXECUCAO = " +
             quotedSql(br::formatDateTime(hoje, "mm/dd/yyyy")));
    q.ExecSQL();
  };
  try {
    if (!p.IsEmpty()) {
      // The vacation settings are read from the first row only, before the loop moves the cursor.
      FFeriasPriVenc = p.FieldByName("BDFERIASPRIMEIROVENC").asBool().value_or(false);
      FFeriasSegVenc = p.FieldByName("BDFERIASSEGUNDOVENC").asBool().value_or(false);
      FDiasFeriasPriVenc =
          static_cast<int32_t>(p.FieldByName("BDDIASFERIASPRIMEIROVENC").asInt64().value_or(0));
      FDiasFeriasSegVenc =
          static_cast<int32_t>(p.FieldByName("BDDIASFERIASSEGUNDOVENC").asInt64().value_or(0));
      std::optional<int64_t> anterior;
      for (; !p.Eof(); p.Next()) {
        auto inteiro = [&p](const char* campo) {
          return static_cast<int32_t>(p.FieldByName(campo).asInt64().value_or(0));
        };
        auto texto = [&p](const char* campo) { return p.FieldByName(campo).asString().value_or(""); };
        const int32_t empresa = inteiro("BDCODEMP");
        // A company is added only when it differs from the previous row's. Repeats are therefore
        // dropped only when one company's rows come together. anterior starts empty, so the first
        // company enters with no leading comma.
        if (empresa != anterior) {
          if (anterior) FFiltroEmpresa += ", ";
          FFiltroEmpresa += std::to_string(empresa);
          anterior = empresa;
        }
        const LocalDateTime vencimento = p.FieldByName("BDDATAVENC").asDateTime().value_or(LocalDateTime{});
        // A query of its own for each row, so neither the cursor of p nor the shared Query() is
        // disturbed.
        TSQLQueryZYN existe(&Connection());
        existe.setSQL("select * from VRH_BASE_ALERTA_VENC where BDCODEMP = " + std::to_string(empresa) +
                      " and BDCOLCON = " + std::to_string(inteiro("BDCOLCON")) +
                      " and BDTIPOALERTA = " + std::to_string(inteiro("BDTIPOALERTA")) +
                      " and BDDATAVENC = " + quotedSql(br::formatDateTime(vencimento, "mm/dd/yyyy")));
        existe.openOrRaise();
        // Inserts only when no alert exists with the same company, employee, kind and due date.
        // This is what keeps a rerun after a lost connection from storing an alert twice.
        if (existe.IsEmpty())
          InserirAlerta(empresa, inteiro("BDCOLCON"), inteiro("BDTIPOALERTA"), 4, inteiro("BDCADASTRO"),
                        inteiro("BDTIPO"), br::formatDateTime(vencimento, "mm/dd/yyyy"), texto("BDCAMINHO"),
                        texto("BDDESCRICAO"), texto("BDCHAVECAD"), texto("BDCAMPO"));
      }
      // One worker per run, started after every alert is stored and only when the procedure
      // returned rows. A non-empty reply is logged.
      const std::string resposta = IniciarServiceNivraConsole("Auditoria da Folha", "");
      if (!resposta.empty()) logMessage(resposta, true);
    }
  } catch (...) {
    // Closes and stamps before rethrowing, so the error reaches Execute with the day already
    // marked. If carimba throws here, its error replaces the first one.
    p.Close();
    carimba();
    throw;
  }
  p.Close();
  carimba();
}

void TThreadAuditoriaFolha::InserirAlerta(int32_t prEmpresa, int32_t prColaborador, int32_t prTipoAlerta,
                                          int32_t prUsuario, int32_t prCadastro, int32_t prTipo,
                                          const std::string& prDataVenc, const std::string& prCaminho,
                                          const std::string& prDescricao, const std::string& prChaveCad,
                                          const std::string& prCampo) {
  // A single reading of the clock supplies both the alert date and the hour, so they cannot fall
  // on either side of a minute change.
  const LocalDateTime agora = ambiente().clock().now();
  // Texts are quoted with their apostrophes doubled: a description such as
  // "Férias d'Ana" is stored as given.
  TSQLQueryZYN q(&Connection());
  // Numbers go in as decimal text and texts through quotedSql. BDCIENTE always starts as "FALSE".
  q.setSQL(
      "INSERT INTO VRH_BASE_ALERTA_VENC(BDCODEMP, BDCOLCON, BDTIPOALERTA, BDCODUSU, BDCADASTRO, BDTIPO, "
      "BDDATAVENC, BDCAMINHO, BDDESCRICAO, BDCHAVECAD, BDCAMPO, BDDATAALERTA, BDHORAALERTA, BDCIENTE) VALUES "
      "(" +
      std::to_string(prEmpresa) + ", " + std::to_string(prColaborador) + ", " + std::to_string(prTipoAlerta) +
      ", " + std::to_string(prUsuario) + ", " + std::to_string(prCadastro) + ", " + std::to_string(prTipo) +
      ", " + quotedSql(prDataVenc) + ", " + quotedSql(prCaminho) + ", " + quotedSql(prDescricao) + ", " +
      quotedSql(prChaveCad) + ", " + quotedSql(prCampo) + ", " +
      quotedSql(br::formatDateTime(agora, "mm/dd/yyyy")) + ", " +
      quotedSql(br::formatDateTime(agora, "hh:nn")) + ", " + quotedSql("FALSE") + ");");
  q.ExecSQL();
}

}  // namespace zyn::jobs
