// Released pre-termination requests: fetched at the end of a download run,
// checked against the local data and queued for the automatic calculation.

#include "common/text/br_format.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "hr_payroll/portal/ambiente_talvo.h"
#include "hr_payroll/portal/busca_da_web_comum.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "hr_payroll/portal/enderecos_talvo.h"

namespace zyn::hr_payroll {

namespace {

// "yyyy-mm-dd" as dd/mm/yyyy; any other text as it came.
std::string dataBrasileira(const std::string& data) {
  // br::parseIso yields nothing for text it cannot read as a date, and that text then comes back
  // unchanged, so a malformed date from the portal still reaches the log as sent.
  const std::optional<LocalDateTime> dia = br::parseIso(data);
  return dia ? br::formatDate(*dia) : data;
}

}  // namespace

// The list is reset first, so a failed parse leaves no list from an earlier call. Only text that
// is not JSON returns false. Valid JSON that is not an array, or an empty array, returns true but
// leaves no list, so Execute_PreviaRescisao stops quietly.
bool TClasseTalvo_Social_BuscaDaWEB::MontaListas_PreviaRescisaoLiberadas(const std::string& prRetornoWEB) {
  FListaPreviaRescisao.reset();
  std::optional<JsonValue> lista = JsonValue::parse(prRetornoWEB);
  if (!lista) return false;
  if (lista->isArray() && !lista->elements().empty()) FListaPreviaRescisao = std::move(lista);
  return true;
}

// Makes one GET per run, with the installation code as clienteId. The request and the raw answer
// are logged before parsing, and each array element is then handled in order by
// trataPreviaRescisao.
void TClasseTalvo_Social_BuscaDaWEB::Execute_PreviaRescisao(TIdHTTPTalvo& prHTTPGet) {
  pLog("Verificando prévias de rescisões liberadas da WEB");
  const std::string url = ambiente_.endereco(TTipoArquivoTalvo::tsEndTalvoPreviaRescisao) +
                          "?clienteId=" + std::to_string(GetPersonalizacao());
  SalvaLogInterno("Requisição: " + url, "RequisPrev");
  const std::string resposta = prHTTPGet.Get(url);
  SalvaLogInterno("Retorno requisição: " + resposta, "RetRequisPrev");
  if (!MontaListas_PreviaRescisaoLiberadas(resposta))
    pLog("Erro ao converter retorno de prévias de rescisões");
  if (!FListaPreviaRescisao) return;
  for (const JsonValue& item : FListaPreviaRescisao->elements()) trataPreviaRescisao(item);
}

void TClasseTalvo_Social_BuscaDaWEB::trataPreviaRescisao(const JsonValue& prItem) {
  if (!prItem.isObject()) {
    pLog("Erro ao criar dados no formato JSON");
    SalvaLogInterno("JSON: " + prItem.toJson(), "Item_JSON");
    return;
  }
  // The item is wrapped again from its JSON text so that AsInteger can read the day counts below.
  const TJSONHelper_ZYN item(prItem.toJson());

  // std::to_string of the integer makes the id plain digits, so it can go unquoted into both
  // company lookups.
  const std::string empresaId =
      std::to_string(inteiroOuZero(jsonString(item.json(), "empresaId").value_or("")));
  // The company is matched by its web code first, and only when that finds nothing by its local
  // code. Whichever query matches leaves FQueryCons open on the row that is read next.
  if (!SQLConsulta(*FQueryCons, "SELECT FIRST 1 BDCODEMP FROM TEMPRESAS WHERE BDCODWEB = " + empresaId) &&
      !SQLConsulta(*FQueryCons,
                   "SELECT FIRST 1 BDCODEMP, BDTALVO FROM TEMPRESAS WHERE BDCODEMP = " + empresaId)) {
    pLog("Empresa " + empresaId + " não encontrada");
    return;
  }
  PreviaRescisao previa;
  // The local BDCODEMP of the matched row, not the portal's id, is what every later query and
  // insert uses. The query is closed so the next lookups can reuse it.
  previa.empresa = std::to_string(FQueryCons->FieldByName("BDCODEMP").asInt64().value_or(0));
  FQueryCons->Close();

  previa.colaborador = jsonString(item.json(), "vFuncionarioContribuinteId").value_or("");
  if (trim(previa.colaborador).empty()) {
    pLog("Código do Colaborador não encontrado");
    return;
  }
  // Written unquoted into the lookups: anything but an integer ends the run
  // as a failed lookup would, before any SQL runs.
  exigeInteiro(previa.colaborador, "vFuncionarioContribuinteId");
  const bool existe =
      SQLConsulta(*FQueryCons, "SELECT FIRST 1 BDCODEMP, BDCODCOL FROM VRH_EMP_TCOLCON WHERE BDCODEMP = " +
                                   previa.empresa + " AND BDCODCOL = " + previa.colaborador);
  FQueryCons->Close();
  if (!existe) {
    pLog("Colaborador " + previa.colaborador + " da Empresa " + empresaId + " não encontrado");
    return;
  }

  // A blank motive and a motive missing from VRH_BASE_TPREPRESC both leave motivoValido false.
  // Only a non-blank motive is checked as an integer and looked up.
  previa.motivo = jsonString(item.json(), "motivoId").value_or("");
  const bool semMotivo = trim(previa.motivo).empty();
  bool motivoValido = false;
  if (!semMotivo) {
    exigeInteiro(previa.motivo, "motivoId");
    motivoValido = SQLConsulta(
        *FQueryCons, "SELECT first 1 BDCODPRES FROM VRH_BASE_TPREPRESC WHERE BDCODPRES = " + previa.motivo);
    FQueryCons->Close();
  }

  previa.dataNotificacao = jsonString(item.json(), "notificacaoData").value_or("");
  previa.dataRescisao = jsonString(item.json(), "rescisaoData").value_or("");
  const int diasAviso = item.AsInteger("quantidadeDiaAviso");
  previa.diasTrabalhados = item.AsInteger("quantidadeDiaAvisoTrabalhado");
  // Indemnified days are the notice days minus the days worked: 30 notice with 12 worked gives 18.
  // With 10 notice and 12 worked the result is -2, which is logged and clamped to 0. The clamped
  // value is the one the duplicate check and the insert use.
  int diasIndenizados = diasAviso - previa.diasTrabalhados;
  if (diasIndenizados < 0) {
    pLog(
        "O total de dias de aviso prévio é menor que a quantidade de dias de aviso trabalhado: Total de dias "
        "(" +
        std::to_string(diasAviso) + "). Total de dias trabalhados (" +
        std::to_string(previa.diasTrabalhados) + ")");
    diasIndenizados = 0;
  }

  // With no usable motive, the request is stored with a null motive, BDERRO 'TRUE' and the quoted
  // message, unless an identical null-motive row already exists. No automation is queued, and an
  // insert failure is only logged.
  if (!motivoValido) {
    if (JaCalculadoOuNaFila(previa, false, diasIndenizados)) return;
    const std::string mensagem =
        (semMotivo ? "O motivo de rescisão não informado. Empresa: "
                   : "O motivo de rescisão " + previa.motivo + " não existe. Empresa: ") +
        previa.empresa + "; Colaborador: " + previa.colaborador;
    pLog(mensagem);
    try {
      insereNaFila(previa, diasIndenizados, "null", "'TRUE'", quotedSql(mensagem));
    } catch (const std::exception& e) {
      pLog("Erro ao incluir prévia de rescisão na fila de processamento (JSON com erro): " +
           std::string(e.what()));
    }
    return;
  }

  // With a valid motive, the row is inserted with BDERRO 'FALSE' unless an identical row with the
  // same motive exists. An insert failure is logged and ends the item.
  if (JaCalculadoOuNaFila(previa, true, diasIndenizados)) return;
  std::optional<int64_t> chave;
  try {
    chave = insereNaFila(previa, diasIndenizados, previa.motivo, "'FALSE'", "null");
  } catch (const std::exception& e) {
    pLog("Erro ao incluir prévia de rescisão na fila de processamento: " + std::string(e.what()));
    return;
  }
  pLog("Inclusão de prévia de rescisão para processamento: Empresa: " + previa.empresa +
       ", Colaborador: " + previa.colaborador +
       ", Data de notificação: " + dataBrasileira(previa.dataNotificacao) + ", Motivo: " + previa.motivo);
  // A null key or a key of zero or less queues no automation, even though the row was inserted.
  if (!chave || *chave <= 0) {
    pLog("Não foi possível retornar as informações da fila de processos. Chave: " +
         (chave ? std::to_string(*chave) : std::string()));
    return;
  }
  // The parameter JSON is built by concatenation: the motive and the day counts go in unquoted
  // (the motive was checked as an integer at 236), and the dates go in as received.
  const std::string parametro = "{\"dataNotificacao\":\"" + previa.dataNotificacao +
                                "\",\"dataRescisao\":\"" + previa.dataRescisao +
                                "\",\"motivoRescisao\":" + previa.motivo +
                                ",\"diasTrabalhados\":" + std::to_string(previa.diasTrabalhados) +
                                ",\"diasIndenizados\":" + std::to_string(diasIndenizados) +
                                ",\"chaveAuto\":" + std::to_string(*chave) + "}";
  try {
    // The whole parameter goes through quotedSql. A failure here is only logged, and the row
    // inserted above stays in the queue.
    SQLExecute(*FQueryExec,
               "insert into TAUTOMATIZACOES (BDPROCESSO, BDSTATUS, BDINCLUSAO, BDEMPRESA, BDCODCOL, "
               "BDPARAMETROJSON) "
               "VALUES (50, 0, CURRENT_TIMESTAMP, " +
                   previa.empresa + ", " + previa.colaborador + ", " + quotedSql(parametro) + ")");
    pLog("Iniciando fila de automatização");
  } catch (const std::exception& e) {
    pLog("Erro ao incluir automatização: " + std::string(e.what()));
  }
}

// prMotivoSQL, prErro and prMensagemSQL arrive as ready SQL literals ("null", "'TRUE'", or text
// already quoted), so the caller decides their quoting.
std::optional<int64_t> TClasseTalvo_Social_BuscaDaWEB::insereNaFila(const PreviaRescisao& prPrevia,
                                                                    int prDiasInd,
                                                                    std::string_view prMotivoSQL,
                                                                    std::string_view prErro,
                                                                    std::string_view prMensagemSQL) {
  // The key comes back from the insert itself: a read of the highest key
  // could name the row of another run.
  TSQLQueryZYN& q = *FQueryExec;
  // The query is closed before its SQL is replaced, so it no longer holds a result from an earlier
  // statement.
  q.Close();
  q.setSQL(
      "INSERT INTO VHRF_EMP_CALC_AUTO_PREV_RESC "
      "(BDCODEMP,BDCODCOL,BDDATANOTIFICACAO,BDCODPRES,BDDATARESCISAO,"
      "BDQTDEDIASAVPREVTRAB,BDQTDEDIASAVPREVIND,BDPROCESSADO,BDENVIADO,BDERRO,BDMSGERRO) VALUES (" +
      prPrevia.empresa + ", " + prPrevia.colaborador + ", " + quotedSql(prPrevia.dataNotificacao) + ", " +
      std::string(prMotivoSQL) + ", " + quotedSql(prPrevia.dataRescisao) + ", " +
      std::to_string(prPrevia.diasTrabalhados) + ", " + std::to_string(prDiasInd) + ", 'FALSE', FALSE, " +
      std::string(prErro) + ", " + std::string(prMensagemSQL) + ") returning BDCHAVE");
  // CloseOnExit closes the query both on return and when openOrRaise throws.
  CloseOnExit fecha(q);
  q.openOrRaise();
  // The single field is the BDCHAVE produced by the returning clause; an empty optional comes back
  // when that field is null.
  return q.Fields(0).asInt64();
}

// Matches on every value the insert writes except the three flags, so the same request with any
// one value changed is queued again. With prIncluiMotivo false the motive is matched as null, so a
// blank motive and an unknown motive find the same stored rows.
bool TClasseTalvo_Social_BuscaDaWEB::JaCalculadoOuNaFila(const PreviaRescisao& prPrevia, bool prIncluiMotivo,
                                                         int prDiasInd) {
  const bool existe = SQLConsulta(
      *FQueryCons,
      "select first 1 bdcodemp, BDPROCESSADO, BDENVIADO from VHRF_EMP_CALC_AUTO_PREV_RESC WHERE (BDCODEMP "
      "= " +
          prPrevia.empresa + ") and (BDCODCOL = " + std::to_string(inteiroOuZero(prPrevia.colaborador)) +
          ") and (BDDATANOTIFICACAO = " + quotedSql(prPrevia.dataNotificacao) + ") and (BDCODPRES " +
          (prIncluiMotivo ? "= " + prPrevia.motivo : std::string(" is null")) +
          ") and (BDDATARESCISAO = " + quotedSql(prPrevia.dataRescisao) +
          ") and (BDQTDEDIASAVPREVTRAB = " + std::to_string(prPrevia.diasTrabalhados) +
          ") and (BDQTDEDIASAVPREVIND = " + std::to_string(prDiasInd) + ")");
  FQueryCons->Close();
  if (existe)
    pLog("Empresa: " + prPrevia.empresa + ", Colaborador: " + prPrevia.colaborador +
         ", prévia de rescisao já calculada ou na fila, aguardando envio para Talvo Social");
  return existe;
}

}  // namespace zyn::hr_payroll
