/*
 * Background worker that fetches DCTFWeb payment guides for eSocial files of type 20 with status 2
 * that have no guide stored yet. Execute gates the thread, then runs Passo on a schedule whose
 * interval is shorter while the rapid-mode file exists. Passo reads the proxy and the pending
 * list, then hands each file to processaArquivo, which logs in through THTTPDCTFWeb and writes the
 * PDF into the XML row. Every outcome text goes to BDERRODCTFWEB through gravaResultado. A failing
 * file is put in esperas_ with a doubling back-off that a success clears.
 */
#include "gov_portals/thread_download_guias_dctfweb.h"

#include "common/config/object_helpers.h"
#include "common/config/server_config.h"
#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "gov_portals/certificado_empresa.h"
#include "jobs/ambiente_tarefas.h"

namespace zyn::gov_portals {

namespace {

// Only the first active proxy row is read.
constexpr std::string_view kSqlProxy = "select BDHOST, BDPORTA from TPROXY where Upper(bdUSAPROXY)='TRUE'";
// The left join also lists files without an XML row; their guide update then touches no row and
// they stay pending.
constexpr std::string_view kSqlPendentes =
    " select arq.BDCODIGO, arq.BDCODEMP, arq.BDREFARQ, emp.BDCNPJEMP "
    " from VRH_ESOCIAL_TARQUIVO arq "
    " left join VRH_ESOCIAL_TARQUIVO_XML xml on (arq.BDCODIGO = xml.BDCODIGO) and (arq.BDCODEMP = "
    "xml.BDCODEMP) "
    " left outer join TEMPRESAS emp on emp.BDCODEMP = arq.BDCODEMP"
    " where arq.BDSTATUS = 2 and arq.BDCODTIPO = 20 and "
    "       xml.BDGUIADCTFWEB is null";

struct Pendente {
  int32_t codigo = 0;
  int32_t empresa = 0;
  int32_t referencia = 0;
  std::string cnpj;
};

}  // namespace

TThreadDownloadGuiasDCTFWeb::TThreadDownloadGuiasDCTFWeb(jobs::AmbienteTarefas& ambiente,
                                                         DependenciasGuiasDCTFWeb d)
    : TThreadAcessoBancoBase(ambiente), d_(std::move(d)) {}

TThreadDownloadGuiasDCTFWeb::~TThreadDownloadGuiasDCTFWeb() = default;

void TThreadDownloadGuiasDCTFWeb::AddParametros(JsonValue& prJson) {
  TThreadAcessoBancoBase::AddParametros(prJson);
  prJson.add("cod_configuracao", JsonValue::string("0"));
}

std::string TThreadDownloadGuiasDCTFWeb::GetDescricaoLogProcesso() {
  throw Exception("Rotina não implementada");
}
jobs::TTipoProcessoServicoNivra TThreadDownloadGuiasDCTFWeb::GetCodigoProcesso() {
  throw Exception("Rotina não implementada");
}
std::string TThreadDownloadGuiasDCTFWeb::GetNomeProcesso() { throw Exception("Rotina não implementada"); }

void TThreadDownloadGuiasDCTFWeb::Execute(std::stop_token stop) {
  // A false gate ends the thread before any pass runs.
  if (!passaPortao(ambiente(), this, stop, ambiente().sleeper(), true)) return;
  const Clock& relogio = ambiente().clock();
  // proxima starts at now, so the first pass runs right away.
  auto proxima = relogio.steadyNow();
  while (!stop.stop_requested()) {
    if (relogio.steadyNow() < proxima) {
      // Sleeps in kVerificacao slices so the stop token and the deadline are checked again after
      // each one.
      TThreadHelper::SleepThread(kVerificacao, stop, ambiente().sleeper());
      continue;
    }
    try {
      Passo();
    } catch (const std::exception& e) {
      logMessage(std::string("Busca de guias automática da DCTFWeb: ") + e.what(), true);
    }
    std::error_code ec;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    const bool rapida = !d_.rapidaZyn.empty() && std::filesystem::exists(d_.rapidaZyn, ec);
    // The interval is measured from the end of the pass, so a long pass pushes the next one back.
    proxima = relogio.steadyNow() + (rapida ? kIntervaloRapido : kIntervalo);
  }
}

void TThreadDownloadGuiasDCTFWeb::Passo() {
  std::string proxyHost;
  int32_t proxyPorta = 0;
  std::vector<Pendente> pendentes;
  try {
    // Everything is read into memory and the query is closed before any file is processed or any
    // update runs.
    TSQLQueryZYN q(&Connection(), className());
    q.setSQL(kSqlProxy);
    q.openOrRaise();
    if (!q.IsEmpty()) {
      proxyHost = q.FieldByName("BDHOST").asString().value_or("");
      proxyPorta = static_cast<int32_t>(q.FieldByName("BDPORTA").asInt64().value_or(0));
    }
    q.Close();
    q.setSQL(kSqlPendentes);
    q.openOrRaise();
    for (; !q.Eof(); q.Next()) {
      pendentes.push_back({static_cast<int32_t>(q.FieldByName("BDCODIGO").asInt64().value_or(0)),
                           static_cast<int32_t>(q.FieldByName("BDCODEMP").asInt64().value_or(0)),
                           static_cast<int32_t>(q.FieldByName("BDREFARQ").asInt64().value_or(0)),
                           q.FieldByName("BDCNPJEMP").asString().value_or("")});
    }
    q.Close();
  } catch (const std::exception& e) {
    logMessage(
        std::string("Busca de guias automática da DCTFWeb: falha ao ler os arquivos pendentes: ") + e.what(),
        true);
    return;
  }
  // A thrown error becomes that file's result text and the loop moves on; this path sets no
  // back-off, so the file is tried again on the next pass.
  for (const Pendente& p : pendentes) {
    try {
      processaArquivo(p.codigo, p.empresa, p.referencia, p.cnpj, proxyHost, proxyPorta);
    } catch (const std::exception& e) {
      gravaResultado(p.codigo, p.empresa, e.what());
    }
  }
}

// The file is waiting only while its key is in the map and its deadline has not passed.
bool TThreadDownloadGuiasDCTFWeb::emEspera(const Chave& chave) {
  const auto it = esperas_.find(chave);
  return it != esperas_.end() && ambiente().clock().steadyNow() < it->second.ate;
}

// The wait starts at esperaMin, doubles once per earlier failure until it reaches esperaMax, and
// is then capped there. With a minimum of 5 and a maximum of 60, failures 1 to 5 wait 5, 10, 20,
// 40 and 60 minutes. The duration_cast truncates esperaMin to whole minutes.
void TThreadDownloadGuiasDCTFWeb::adiaArquivo(const Chave& chave) {
  Espera& e = esperas_[chave];
  auto espera = std::chrono::duration_cast<std::chrono::minutes>(d_.esperaMin);
  for (int i = 0; i < e.falhas && espera < d_.esperaMax; ++i) espera *= 2;
  if (espera > d_.esperaMax) espera = d_.esperaMax;
  ++e.falhas;
  e.ate = ambiente().clock().steadyNow() + espera;
}

void TThreadDownloadGuiasDCTFWeb::processaArquivo(int32_t codigo, int32_t empresa, int32_t referencia,
                                                  const std::string& cnpj, const std::string& proxyHost,
                                                  int32_t proxyPorta) {
  const Chave chave{codigo, empresa};
  const AmbienteCertificados certificados{d_.armazem, ambiente().clock(), d_.fraseCryptString};
  const std::unique_ptr<TObjCertificado> certificado = GetCertificado(
      empresa, Connection(), TCertificadoProcesso::tcpeCac, TCertificadoVinculo::tcvAmbos, certificados);
  // The certificate is checked before the back-off, so a missing certificate is recorded on every
  // pass, even for a waiting file, and is never delayed.
  if (!certificado) {
    gravaResultado(codigo, empresa, kSemCertificado);
    return;
  }
  // While a file waits, nothing is written, and its last result text stays in place.
  if (emEspera(chave)) return;
  logMessage("Busca de guias automática da DCTFWeb - (" + cnpj + ")", false);
  // A fresh client is built for each file, and its messages go to this thread's log as errors.
  THTTPDCTFWeb cliente(
      AmbienteHTTPCertificado{d_.armazem, d_.opcoesHttp, d_.portais, ambiente().baseDir()},
      AmbienteDCTFWeb{d_.dctf, ambiente().processos(), [this](std::string_view m) { logMessage(m, true); }});
  cliente.CNPJ = cnpj;
  cliente.CertificadoObj = certificado.get();
  cliente.setProxyHost(replaceAll(proxyHost, " ", ""));
  cliente.setProxyPorta(proxyPorta);
  cliente.Referencia = referencia;
  cliente.Execute();

  std::string mensagem = cliente.MensagemErro();
  // A run that reports no error but returns no PDF is treated as a failure.
  if (mensagem.empty() && cliente.ArquivoPDF().empty()) mensagem = THTTPDCTFWeb::kMensagemSemPdf;
  if (!mensagem.empty()) {
    logMessage(mensagem, true);
    gravaResultado(codigo, empresa, mensagem);
    adiaArquivo(chave);
    return;
  }
  TSQLQueryZYN q(&Connection(), className());
  q.setSQL(" update VRH_ESOCIAL_TARQUIVO_XML arq  set arq.BDGUIADCTFWEB = :BDPDF  where arq.BDCODIGO = " +
           std::to_string(codigo) + " and " + "       arq.BDCODEMP = " + std::to_string(empresa));
  // The PDF goes in as a bytes parameter; the codes are integers, so they are concatenated into
  // the statement directly.
  q.ParamByName("BDPDF").setBytes(cliente.ArquivoPDF());
  if (q.ExecSQL() == 0) {
    // Without the XML row the guide has nowhere to go: the file stays pending.
    gravaResultado(codigo, empresa, kSemRegistroXml);
    adiaArquivo(chave);
    return;
  }
  // Success erases the history, so a later failure starts again at esperaMin.
  esperas_.erase(chave);
  gravaResultado(codigo, empresa, kGuiaBaixada);
}

// Also used for the success text; a failed write is logged and reported as false, which the
// callers here ignore.
bool TThreadDownloadGuiasDCTFWeb::gravaResultado(int32_t codigo, int32_t empresa, std::string_view texto) {
  try {
    TSQLQueryZYN q(&Connection(), className());
    q.setSQL(" update VRH_ESOCIAL_TARQUIVO arq  set arq.BDERRODCTFWEB = " + quotedSql(texto) +
             " where arq.BDCODIGO = " + std::to_string(codigo) + " and " +
             "       arq.BDCODEMP = " + std::to_string(empresa));
    q.ExecSQL();
    return true;
  } catch (const std::exception& e) {
    logMessage("Busca de guias automática da DCTFWeb: falha ao gravar o resultado do arquivo " +
                   std::to_string(codigo) + ": " + e.what(),
               true);
    return false;
  }
}

// The factory captures ambiente by reference, so ambiente must outlive it. Each call rereads the
// settings and returns nullptr, meaning no worker, unless kDctfWebAtivo is 1 and all three
// addresses are set.
jobs::FabricaThread fabricaThreadDownloadGuiasDCTFWeb(jobs::AmbienteTarefas& ambiente,
                                                      FonteGuiasDCTFWeb fonte) {
  return [&ambiente, fonte]() -> std::shared_ptr<platform::WorkerThread> {
    ServerConfig& config = ambiente.config();
    if (config.read(settings::kDctfWebAtivo) != 1) return nullptr;
    ConfiguracaoDCTFWeb dctf = ConfiguracaoDCTFWeb::ler(config);
    if (!dctf.completa()) {
      ambiente.logServico(
          "Busca de guias automática da DCTFWeb não iniciada: [DCTFWEB] HOST_ECAC, HOST_DCTFWEB e "
          "WEBSOCKET_ASSINADOR precisam estar configurados.",
          true);
      return nullptr;
    }
    // The back-off bounds are read from the settings as whole minutes.
    DependenciasGuiasDCTFWeb d{fonte.armazem(),
                               fonte.fraseCryptString,
                               fonte.opcoesHttp,
                               ConfiguracaoPortais::ler(config),
                               std::move(dctf),
                               ambiente.arquivoRapida(),
                               std::chrono::minutes(config.read(settings::kDctfWebEsperaMin)),
                               std::chrono::minutes(config.read(settings::kDctfWebEsperaMax))};
    return jobs::TThreadAcessoBancoBase::Create<TThreadDownloadGuiasDCTFWeb>(ambiente, std::move(d));
  };
}

}  // namespace zyn::gov_portals
