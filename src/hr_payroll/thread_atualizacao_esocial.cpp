/*
 * Polls for eSocial event files to regenerate and starts one console worker per file found.
 * Execute waits at the gate, then loops in 100 ms steps until the next search is due and no stop
 * file exists. buscaEAtualiza then runs kBusca and copies each row into the F fields.
 * AddParametros sends those fields as JSON strings, so they always describe the row whose worker
 * is being started.
 */
#include "hr_payroll/thread_atualizacao_esocial.h"

#include <filesystem>

#include "common/text/br_format.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::jobs {

// A row is chosen when its status code is 403 with status 0 to 4, or when it is a type 34 event
// with status 0 or 2, in XML version 2401, after the fixed date literal, with no file of the same
// company linked to it in another version already at status 2. Type 2 events are left out in both
// cases.
const std::string TThreadAtualizacaoeSocial::kBusca =
    std::string(
        " select EVT.BDCODIGO, EVT.BDCODEMP, EVT.BDCODCOL, EVT.BDCODTIPO, EVT.BDDATAEVENTO, EVT.BDCODVER, ") +
    "        EVT.BDCODPLAFUC, EVT.BDCODTFUC, EVT.BDCODQHH  from VRH_ESOCIAL_TARQUIVO EVT  where "
    "((EVT.BDCODSTATUS = "
    "403 and EVT.BDSTATUS between 0 and 4) or (EVT.BDCODTIPO = 34 and EVT.BDSTATUS in (0, 2) and  "
    "EVT.BDVERSAOXML = 2401 and  EVT.BDDATAEVENTO > " +
    "'01-MAY-2018'" + " and " + " not exists(select * " + "            from VRH_ESOCIAL_TARQUIVO A " +
    "            where A.BDEVENTOVINC = EVT.BDCODIGO and " + "            A.BDCODEMP = EVT.BDCODEMP and " +
    "            A.BDVERSAOXML <> 2401 and " + "            A.BDSTATUS = 2)" + " )" + ") and " +
    "(EVT.BDCODTIPO <> 2) ";

void TThreadAtualizacaoeSocial::AddParametros(JsonValue& prJson) {
  prJson.add("cod_empresa", JsonValue::string(std::to_string(FCodigoEmpresa)));
  prJson.add("cod_colcon", JsonValue::string(std::to_string(FCodigoColaborador)));
  prJson.add("cod_tipo", JsonValue::string(std::to_string(FCodigoTipo)));
  prJson.add("data_evento", JsonValue::string(br::formatDate(FDataEvento)));
  prJson.add("cod_verba", JsonValue::string(std::to_string(FCodigoVerba)));
  prJson.add("cod_plafuc", JsonValue::string(std::to_string(FCodigoPlanoFuncao)));
  prJson.add("cod_fuc", JsonValue::string(std::to_string(FCodigoFuncao)));
  prJson.add("cod_hor", JsonValue::string(std::to_string(FCodigoHorario)));
}

void TThreadAtualizacaoeSocial::buscaEAtualiza() {
  TSQLQueryZYN busca(&Connection());
  busca.setSQL(kBusca);
  busca.openOrRaise();
  for (; !busca.Eof(); busca.Next()) {
    auto inteiro = [&busca](const char* campo) {
      // A null column becomes 0, and the 64-bit value is narrowed to 32 bits.
      return static_cast<int32_t>(busca.FieldByName(campo).asInt64().value_or(0));
    };
    FCodigoEmpresa = inteiro("BDCODEMP");
    FCodigoColaborador = inteiro("BDCODCOL");
    FCodigoTipo = inteiro("BDCODTIPO");
    FDataEvento = busca.FieldByName("BDDATAEVENTO").asDateTime().value_or(LocalDateTime{});
    FCodigoVerba = inteiro("BDCODVER");
    FCodigoPlanoFuncao = inteiro("BDCODPLAFUC");
    FCodigoFuncao = inteiro("BDCODTFUC");
    FCodigoHorario = inteiro("BDCODQHH");
    IniciarServiceNivraConsole("Atualizaçado do eSocial", "");
  }
}

void TThreadAtualizacaoeSocial::Execute(std::stop_token stop) {
  // Starting at the current time lets the first search run as soon as the gate is passed.
  LocalDateTime proxima = ambiente().clock().now();
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  const std::filesystem::path parar = ambiente().arquivoConfigurado(settings::kPararESocial);
  try {
    while (!stop.stop_requested()) {
      if (ambiente().clock().now() < proxima || std::filesystem::exists(parar)) {
        ambiente().sleeper().sleepFor(kPasso);
        continue;
      }
      try {
        buscaEAtualiza();
      } catch (const std::exception& e) {
        // The engine went away under the search: the next search reopens
        // the connection and finds the same files again.
        if (!isLostConnection(e)) throw;
        logMessage(e.what(), true);
      }
      // The next search is due ten minutes (600000 ms) after this one ends, or 10 s when the fast
      // marker exists; a lost connection also waits out the pause.
      proxima = ambiente().clock().now() +
                (std::filesystem::exists(ambiente().arquivoRapida()) ? kPausaRapida : kPausa);
    }
  } catch (const std::exception& e) {
    // The thread ends here, as before; the log keeps why.
    logMessage(e.what(), true);
  }
}

}  // namespace zyn::jobs
