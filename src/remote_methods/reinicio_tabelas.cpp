/*
 * Reloads the temporary tables TMP_TTERCEIRO, TMP_TCADPRO with TMP_TCADPRO_PART, and
 * TMP_VEF_BASE_TCADINFCOM while the three import locks are held. ReiniciarTabelasTemporarias
 * chooses a mode (0 loads everything, 1 only rows with a positive session) and may sweep. It then
 * narrows the mode by the other attachments and the TPARAMETRO row, reactivates indices left
 * inactive and, for a full load, deactivates most of the others. limpaTabelas clears session data,
 * and carrega starts one TThreadReiniciarTabelas per table group while the calling thread runs the
 * general load procedure. The group threads share Contadores: each deletes its rows, waits until
 * every thread has deleted or failed, then counts, loads and reactivates its indices.
 */
#include "remote_methods/reinicio_tabelas.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/config/object_helpers.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/admin/db_maintenance.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "platform/current_process.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/service_auxiliar.h"
#include "remote_methods/command_text.h"
#include "remote_methods/unit_globals.h"
#include "remote_methods/zyn_util.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// The name under which the restart holds the key section.
constexpr std::string_view kNomeSecao = "TServidorZYNServico.pCarregarTabelasTemporarias";
// Appended to each group's DELETE in mode 1, so only rows with a positive session are cleared;
// mode 0 deletes every row.
constexpr std::string_view kFiltroDiferencas = " WHERE BDSESSAO > 0";
// The single argument passed to every load procedure, e.g. EXECUTE PROCEDURE
// SP_CARREGAR_TMP_TTERCEIRO('TRUE').
constexpr std::string_view kArgumentoCarga = "'TRUE'";
// Key of the TPARAMETRO row that aplicaParametro reads for the forced mode and writes with the
// time of the last full load.
constexpr std::string_view kParametro = "NAOCARREGARTEMPORARIAS";

// The reload stopped because the service stops: nothing to report.
struct Interrompido {};

// Raised wherever the reload may stop. ReiniciarTabelasTemporarias catches it without recording a
// failure, and a table thread's Execute swallows it like any other error.
void verificaParada(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Interrompido{};
}

// tabelas must already be a list of quoted SQL literals, e.g. "'TMP_TCADPRO', 'TMP_TCADPRO_PART'".
// condicao, when given, must start with " and". System indices are excluded.
std::string indicesDe(std::string_view tabelas, std::string_view condicao = {}) {
  return "select trim(RDB$INDEX_NAME) from RDB$INDICES where RDB$RELATION_NAME in (" + std::string(tabelas) +
         ") and coalesce(RDB$SYSTEM_FLAG, 0) = 0" + std::string(condicao);
}

// The first column of every row of a select.
std::vector<std::string> nomes(TSQLConnectionZYN& conexao, const std::string& sql) {
  std::vector<std::string> lista;
  TSQLQueryZYN query(&conexao);
  query.setSQL(sql);
  query.openOrRaise();
  // A null first column becomes an empty string; a failing open raises to the caller.
  for (; !query.Eof(); query.Next()) lista.push_back(query.Fields(0).asString().value_or(""));
  return lista;
}

std::string comAspas(std::string_view tabela) { return "\"" + std::string(tabela) + "\""; }

// Whole seconds, truncated: 2.9 s is reported as 2.
int segundosDesde(const Clock& clock, std::chrono::steady_clock::time_point inicio) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(clock.steadyNow() - inicio).count());
}

// Monday = 1 .. Sunday = 7.
int diaDaSemanaIso(LocalDateTime momento) { return (dayOfWeek(momento) + 5) % 7 + 1; }

// Items are trimmed and compared as decimal text, so " 12, 34" holds 34 while "134" does not.
bool listaContem(std::string_view lista, int32_t codigo) {
  for (const auto& item : splitAll(lista, ','))
    if (trim(item) == std::to_string(codigo)) return true;
  return false;
}

std::string formataProgresso(std::string_view nome, size_t i, size_t n, std::string_view estado) {
  // The percentage uses integer division, e.g. i = 3, n = 8 gives 37. Callers pass i from 1 to n,
  // so n is never zero here.
  return fmt::format("Alterando índice {}({}/{} - {}%) para {}", nome, i, n, i * 100 / n, estado);
}

}  // namespace

// --- TThreadReiniciarTabelas ---

TThreadReiniciarTabelas::TThreadReiniciarTabelas(std::string prTabela, TReinicioTabelasTemporarias& reinicio,
                                                 Contadores& contadores)
    : FTabela_(std::move(prTabela)), reinicio_(reinicio), contadores_(contadores) {}

// The thread captures this, so destroying the object joins the thread first; a vector of these
// joins each one on destruction.
TThreadReiniciarTabelas::~TThreadReiniciarTabelas() { WaitFor(); }

void TThreadReiniciarTabelas::Start(std::stop_token stop) {
  thread_ = std::thread([this, stop] { Execute(stop); });
}

void TThreadReiniciarTabelas::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

// deletou records whether executa already raised the counter. If executa fails before its deletes,
// the counter is raised here instead, so siblings waiting for every delete are not held forever. A
// failure after the deletes is not counted twice.
void TThreadReiniciarTabelas::Execute(std::stop_token stop) {
  const auto inicio = reinicio_.clock().steadyNow();
  bool deletou = false;
  try {
    executa(stop, deletou);
  } catch (...) {
    // The failing statement is in the query log; the owner goes on.
  }
  try {
    reinicio_.log("Tempo total do carregamento da tabela " + comAspas(FTabela_) + ": " +
                  std::to_string(segundosDesde(reinicio_.clock(), inicio)) + "s");
  } catch (...) {
  }
  // The other threads never wait for one that failed before its deletes.
  if (!deletou) ++contadores_.NumeroThreadsQueJaDeletaram;
}

void TThreadReiniciarTabelas::executa(std::stop_token stop, bool& deletou) {
  reinicio_.log("Iniciando carregamento da tabela " + comAspas(FTabela_));
  auto conexao = reinicio_.novaConexao();
  std::vector<std::string> indices;
  // The index list is read before anything is deleted, and only when carrega set its select, which
  // it does only in mode 0.
  if (!FSQLIndicesAAtivar.empty()) indices = nomes(*conexao, FSQLIndicesAAtivar);

  // Each statement logged, then executed, or opened and closed (a select).
  const auto roda = [this, &conexao](const std::string& sql, bool executa) {
    // roda captures the unique_ptr by reference, so it uses whichever connection conexao holds at
    // the time of the call. Selects are opened and closed without reading any rows.
    reinicio_.log("Comando: " + sql);
    TSQLQueryZYN query(conexao.get());
    query.setSQL(sql);
    if (executa) {
      query.ExecSQL();
    } else {
      query.Open();
      query.Close();
    }
  };

  // Each phase gets a fresh connection from novaConexao; the assignment destroys the previous one.
  conexao = reinicio_.novaConexao();
  reinicio_.log("Limpando dados da tabela " + comAspas(FTabela_));
  for (const auto& sql : FSQLDeleteTabelas) roda(sql, true);

  conexao = reinicio_.novaConexao();
  // Counted only after every delete has succeeded. A failing delete raises out of executa, and
  // Execute counts it instead.
  ++contadores_.NumeroThreadsQueJaDeletaram;
  deletou = true;

  // Polls every 3 s until each thread has deleted or failed; with 3 threads and 2 counted it logs
  // "2 de 3". The stop is checked before each wait and once more after the loop, raising
  // Interrompido.
  while (contadores_.NumeroThreadsQueJaDeletaram.load() < contadores_.NumeroTotalThreads.load()) {
    verificaParada(stop);
    reinicio_.log("Aguardando outras tabelas deletarem: " +
                  std::to_string(contadores_.NumeroThreadsQueJaDeletaram.load()) + " de " +
                  std::to_string(contadores_.NumeroTotalThreads.load()));
    TThreadHelper::SleepThread(std::chrono::milliseconds(3000), stop, reinicio_.sleeper());
  }
  verificaParada(stop);

  reinicio_.log("Executando select para coleta de versões de registros da tabela " + comAspas(FTabela_));
  for (const auto& sql : FSQLTabelasAContarVersaoRegistro) roda(sql, false);

  reinicio_.log("Executando carregamento da tabela " + comAspas(FTabela_));
  roda(FSQLCarregarTabelaTemporaria, true);

  // There are no indices in mode 1, nor when the group's tables have none, so nothing is
  // reactivated in those cases.
  if (indices.empty()) return;
  conexao = reinicio_.novaConexao();
  reinicio_.ativaIndices(
      indices, conexao, [this](std::string_view t) { reinicio_.internalMessage(t); },
      "Erro ao ativar índice ", stop);
}

// --- TReinicioTabelasTemporarias ---

TReinicioTabelasTemporarias::TReinicioTabelasTemporarias(TServidorMetodosGlobais& globais, Ligacoes ligacoes)
    : globais_(globais), ligacoes_(std::move(ligacoes)) {
  // The system sleeper is made only when none is connected; sleeper() relies on one of the two
  // being set.
  if (ligacoes_.sleeper == nullptr) sleeperSistema_ = std::make_unique<SystemSleeper>();
}

const Clock& TReinicioTabelasTemporarias::clock() const {
  return ligacoes_.clock != nullptr ? *ligacoes_.clock : globais_.deps().clock;
}

Sleeper& TReinicioTabelasTemporarias::sleeper() const {
  return ligacoes_.sleeper != nullptr ? *ligacoes_.sleeper : *sleeperSistema_;
}

void TReinicioTabelasTemporarias::log(std::string_view texto) const {
  // Written only when the unit has a text log; otherwise the text is dropped.
  if (globais_.deps().textLog != nullptr) globais_.deps().textLog->setLog(texto, true, true, false);
}

void TReinicioTabelasTemporarias::logMensagem(std::string_view texto) const {
  if (ligacoes_.logMensagem) ligacoes_.logMensagem(texto);
}

// Sends the same text to both the text log and the message hook.
void TReinicioTabelasTemporarias::internalMessage(std::string_view texto) const {
  log(texto);
  logMensagem(texto);
}

// Each call opens a new connection, which the caller owns.
std::unique_ptr<TSQLConnectionZYN> TReinicioTabelasTemporarias::novaConexao() const {
  return globais_.deps().connectDb.criaeRetornaSQLConnectionBanco();
}

void TReinicioTabelasTemporarias::ativaIndices(const std::vector<std::string>& nomes,
                                               std::unique_ptr<TSQLConnectionZYN>& conexao,
                                               const std::function<void(std::string_view)>& relata,
                                               std::string_view prefixoErro, std::stop_token stop) const {
  // For each index, retries until it succeeds, until tentativas attempts are used or until a stop
  // is requested. Between failures it waits a minute and replaces the caller's connection with a
  // new one. E.g. with 3 attempts: fail, wait, fail, wait, fail, then it reports giving up and
  // moves on to the next index. A setting of 1 or less gives up on the first failure. Only
  // std::exception is caught.
  const int32_t tentativas = globais_.recursosExternos().ler(settings::kTentativasAtivarIndice);
  for (size_t i = 0; i < nomes.size(); ++i) {
    const std::string& nome = nomes[i];
    relata(formataProgresso(nome, i + 1, nomes.size(), "ativo"));
    for (int32_t tentativa = 1;; ++tentativa) {
      try {
        conexao->ExecuteDirect("alter index " + nome + " active;");
        relata("Alterou índice " + nome + " para ativo");
        break;
      } catch (const std::exception& e) {
        if (tentativa >= tentativas || stop.stop_requested()) {
          relata("Índice " + nome + " não foi ativado após " + std::to_string(tentativa) + " tentativas: " +
                 getClassAndMessage(e) + "; o próximo reinício das temporárias tenta de novo");
          break;
        }
        relata(std::string(prefixoErro) + nome + ": " + getClassAndMessage(e) + " - Aguardando 1 minuto");
        TThreadHelper::SleepThread(std::chrono::minutes(1), stop, sleeper());
        conexao = novaConexao();
      }
    }
  }
}

uint8_t TReinicioTabelasTemporarias::escolheModo(bool prManual) {
  // A manual run, or one outside working hours, starts as a full load (0); otherwise as
  // differences (1). The value is published at once and later replaced by the final decision in
  // ReiniciarTabelasTemporarias.
  const uint8_t modo = prManual || foraDoExpediente(clock()) ? 0 : 1;
  globais_.carga().FTipoExecucaoTemporarias().store(modo);
  return modo;
}

void TReinicioTabelasTemporarias::fazSweep(bool foraExpediente) {
  // A missing installation code, or one not above zero, skips the sweep entirely.
  const int32_t codigo = ligacoes_.codigoInstalacao ? ligacoes_.codigoInstalacao() : 0;
  if (codigo <= 0) return;
  double gb = 0;
  {
    // The command lock before the section, as every holder of both.
    std::lock_guard comando(globais_.travas().FMutexCommandText()->mutex());
    SecaoPID secao(globais_.FZYN_Util(), std::string(kNomeSecao));
    // The size in GB is the page size times the page count. Without an active, non-empty result it
    // stays 0. The decision is left to sweepNoReinicioTemporarias, given the size, the kNaoSweep
    // setting and whether it is outside working hours.
    globais_.commandText().LeituraCommandText(
        "select mon$page_size * mon$pages / 1024 / 1024 / 1024 as GB from mon$database",
        [&gb](TSQLQueryZYN& q) {
          if (q.Active() && !q.IsEmpty()) gb = q.FieldByName("GB").asDouble().value_or(0);
        });
  }
  const bool naoSweep = globais_.recursosExternos().ler(settings::kNaoSweep);
  if (TUtilFirebird_ZYN_Nivra::sweepNoReinicioTemporarias(gb, naoSweep, foraExpediente) && ligacoes_.sweep)
    ligacoes_.sweep(kMinutosSweep);
}

// Logs up to 10 attachments with open transactions, oldest transaction first. The output is a
// header of field names, each after ";", then one CRLF-separated row per attachment, e.g.
// ";A;B\r\n;1;x". Failures raise, and both callers ignore them.
void TReinicioTabelasTemporarias::internalListAttachments() {
  globais_.selectsRapidos().exec([this](TSQLQueryZYN& query) {
    query.setSQL(
        "select first 10 mt.*, ma.* FROM mon$attachments ma join MON$TRANSACTIONS mt on mt.mon$attachment_id "
        "= "
        "ma.mon$attachment_id where mt.MON$TRANSACTION_ID is not null order by mt.MON$TRANSACTION_ID");
    query.openOrRaise();
    std::string texto;
    for (size_t i = 0; i < query.FieldCount(); ++i) texto += ";" + query.Fields(i).FieldName();
    for (; !query.Eof(); query.Next()) {
      texto += "\r\n";
      for (size_t i = 0; i < query.FieldCount(); ++i) texto += ";" + query.Fields(i).asString().value_or("");
    }
    log(texto);
  });
}

void TReinicioTabelasTemporarias::aguardaGerenciador(std::stop_token stop) {
  // Matches on the upper-cased file name of the manager's executable.
  const std::string executavel = upperAscii(ligacoes_.gerenciador.filename().string());
  // Checks up to kEsperasGerenciador times, a second apart, and returns as soon as no such process
  // runs. If one still runs after the last check, it returns anyway without raising. A stop raises
  // Interrompido.
  for (int i = 0; i < kEsperasGerenciador; ++i) {
    TThreadHelper::SleepThread(std::chrono::milliseconds(1000), stop, sleeper());
    verificaParada(stop);
    const int rodando = ligacoes_.contaProcessos ? ligacoes_.contaProcessos(executavel)
                                                 : platform::ContaProcessos(executavel);
    log(std::string("Possui gerenciadorZYNServico rodando: ") + (rodando > 0 ? "True" : "False"));
    if (rodando == 0) return;
  }
}

// Attachments of other processes. The engine here runs embedded, where an
// attachment names no remote process: its process is MON$SERVER_PID, and
// the update manager is told by that process's executable. One whose
// executable cannot be read (another user's) counts.
int TReinicioTabelasTemporarias::contaOutrasConexoes(TSQLConnectionZYN& conexao, bool automatico) {
  // The server's own process is excluded by its PID.
  const int64_t pid = platform::currentProcessId();
  TSQLQueryZYN query(&conexao);
  query.setSQL(
      "select coalesce(MON$REMOTE_PID, MON$SERVER_PID) as PID, MON$REMOTE_PROCESS as PROCESSO from "
      "mon$attachments "
      "where MON$SYSTEM_FLAG = 0 and coalesce(MON$REMOTE_PID, MON$SERVER_PID) <> " +
      std::to_string(pid));
  query.openOrRaise();
  std::error_code ec;
  // If canonicalisation fails, the path is empty, no PID comparison below can match, and such
  // attachments count.
  const fs::path gerenciador = fs::weakly_canonical(ligacoes_.gerenciador, ec);
  const std::string gerenciadorMaiusculo = upperAscii(ligacoes_.gerenciador.string());
  int outras = 0;
  for (; !query.Eof(); query.Next()) {
    // In automatic mode, or with no manager configured, every other attachment counts. Otherwise
    // the manager's attachments are skipped: by process name when the engine gives one, or by the
    // PID's executable when it does not.
    if (!automatico && !ligacoes_.gerenciador.empty()) {
      if (const auto processo = query.FieldByName("PROCESSO").asString()) {
        if (upperAscii(*processo) == gerenciadorMaiusculo) continue;
      } else if (const auto info = platform::readProcessInfo(
                     static_cast<int>(query.FieldByName("PID").asInt64().value_or(0)));
                 info && !info->executable.empty() && info->executable == gerenciador) {
        continue;
      }
    }
    ++outras;
  }
  return outras;
}

uint8_t TReinicioTabelasTemporarias::aplicaParametro(TSQLConnectionZYN& conexao, uint8_t modo) {
  // cliente is the first BDCODIGO of TPERSONALIZACAO, or 0 when there is none; it matters only for
  // option 3.
  int32_t cliente = 0;
  {
    TSQLQueryZYN query(&conexao);
    query.setSQL("select first 1 BDCODIGO from TPERSONALIZACAO");
    query.openOrRaise();
    if (!query.IsEmpty()) cliente = static_cast<int32_t>(query.Fields(0).asInt64().value_or(0));
  }
  std::optional<int64_t> valor;
  // The default lies far in the past, so a missing or null BDVALORTIME always counts as more than
  // 23 hours ago.
  LocalDateTime ultimaCarga = makeDateTime(1899, 12, 30);
  bool existe = false;
  {
    TSQLQueryZYN query(&conexao);
    query.setSQL("select first 1 bdVALORINT, BDVALORTIME from TPARAMETRO where bdPARAM=" +
                 quotedSql(kParametro) + ";");
    query.openOrRaise();
    if (!query.IsEmpty()) {
      existe = true;
      valor = query.FieldByName("bdVALORINT").asInt64();
      if (const auto t = query.FieldByName("BDVALORTIME").asDateTime()) ultimaCarga = *t;
    }
  }
  log("NAOCARREGARTEMPORARIAS = " + std::to_string(valor.value_or(0)));
  // Forced mode: 1 always loads differences, 2 always loads everything, and 3 loads everything
  // only the day before the rest day, and only if modo is still 0 here. A missing row, a value of
  // 0 or less, or any other value leaves modo as it is.
  if (existe && valor.value_or(0) > 0) {
    if (*valor == 1) {
      modo = 1;
      log("Carregando as diferenças");
    } else if (*valor == 2) {
      modo = 0;
      log("Carregando tudo");
    } else if (*valor == 3 && modo == 0) {
      const std::string lista = globais_.recursosExternos().ler(settings::kClientesDescansoSabado);
      // The rest day is Saturday (6) for clients in the setting's list and Sunday (7) otherwise,
      // so option 3 loads everything only on Friday or on Saturday respectively.
      const int descanso = listaContem(lista, cliente) ? 6 : 7;
      if (diaDaSemanaIso(clock().now()) == descanso - 1) {
        log("Carregando tudo, é o dia anterior ao descanço.");
      } else {
        modo = 1;
        log("Iria carregar tudo, mas não é o dia anterior ao descanço.");
      }
    }
  }
  if (modo != 0) return modo;

  const LocalDateTime agora = clock().now();
  const auto horas = std::chrono::duration_cast<std::chrono::hours>(agora - ultimaCarga).count();
  // Allows a full load at most once per 23 hours, counted in whole hours in either direction. E.g.
  // last full load at 08:00: at 06:59 the next day that is 22 h, which gives differences; at 07:00
  // it is 23 h, so the time is recorded and the load is full.
  if (std::llabs(horas) >= 23) {
    TSQLQueryZYN query(&conexao);
    // When the row is missing it is created with only the time, so bdVALORINT stays null and no
    // forced mode applies on the next run.
    query.setSQL(
        "UPDATE OR INSERT INTO TPARAMETRO (BDPARAM, BDVALORTIME) VALUES (:BDPARAM, :BDVALORTIME) MATCHING "
        "(BDPARAM)");
    query.ParamByName("BDPARAM").setString(kParametro);
    query.ParamByName("BDVALORTIME").setDateTime(agora);
    query.ExecSQL();
    return 0;
  }
  log("Carregando apenas as diferenças, já foi carregado totalmente nas últimas 23 horas, caso queira fazer "
      "de "
      "novo TPARAMETRO.NAOCARREGARTEMPORARIAS.BDVALORTIME");
  return 1;
}

void TReinicioTabelasTemporarias::desativaIndices(std::unique_ptr<TSQLConnectionZYN>& conexao) {
  // Covers every user index of the four tables except one named index per table, which stays
  // active. A failed ALTER raises and ends the reload before anything is deleted.
  const std::string sql =
      indicesDe("'TMP_TTERCEIRO'", " and RDB$INDEX_NAME <> 'TMP_TTERCEIRO_SESSAO_EDITCHAVE'") +
      " union all " + indicesDe("'TMP_TCADPRO'", " and RDB$INDEX_NAME <> 'TMP_TCADPRO_IDX5'") +
      " union all " + indicesDe("'TMP_TCADPRO_PART'", " and RDB$INDEX_NAME <> 'TMP_TCADPRO_PART_IDX9'") +
      " union all " +
      indicesDe("'TMP_VEF_BASE_TCADINFCOM'", " and RDB$INDEX_NAME <> 'IDX_SESSAO_ORDEMINFCOM'");
  const auto lista = nomes(*conexao, sql);
  for (size_t i = 0; i < lista.size(); ++i) {
    logMensagem(formataProgresso(lista[i], i + 1, lista.size(), "inativo"));
    conexao->ExecuteDirect("alter index " + lista[i] + " inactive;");
    logMensagem("Alterou índice " + lista[i] + " para inativo");
  }
}

void TReinicioTabelasTemporarias::limpaTabelas() {
  logMensagem("Limpando dados das tabelas temporárias...");
  TCommandText& kit = globais_.commandText();
  // The first delete runs before taking the command lock and the section. The clear procedure and
  // a second delete run under both, taken in the same order as fazSweep.
  kit.ExecuteCommandText("delete from TMP_TSESSAO_IMP;", true, true, nullptr, nullptr);
  std::lock_guard comando(globais_.travas().FMutexCommandText()->mutex());
  SecaoPID secao(globais_.FZYN_Util(), std::string(kNomeSecao));
  kit.ExecuteCommandText("EXECUTE PROCEDURE CLEAR_ALL_TEMPORARY_TABLE;", true, true, nullptr, nullptr);
  kit.ExecuteCommandText("delete from TMP_TSESSAO_IMP;", true, true, nullptr, nullptr);
}

void TReinicioTabelasTemporarias::carrega(uint8_t modo, std::stop_token stop) {
  logMensagem("Recarregando tabelas temporárias...");
  // Mode 0 deletes every row; any other mode appends the session filter, e.g. "DELETE FROM
  // TMP_TTERCEIRO WHERE BDSESSAO > 0; --inicializacao".
  const std::string filtro = modo == 0 ? "" : std::string(kFiltroDiferencas);
  const auto apagar = [&filtro](std::string_view tabela) {
    return "DELETE FROM " + std::string(tabela) + filtro + "; --inicializacao";
  };
  const auto contar = [](std::string_view tabela) {
    return "select count(*) from " + std::string(tabela) + " --inicializacao";
  };
  const auto carregar = [](std::string_view procedimento) {
    return "EXECUTE PROCEDURE " + std::string(procedimento) + "(" + std::string(kArgumentoCarga) + ")";
  };

  // contadores is declared before threads. If anything below raises, the threads' destructors
  // therefore join them before the counters they share are destroyed.
  TThreadReiniciarTabelas::Contadores contadores;
  std::vector<std::unique_ptr<TThreadReiniciarTabelas>> threads;
  const auto grupo = [&](std::string nome, std::vector<std::string_view> tabelas,
                         std::string_view procedimento, std::string_view listaTabelas) {
    auto t = std::make_unique<TThreadReiniciarTabelas>(std::move(nome), *this, contadores);
    std::vector<std::string> contagens, delecoes;
    for (const auto tabela : tabelas) {
      contagens.push_back(contar(tabela));
      delecoes.push_back(apagar(tabela));
    }
    t->setSQLTabelasAContarVersaoRegistro(std::move(contagens));
    t->setSQLDeleteTabelas(std::move(delecoes));
    t->setSQLCarregarTabelaTemporaria(carregar(procedimento));
    // Only a full load reactivates the group's indices, which matches desativaIndices running only
    // in mode 0.
    if (modo == 0) t->setSQLIndicesAAtivar(indicesDe(listaTabelas));
    threads.push_back(std::move(t));
  };
  grupo("TMP_TTERCEIRO", {"TMP_TTERCEIRO"}, "SP_CARREGAR_TMP_TTERCEIRO", "'TMP_TTERCEIRO'");
  grupo("TMP_TCADPRO,TMP_TCADPRO_PART", {"TMP_TCADPRO", "TMP_TCADPRO_PART"}, "SP_CARREGAR_TMP_TCADPRO",
        "'TMP_TCADPRO', 'TMP_TCADPRO_PART'");
  grupo("TMP_VEF_BASE_TCADINFCOM", {"TMP_VEF_BASE_TCADINFCOM"}, "SP_CARREGAR_TMP_TCADINFCOM",
        "'TMP_VEF_BASE_TCADINFCOM'");

  // The total is set before any thread starts, so no thread can see a total of 0 and skip waiting
  // for its siblings' deletes.
  contadores.NumeroTotalThreads = static_cast<int>(threads.size());
  contadores.NumeroThreadsQueJaDeletaram = 0;
  for (auto& t : threads) t->Start(stop);
  {
    // The general load procedure runs on the calling thread, under the command lock and the
    // section, while the group threads work.
    std::lock_guard comando(globais_.travas().FMutexCommandText()->mutex());
    SecaoPID secao(globais_.FZYN_Util(), std::string(kNomeSecao));
    globais_.commandText().ExecuteCommandText(carregar("SP_CARREGAR_TABELAS_TEMPORARIAS"), true, true,
                                              nullptr, nullptr);
  }
  for (auto& t : threads) t->WaitFor();
}

void initConnectionProdutos(TServidorMetodosGlobais& globais) {
  // The slot is emptied before the new connection is created.
  globais.conexoesImportacao().setFProdutosConnection(nullptr);
  globais.conexoesImportacao().setFProdutosConnection(
      globais.deps().connectDb.criaeRetornaSQLConnectionBanco());
}

void TReinicioTabelasTemporarias::renovaConexoes() {
  ConexoesImportacao& slots = globais_.conexoesImportacao();
  // Each of the three import slots gets a new connection, in this order.
  slots.setFParticipanteConnection(novaConexao());
  initConnectionProdutos(globais_);
  slots.setFConexaoInfCom(novaConexao());
}

void TReinicioTabelasTemporarias::ReiniciarTabelasTemporarias(bool prManual, std::stop_token stop) {
  const auto inicio = clock().steadyNow();
  log("Início do carregamento das tabelas temporárias");
  uint8_t modo = escolheModo(prManual);
  const bool reinicia = !globais_.recursosExternos().ler(settings::kNaoReiniciarTemporarias);

  TravasServico& travas = globais_.travas();
  // Checked before locking, so a call made before the locks exist raises without waiting.
  if (!travas.FParticipanteMutex() || !travas.FProdutosMutex() || !travas.FMutexInfCom())
    throw Exception("Os bloqueios de importação ainda não foram criados.");
  std::exception_ptr falha;
  {
    // scoped_lock takes all three locks together without deadlock, blocking every import for the
    // whole reload.
    std::scoped_lock importacoes(*travas.FParticipanteMutex(), *travas.FProdutosMutex(),
                                 *travas.FMutexInfCom());
    try {
      verificaParada(stop);
      fazSweep(foraDoExpediente(clock()));
      // With kNaoReiniciarTemporarias on, only the sweep and the connection renewal run.
      if (reinicia) {
        log("Listagem de conexões - Início do processo");
        try {
          internalListAttachments();
        } catch (...) {
        }
        {
          auto conexao = novaConexao();
          if (modo == 0) {
            try {
              // When started with the automatic parameter, it waits for the manager to exit, and
              // then every other attachment counts; in a manual full load the manager's own
              // attachments do not. Any other attachment drops the mode to differences, and so
              // does any error (#10216), but a stop still propagates.
              const bool automatico =
                  ligacoes_.parametros != nullptr && ligacoes_.parametros->temParametro(kParametroAutomatico);
              if (automatico) aguardaGerenciador(stop);
              const int outras = contaOutrasConexoes(*conexao, automatico);
              if (outras > 0) {
                log("Possui conexões além do servidor (" + std::to_string(outras) +
                    "), carregando apenas diferenças");
                modo = 1;
              }
            } catch (const Interrompido&) {
              throw;
            } catch (const std::exception& e) {
              log("Erro #10216: " + std::string(e.what()));
              modo = 1;
            }
          }
          // The forced mode and the 23-hour rule have the last word, and the result is published
          // for other readers of the mode.
          modo = aplicaParametro(*conexao, modo);
          globais_.carga().FTipoExecucaoTemporarias().store(modo);
          verificaParada(stop);

          // Indices that an earlier run failed to reactivate are retried first, in every mode.
          const std::string inativos =
              indicesDe("'TMP_TTERCEIRO'", " and RDB$INDEX_INACTIVE <> 0") + " union all " +
              indicesDe("'TMP_TCADPRO', 'TMP_TCADPRO_PART'", " and RDB$INDEX_INACTIVE <> 0") + " union all " +
              indicesDe("'TMP_VEF_BASE_TCADINFCOM'", " and RDB$INDEX_INACTIVE <> 0");
          ativaIndices(
              nomes(*conexao, inativos), conexao, [this](std::string_view t) { logMensagem(t); },
              "Erro #10289 ao ativar índice ", stop);
          // Deactivated only after the reactivation above, so a full load starts with just the
          // kept indices active on these tables.
          if (modo == 0) desativaIndices(conexao);
        }
        verificaParada(stop);
        limpaTabelas();
        carrega(modo, stop);
      }
    } catch (const Interrompido&) {
    } catch (...) {
      // Any other failure is held, so the connections can still be renewed and the final logs
      // written before it is rethrown. An interruption ends the work without recording a failure.
      falha = std::current_exception();
    }
    // On a stop the connections are not renewed. A renewal failure is kept only if nothing failed
    // earlier.
    if (!stop.stop_requested()) {
      try {
        renovaConexoes();
      } catch (...) {
        if (!falha) falha = std::current_exception();
      }
    }
  }
  // The final listing and the timing run after the import locks are released.
  log("Listagem de conexões - Fim do processo");
  try {
    internalListAttachments();
  } catch (...) {
  }
  log("Tempo total do reinício das temporárias: " + std::to_string(segundosDesde(clock(), inicio)) + "s");
  if (falha) std::rethrow_exception(falha);
}

}  // namespace zyn::remote_methods
