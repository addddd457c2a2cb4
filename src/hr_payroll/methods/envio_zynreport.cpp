// TRHMetodos.EnvioZYNReport: the payslips go to the report service through
// one console worker (code 26), then the status rows that the worker
// writes into VQT_BASE_TIPO_ENVIO_ZYNREPORT are polled until one of the
// sending's rows is finished or failed, two minutes per record at most.
//
// The record values are written unquoted into the poll, so each must be an
// integer (a JSON number, or a text holding one); the call is refused
// before a worker starts otherwise. A session without a database
// connection of its own polls on a new connection.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/json_helper.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "hr_payroll/methods/rh_metodos.h"
#include "hr_payroll/methods/servicos_rh.h"
#include "hr_payroll/portal/busca_da_web_comum.h"
#include "remote_methods/servicos_host.h"

namespace zyn::hr_payroll {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kEnvioFolhaZYNReport = 26;  // tpEnvioFolhaZYNReport
constexpr std::string_view kDescricao = "Envio da folha para o ZYN Report (uServidorMetodos)";
constexpr std::chrono::milliseconds kIntervaloConsulta{500};
constexpr int kMinutosPorRegistro = 2;

std::string juntaComVirgula(const std::vector<std::string>& valores) {
  std::string texto;
  for (const std::string& valor : valores) texto += (texto.empty() ? "" : ",") + valor;
  return texto;
}

// The poll of the sending's status rows; none for an empty sending, which
// has no company to ask for.
std::string consultaDoEnvio(const JsonValue& registros) {
  const std::vector<JsonValue>& lista = registros.elements();
  std::vector<std::string> colaboradores, referencias;
  for (const JsonValue& registro : lista) {
    colaboradores.push_back(
        exigeInteiro(jsonText(registro, "codcol_central").value_or(""), "codcol_central"));
    referencias.push_back(
        exigeInteiro(jsonText(registro, "refproc_central").value_or(""), "refproc_central"));
  }
  if (lista.empty()) return {};
  const std::string empresa =
      exigeInteiro(jsonText(lista.front(), "codemp_central").value_or(""), "codemp_central");
  const std::string automacao =
      exigeInteiro(jsonText(lista.front(), "codthread_central").value_or(""), "codthread_central");
  return std::string("select * from VQT_BASE_TIPO_ENVIO_ZYNREPORT ") + "where BDCODEMP = " + empresa +
         " and " + "      BDCODCOL in (" + juntaComVirgula(colaboradores) + ") and " +
         "      BDREFPROC in (" + juntaComVirgula(referencias) + ") and " +
         "      BDCODAUTOTHREAD = " + automacao + " and " + "      BDSTATUS in (1,3)";
}

}  // namespace

std::string TRHMetodos::EnvioZYNReport(ServicosRH& s, const rpc::JsonArray& prJSON, bool prIndividual,
                                       bool prGerarEmail) {
  const std::string consulta = consultaDoEnvio(prJSON.value);
  remote_methods::TCriticalSection* envio = globais().travas().FCSZYNReportFolha();
  if (envio == nullptr) throw Exception("O serviço ainda não foi iniciado.");
  std::lock_guard umEnvioPorVez(*envio);

  remote_methods::ConsoleWorkerStarter* workers = globais().servicosHost().ligacoes().workers;
  if (workers == nullptr) return {};
  JsonValue parametros = JsonValue::object();
  parametros.add("reg_central", JsonValue::string(prJSON.value.toJson()));
  parametros.add("envio_individual", JsonValue::string(prIndividual ? "-1" : "0"));
  parametros.add("gerar_email_zynreport", JsonValue::string(prGerarEmail ? "-1" : "0"));
  if (workers->IniciarComParametros(kEnvioFolhaZYNReport, parametros, kDescricao) == 0) return {};

  std::unique_ptr<TSQLConnectionZYN> propria;
  TSQLConnectionZYN* conexao = getConexaoSessaoDataSnap("TRHMetodos.EnvioZYNReport");
  if (conexao == nullptr && !consulta.empty()) {
    propria = CreateNewConnectionQuery();
    conexao = propria.get();
  }
  const auto limite =
      std::chrono::minutes(kMinutosPorRegistro * static_cast<int>(prJSON.value.elements().size()));
  const LocalDateTime inicio = s.clock().now();
  std::optional<int64_t> status;
  while (true) {
    if (!consulta.empty()) {
      TSQLQueryZYN query(conexao);
      query.setSQL(consulta);
      query.openOrRaise();
      if (!query.Eof()) {
        status = query.FieldByName("BDSTATUS").asInt64().value_or(0);
        break;
      }
    }
    if (std::chrono::floor<std::chrono::minutes>(s.clock().now() - inicio) >= limite)
      return "Tempo limite excedido...";
    s.sleeper().sleepFor(kIntervaloConsulta);
  }
  if (*status == 1) return "Arquivos .PDF processados!\r\nFim do processamento";
  if (*status == 3) return "Ocorreu um erro ao processar o arquivo!";
  return {};
}

}  // namespace zyn::hr_payroll
