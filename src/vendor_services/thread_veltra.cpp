/*
 * Runs the daily exchange with the Veltra portal on a low-priority worker thread. execute waits in
 * slices until a stop or a run-now request, then runs one pass in passo on the thread's own
 * connection and transaction. A pass reads the installation from TPERSONALIZACAO, sends the
 * monitoring reports, checks in TUPDATE whether the day's run is due, builds the request, calls
 * the portal, and writes the reply to TUPDATE, TPARAMETRO and the modules' news and course files.
 * The shared estadoVeltra object carries the run-now request, the running and ended marks, the
 * last error and GotIt, which tells a waiting caller that a pass has ended.
 */
#include "vendor_services/thread_veltra.h"

#include <algorithm>
#include <array>

#include "common/config/object_helpers.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/core/scope_exit.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "common/files/bounded_read.h"
#include "common/files/file_system.h"
#include "common/files/ini_file.h"
#include "common/files/util_arquivos.h"
#include "common/net/http_client.h"
#include "common/net/web_sql.h"
#include "common/text/br_format.h"
#include "common/text/strings_padrao.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/email/email_servidor.h"
#include "jobs/thread_acesso_banco.h"
#include "platform/current_process.h"
#include "platform/windows_functions.h"
#include "vendor_services/dados_empresas.h"
#include "vendor_services/estado_veltra.h"
#include "vendor_services/monitoramento.h"
#include "vendor_services/noticias_cursos.h"
#include "vendor_services/veltra_soap.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Body of the maintenance alert mail when the last maintenance recorded in TPERSONALIZACAO is more
// than 90 days old; a non-empty BDSISTEMASEXT replaces it.
constexpr std::string_view kTextoAlerta =
    "Ligue para o cliente e instrua-o sobre como configurar o processo de menutenção da base de dados no "
    "Gerenciador ZYN";

// The system path the portal is told: the base folder with a trailing "/",
// every "SERVIDOR" replaced by "MODULOS" (letter case aside), and one blank
// after a trailing delimiter, as the portal has always received it.
std::string caminhoSistema(const fs::path& baseDir) {
  // Example: a base folder C:/ZYN/Servidor becomes C:/ZYN/Servidor/, then C:/ZYN/MODULOS/, then
  // C:/ZYN/MODULOS/ with the trailing blank.
  std::string caminho = baseDir.string();
  if (!caminho.ends_with('/')) caminho += '/';
  caminho = replaceAllIgnoreCase(caminho, "SERVIDOR", "MODULOS");
  if (caminho.ends_with('/')) caminho += ' ';
  return caminho;
}

// The time since the cycle began, as a time of day.
std::string duracao(LocalDateTime inicio, LocalDateTime fim) {
  // Adds the span to the OLE zero date so the formatter shows it as a clock: a span of 75 seconds
  // gives 00:01:15.
  return br::formatDateTime(fromOleDate(0) + (fim - inicio), "hh:nn:ss");
}

}  // namespace

std::string versaoModulos(const fs::path& arquivoNivraVer) {
  // A missing file yields an empty version; when the file lacks the Version section or key, the
  // text defaults to 1.0.0.0.
  if (!existsQuietly(arquivoNivraVer)) return {};
  std::string v = IniFile::load(arquivoNivraVer).readString("Version", "Version", "1.0.0.0");
  // Before the first blank, and up to ten characters after it (from the
  // start when there is none).
  const size_t branco = v.find(' ');
  // Example: "3.7.2 beta" has its blank at 5, giving "3.7.2 - beta"; the first blank is again at
  // 5, so the text is cut to "3.7.2 " and trimmed to "3.7.2", and at most 16 characters are kept.
  const std::string antes = branco == std::string::npos ? std::string() : v.substr(0, branco);
  const std::string depois = v.substr(branco == std::string::npos ? 0 : branco + 1, 10);
  v = antes + " - " + depois;
  if (const size_t b = v.find(' '); b != std::string::npos) v = std::string(trim(v.substr(0, b + 1)));
  return v.substr(0, 16);
}

TThreadVeltra::TThreadVeltra(Dependencias d)
    : d_(std::move(d)), estado_(*d_.vendor.estadoVeltra()), FUltimaManutencao_(fromOleDate(0)) {
  estado_.setRodaAgora(false);
  estado_.setGotIt(false);
}

TThreadVeltra::~TThreadVeltra() = default;

// The factory copies the dependencies and gives Instancia a maker that creates the thread through
// TThreadComVariaveisPublicas::Create with the jobs' thread registry; Instancia decides when the
// maker is called.
jobs::FabricaThread fabricaThreadVeltra(TThreadVeltra::Dependencias d) {
  return [d]() -> std::shared_ptr<platform::WorkerThread> {
    return d.vendor.estadoVeltra()->Instancia([&d]() -> std::shared_ptr<platform::WorkerThread> {
      return gov_portals::TThreadComVariaveisPublicas::Create<TThreadVeltra>(true, d.ambiente.threads(), d);
    });
  };
}

void TThreadVeltra::log(std::string_view texto) { d_.ambiente.logServico(texto, true); }

// Either help package in the modules folder, letter case aside, forces the daily run to be marked
// and holds the loop after each concluded pass until the file is gone.
bool TThreadVeltra::ajudaNaPasta() const {
  return jobs::arquivoIgnorandoCaixa(d_.pastaModulos, "AJUDA.PAK") ||
         jobs::arquivoIgnorandoCaixa(d_.pastaModulos, "_AJUDA.PAK");
}

// Runs on the thread's connection, so it falls inside the pass's open transaction when passo calls
// it.
void TThreadVeltra::executaSql(const std::string& sql) {
  TSQLQueryZYN q(FConexao_.get(), className());
  q.setSQL(sql);
  q.ExecSQL();
}

void TThreadVeltra::execute(std::stop_token stop) {
  estado_.setRodando(true);
  // However Execute ends: the connection goes, the end is marked and a
  // caller waiting for the cycle is released.
  const auto saida = makeScopeExit([this] {
    FConexao_.reset();
    estado_.setTerminada(true);
    estado_.setGotIt(true);
    estado_.setRodando(false);
  });

  jobs::AmbienteTarefas& ambiente = d_.ambiente;
  Sleeper& sleeper = ambiente.sleeper();
  // The scope exit is already armed, so a thread the gate turns away still ends with Terminada and
  // GotIt set.
  if (!jobs::TThreadAcessoBancoBase::passaPortao(ambiente, this, stop, sleeper, false)) return;
  // The share's version file is anyone's to write: one that cannot be read
  // (past its bound, say) is told and taken as absent, and the thread goes
  // on.
  try {
    FModulo_Nivra_ = versaoModulos(caminhoIgnorandoCaixa(d_.pastaModulos / "nivra.ver"));
  } catch (const std::exception& e) {
    log(std::string("Veltra: versão dos módulos ignorada. ") + e.what());
    FModulo_Nivra_.clear();
  }
  estado_.setTerminada(false);
  platform::prioridadeMinimaThreadAtual();
  // A fresh, unopened connection object; passo opens it on the first pass, and again after a
  // failed pass has closed it.
  FConexao_ = std::make_unique<TSQLConnectionZYN>();

  while (!stop.stop_requested()) {
    // The wait ends early on a stop or a run-now request, so a caller's request is picked up
    // within one slice.
    for (int i = 0; i < kFatiasEspera; ++i) {
      sleeper.sleepFor(kFatiaEspera);
      if (stop.stop_requested() || estado_.getRodaAgora()) break;
    }
    // The last pass's error stays readable through the wait: a caller
    // released by GotIt reads it after the cycle has ended.
    estado_.setMsgErro("");
    // GotIt stays false while the pass runs, so a waiting caller is held until the pass has been
    // committed.
    estado_.setGotIt(false);
    if (stop.stop_requested()) break;

    const LocalDateTime inicio = ambiente.clock().now();
    // passo fills the transaction only after the connection is open, so a pass that ends before
    // that leaves it empty and nothing is committed.
    std::optional<TransactionScope> transacao;
    FimPasso fim = FimPasso::pulado;
    bool falhou = false;
    try {
      fim = passo(stop, inicio, transacao);
    } catch (const std::exception& e) {
      estado_.setMsgErro(e.what());
      estado_.setTerminada(true);
      log(std::string("Erro Veltra: ") + e.what());
      // A pass that raised counts as concluded, so the help-file hold below also applies after an
      // error.
      fim = FimPasso::concluido;
      falhou = true;
    }
    // What the pass wrote before it ended stays, also after an error.
    try {
      if (transacao && transacao->active()) transacao->commit();
    } catch (const std::exception& e) {
      log(std::string("Erro Veltra: ") + e.what());
    }
    transacao.reset();
    // A connection that failed is opened anew by the next pass rather than
    // failing every pass after it.
    if (falhou && FConexao_->Connected()) {
      try {
        FConexao_->Close();
      } catch (const std::exception&) {
      }
    }
    // ciclos_ counts every pass, including those passo skipped.
    ++ciclos_;
    estado_.setGotIt(true);

    // Skipped passes and failed calls go straight back to the wait. Only a concluded pass waits,
    // in steps of kEsperaAjuda, while a help package is present.
    if (fim != FimPasso::concluido) continue;
    while (!stop.stop_requested() && ajudaNaPasta()) sleeper.sleepFor(kEsperaAjuda);
  }
}

// Returns pulado when the connection cannot be opened, a stop arrives, the day's run is not due or
// the installation code is not positive. Returns chamadaFalhou when the portal call raises, and
// concluido otherwise, also when the portal's comment is not "Ok". Query errors are raised to
// execute, which commits what was written.
TThreadVeltra::FimPasso TThreadVeltra::passo(std::stop_token stop, LocalDateTime inicio,
                                             std::optional<TransactionScope>& transacao) {
  jobs::AmbienteTarefas& ambiente = d_.ambiente;
  const Clock& clock = ambiente.clock();
  ServerConfig& config = ambiente.config();

  // 1-2. The connection; without it, a later pass.
  if (!FConexao_->Connected()) {
    bool aberta = false;
    try {
      // A connection error is handled like a refused connection: it is logged and retried on the
      // next pass.
      aberta = ambiente.fabricaConexoes().ConnectDB(*FConexao_);
    } catch (const std::exception&) {
    }
    if (!aberta) {
      log("Veltra: A conexão será feita mais tarde.");
      return FimPasso::pulado;
    }
  }
  if (stop.stop_requested()) return FimPasso::pulado;
  transacao.emplace(*FConexao_);
  TSQLQueryZYN ds(FConexao_.get(), className());

  // 3. The installation.
  ds.setSQL("select * from TPERSONALIZACAO");
  ds.openOrRaise();
  // A null code becomes 0, which ends the pass after the daily rules without recording the
  // verification.
  const int32_t codigo = static_cast<int32_t>(ds.FieldByName("bdCODIGO").asInt64().value_or(0));
  const std::string personalizacao = ds.FieldByName("bdPERSONALIZACAO").asString().value_or("");
  try {
    // The maintenance date is read leniently: a missing column or a bad value keeps the date from
    // an earlier pass.
    FUltimaManutencao_ = ds.FieldByName("BDULTIMAMANUTENCAO").asDateTime().value_or(fromOleDate(0));
  } catch (const std::exception&) {
  }
  ds.Close();

  // 4. The monitoring reports, whatever the daily rules say.
  if (!stop.stop_requested())
    enviaMonitoramentos({d_.pastaModulos, codigo, *FConexao_, config, d_.secrets,
                         [this](std::string_view texto) { log(texto); }},
                        stop);

  // 5-9. The daily rules.
  ds.setSQL("select * from TUPDATE");
  ds.openOrRaise();
  // Decides below whether the verification time is inserted or updated.
  const bool semLinhaUpdate = ds.IsEmpty();
  const LocalDateTime ultimaVerificacao =
      ds.FieldByName("bdULTIMAVERIFICACAO").asDateTime().value_or(fromOleDate(0));
  // A null verification date falls back to OLE zero, whose year is 1899, so an installation that
  // was never checked runs at once; so does one with a help package.
  const bool marcaUpdate = civil(ultimaVerificacao).year == 1899 || ajudaNaPasta();
  if (!marcaUpdate && !estado_.getRodaAgora() && dateOf(ultimaVerificacao) == dateOf(clock.now()))
    return FimPasso::pulado;
  const std::string hora = ds.FieldByName("bdHORA").asString().value_or("");
  const bool sistemaAtualizado =
      equalsIgnoreCase(ds.FieldByName("bdATUALIZOUSISTEMA").asString().value_or(""), "TRUE");
  ds.Close();
  // Outside those cases, the run waits until getDeveRodarProcesso1xDia, given the hour from
  // TUPDATE and the drawn minute, says it is due.
  if (!marcaUpdate && !estado_.getRodaAgora() &&
      !getDeveRodarProcesso1xDia(0, codigo, hora, clock, d_.minutoSorteio))
    return FimPasso::pulado;
  // The run-now request is used up here, also when the code check below ends the pass.
  estado_.setRodaAgora(false);
  if (codigo <= 0) return FimPasso::pulado;

  // 10-11.
  if (d_.Iniciar_ThreadBridgeZYN) d_.Iniciar_ThreadBridgeZYN();
  {
    TSQLQueryZYN q(FConexao_.get(), className());
    // The verification time is written before the portal call, and execute commits it even when
    // the call fails, so a failed call is not retried the same day except on a run-now request.
    q.setSQL(semLinhaUpdate ? "insert into TUPDATE(bdULTIMAVERIFICACAO) values (:ult)"
                            : "update TUPDATE set bdULTIMAVERIFICACAO = :ult");
    q.ParamByName("ult").setDateTime(clock.now());
    q.ExecSQL();
  }

  // 13-17. What the call tells about this installation.
  PedidoMultiValues2022_06_Nivra pedido;
  pedido.prCliente = codigo;
  // The same system number that the web query for the version date uses.
  pedido.prSistema = 50;
  // All news are asked for when the modules' news file is absent.
  pedido.prTodasNoticias = !existsQuietly(d_.pastaModulos / std::string(kArquivoNoticias));
  pedido.prCurrentVersion = FModulo_Nivra_;
  pedido.prDesktopAtuGerencialFlag = sistemaAtualizado ? 1 : -1;
  pedido.prMaquina = platform::getPCname() + "_" + platform::TWindowsFunctions_ZYN::getWinUser();
  pedido.prPersonalizacao = personalizacao;

  DadosEmpresasPasso empresas = coletaDadosEmpresas(
      *FConexao_, clock, estado_.habilitadoEnvioRecursosZYNManual(), d_.baseTeste && d_.baseTeste());

  ds.setSQL("select bdFONEREVENDA from tpersonalizacao");
  ds.openOrRaise();
  const std::string fone = ds.Fields(0).asString().value_or("");
  // The area code is read from the second character for three characters, so a phone "(011)..."
  // gives "011"; a phone of one character or none gives 0.
  const int32_t ddd =
      fone.size() > 1 ? TStrings_Padrao_ZYN_Unificado::GetStrToInt(std::string_view(fone).substr(1, 3)) : 0;
  ds.Close();

  ds.setSQL("select * from TPROXY where Upper(BDUSAPROXY) = " + quotedSql("TRUE"));
  ds.openOrRaise();
  // FProxy_ is assigned only when a row is found, with blanks removed from the host; the web query
  // and enviaParceiros use it too.
  if (const std::optional<TProxyRow> linha = jobs::linhaTProxy(ds))
    FProxy_ = ProxyPasso{replaceAll(linha->BDHOST.value_or(""), " ", ""), linha->BDUSERNAME.value_or(""),
                         linha->BDPASSWORD.value_or(""), linha->BDPORTA.value_or(0)};
  ds.Close();

  // Every module version is reported as the single version read from nivra.ver.
  for (std::string* versao :
       {&pedido.VersaoModuloController, &pedido.VersaoModuloPatrimonio, &pedido.VersaoModuloLalur,
        &pedido.VersaoModuloContabilidade, &pedido.VersaoModuloEscrita, &pedido.VersaoModuloFolha})
    *versao = FModulo_Nivra_;
  pedido.VersaoGerenciador = getVersaoExecutavel(d_.pastaUpdate / "updatezyn.exe");
  pedido.NumeroHD = fNumeroHD(ambiente.baseDir());
  pedido.dadosEmpresas = std::move(empresas.empresas);
  pedido.prCaminhoSistema = caminhoSistema(ambiente.baseDir());
  pedido.prEmpresas = std::move(empresas.indice);
  pedido.prQtdeEmpresasAtivas = empresas.empresasContadas;
  pedido.prBaseOficial = !(d_.baseTeste && d_.baseTeste());

  // 12, 18. The call.
  MultiValues2010 resposta;
  try {
    VeltraSoap soap = GetVeltraSoap(config.read(settings::kVeltraUrl), d_.http);
    // The limit is configured in megabytes and shifted into bytes: 8 becomes 8388608.
    soap.limiteArvore = static_cast<size_t>(config.read(settings::kArvoreXmlLimiteMb)) << 20;
    // The call takes the stop token so that a stop can end it.
    soap.parada = stop;
    if (!FProxy_.host.empty())
      soap.proxy = RProxy{FProxy_.host, FProxy_.porta, FProxy_.usuario, FProxy_.senha};
    // In debug mode, the request and reply texts of each method go to the thread's text log.
    if (ambiente.debug()) {
      TGravaLogArquivoTXT& textLog = ambiente.textLog();
      soap.antesDeExecutar = [&textLog](std::string_view metodo, std::string_view texto) {
        textLog.setLog("BeforeExecuteVeltra:", true, true, true);
        textLog.setLog(std::string(metodo) + ": " + std::string(texto), true, true, true);
      };
      soap.depoisDeExecutar = [&textLog](std::string_view metodo, std::string_view texto) {
        textLog.setLog(std::string(metodo) + ": " + std::string(texto), true, true, true);
      };
    }
    resposta = soap.getMultiValues2022_06_Nivra(pedido);
  } catch (const std::exception& e) {
    // The error stays readable in the state until the next pass starts; execute commits the
    // verification time already written.
    estado_.setMsgErro(e.what());
    log(std::string("Erro Veltra(#1): ") + e.what());
    return FimPasso::chamadaFalhou;
  }
  // 19.
  std::vector<std::string> noticias = linhasNoticias(resposta.News.value_or(std::vector<NewsValues>{}));
  if (resposta.Comentario.value_or("") != "Ok") {
    log("Veltra MsgWeb: " + resposta.Comentario.value_or(""));
    return FimPasso::concluido;
  }
  // The portal took the revenue rows now, and only now: another comment
  // means the call failed there.
  marcaDadosEmpresasEnviados(*FConexao_, empresas);

  // 20-21. A newer module version: its date from the maker's web database.
  const std::array<const std::optional<std::string>*, 6> versoes{
      &resposta.VersaoModulo_Controller,    &resposta.VersaoModulo_Patrimonio,
      &resposta.VersaoModulo_Lalur,         &resposta.VersaoModulo_Contabilidade,
      &resposta.VersaoModulo_EscritaFiscal, &resposta.VersaoModulo_Folha};
  // The comparison runs only when the local version is known; any of the six reply versions
  // greater than it, with "." as separator, counts.
  const bool novaVersao =
      !FModulo_Nivra_.empty() && std::any_of(versoes.begin(), versoes.end(), [this](const auto* v) {
        return TApplicationUtil::fVersaoMaior(FModulo_Nivra_, v->value_or(""), ".");
      });
  if (novaVersao) {
    const TWebGetSql r =
        WebGetSql("select dataVersao from sistema where sistemaId = 50", FProxy_.usuario, FProxy_.senha,
                  FProxy_.host, FProxy_.porta, TSiteZYN::ssZYN, true, d_.http, d_.webSql);
    std::optional<LocalDateTime> data;
    if (r.Ok && WebGetRecordCount(r.Result) > 0) {
      WebReplyCache cache;
      data = util_global::WebGetAsDate(cache, r.Result, 0, 0);
    }
    TSQLQueryZYN q(FConexao_.get(), className());
    q.setSQL("update or insert into tparametro (bdparam, bdvalordat) values (:bdparam, :bdvalordat)");
    q.ParamByName("bdparam").setString("DataUltimaVersao");
    // When the web query fails or returns no rows, the stored date is the current time less 24
    // hours.
    q.ParamByName("bdvalordat").setDateTime(data.value_or(clock.now() - 24h));
    q.ExecSQL();
  }

  // 22. The reply in TUPDATE and for GetTUPDATEbdSituacao.
  std::optional<LocalDateTime> desde = resposta.SituacaoDesde;
  // A date with a time part moves forward by 24 hours, so 10:30 on one day becomes 10:30 on the
  // next; a date at midnight, or not after OLE zero, stays as it is.
  if (desde && *desde > fromOleDate(0) && *desde != dateOf(*desde)) *desde += 24h;
  const std::string situacao = resposta.Situacao.value_or("");
  {
    ds.setSQL("select * from TUPDATE");
    ds.openOrRaise();
    // Checked again because the verification step may have inserted the row in this same
    // transaction.
    const bool vazia = ds.IsEmpty();
    ds.Close();
    TSQLQueryZYN q(FConexao_.get(), className());
    q.setSQL(
        vazia ? "insert into TUPDATE(bdULTIMAVERIFICACAO, BDTEMNOVAVERSAO, bdATUALIZOUSISTEMA, bdSITUACAO, "
                "bdSITUACAODESDE) values (:ult, :BDTEMNOVAVERSAO, :bdATUALIZOUSISTEMA, :bdSITUACAO, "
                ":bdSITUACAODESDE)"
              : "update TUPDATE set bdULTIMAVERIFICACAO = :ult, BDTEMNOVAVERSAO = :BDTEMNOVAVERSAO, "
                "bdATUALIZOUSISTEMA = :bdATUALIZOUSISTEMA, bdSITUACAO = :bdSITUACAO, bdSITUACAODESDE = "
                ":bdSITUACAODESDE");
    q.ParamByName("ult").setDateTime(clock.now());
    q.ParamByName("BDTEMNOVAVERSAO").setString(novaVersao ? "True" : "False");
    // The update mark is cleared once it has been reported.
    q.ParamByName("bdATUALIZOUSISTEMA").setString("False");
    q.ParamByName("bdSITUACAO").setString(situacao);
    if (desde)
      q.ParamByName("bdSITUACAODESDE").setDateTime(*desde);
    else
      q.ParamByName("bdSITUACAODESDE").setNull();
    q.ExecSQL();
  }
  if (d_.setSituacaoUpdate) d_.setSituacaoUpdate(situacao, desde);

  // 23-24.
  alertaManutencao(codigo);
  // The revenue data date is stamped only when the company collection said it was due.
  if (empresas.devido)
    executaSql("UPDATE or insert into TPARAMETRO (TPARAMETRO.BDPARAM,TPARAMETRO.BDVALORDAT) VALUES (" +
               quotedSql("BDULTRECWSZYN") + ",CURRENT_TIMESTAMP) MATCHING (TPARAMETRO.BDPARAM)");

  // 25-26. The modules' files. A news file past its bound is gone by now
  // and the pass goes on: the next one asks the portal for all news.
  try {
    // The news file gets an end date Periodicidade days after today, plus the new-version flag
    // from the reply.
    pGravaAtuNews(d_.pastaModulos, noticias, dateOf(clock.now()) + std::chrono::days(resposta.Periodicidade),
                  resposta.hasNewVersion);
  } catch (const EArquivoGrandeDemais& e) {
    log(std::string("Veltra: arquivo de notícias ignorado. ") + e.what());
  }
  gravaAtuCursos(d_.pastaModulos, linhasCursos(resposta.Cursos.value_or(std::vector<Cursos>{}),
                                               resposta.CidadeCli.value_or(""), ddd));

  // 27-29.
  log("Veltra OK (" + duracao(inicio, clock.now()) + ").");
  // The pass's transaction is committed before the partners are sent, so enviaParceiros runs
  // outside it.
  transacao->commit();
  enviaParceiros({*FConexao_, codigo, FProxy_, d_.http, d_.webSql, clock, ambiente.baseDir()});
  return FimPasso::concluido;
}

// Picks one body. A non-empty BDSISTEMASEXT from TUPDATE overrides the 90-day alert. Only when
// both give nothing is the corruption reason used, and only if it contains "<send>", with its tags
// removed. Every error is logged here and not raised, so the pass goes on.
void TThreadVeltra::alertaManutencao(int32_t codigo) {
  try {
    std::string corpo;
    // A maintenance date that was never read stays at OLE zero, which is always more than 90 days
    // old, so the alert is chosen.
    if (dateOf(d_.ambiente.clock().now()) - FUltimaManutencao_ > std::chrono::days(90))
      corpo = std::string(kTextoAlerta);
    TSQLQueryZYN q(FConexao_.get(), className());
    q.setSQL("select BDSISTEMASEXT from TUPDATE");
    q.openOrRaise();
    if (std::string sistemas = q.Fields(0).asBlob().value_or(""); !sistemas.empty())
      corpo = std::move(sistemas);
    q.Close();
    if (corpo.empty()) {
      q.setSQL("select bdmotivocorrupcao from TPERSONALIZACAO");
      q.openOrRaise();
      const std::string motivo = q.Fields(0).asString().value_or("");
      if (motivo.find("<send>") != std::string::npos) corpo = CleanTags(motivo);
      q.Close();
    }
    // No mail goes out without a body or with code 0.
    if (!corpo.empty() && codigo != 0) enviaEmailAlerta(codigo, corpo);
  } catch (const std::exception& e) {
    log("Erro no processo de envio de monitoramentos: " + exceptionClassName(e) + " - " + e.what());
  }
}

void TThreadVeltra::enviaEmailAlerta(int32_t codigo, const std::string& corpo) {
  ServerConfig& config = d_.ambiente.config();
  const std::string host = config.read(settings::kVeltraSmtpHost);
  // Without an SMTP host in the configuration, no mail is sent.
  if (host.empty()) return;
  jobs::TEmail_Servidor email(d_.email);
  email.Remetente = config.read(settings::kVeltraSmtpFrom);
  email.Destinatario = config.read(settings::kVeltraSmtpTo);
  email.Assunto = "Manutencao base cliente " + std::to_string(codigo);
  // Each line of the body text becomes one line of the mail.
  email.Corpo = splitLines(corpo);
  email.Host = host;
  email.Port = static_cast<uint16_t>(config.read(settings::kVeltraSmtpPort));
  email.Username = config.read(settings::kVeltraSmtpUser);
  // The password comes from the secrets store and is empty when it is not there.
  email.Password = d_.secrets.getOr(kSecretSenhaSmtp, "");
  email.AUTHTYPE = 1;
  email.USETLS = config.read(settings::kVeltraSmtpUseTls);
  email.Connection = FConexao_.get();
  email.Enviar(true);
}

}  // namespace zyn::vendor_services
