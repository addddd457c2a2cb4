/*
 * Maps a list index from 0 to 34 to a job's class name and its description through two parallel
 * tables, and handles one installation's job switches, error files and per-thread text logs. The
 * index lookups are static and share one range check; the instance methods write to the server
 * configuration and to files under the base folder. Both tables are read with the same index, so
 * they must keep the same order, and the range check looks only at the name table, so the
 * description table may never be shorter than it.
 */
#include "jobs/processos_servidor.h"

#include <iostream>

#include "common/config/server_config.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/text_log.h"
#include "platform/thread_registry.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

// Position is meaning here: each name pairs with the description at the same position below, so
// adding, removing or moving an entry without the same change there puts every later description
// on the wrong job.
const std::vector<std::string_view> C_PROCESSOS_IMPLEMENTADOS = {
    "TThreadApagaExternalFiles",
    "TThreadDepreciacaoAutomatica",
    "TThreadRecebimentoAutomatico",
    "TThreadBloqueioAutomatico",
    "TThreadExclusaoLixeiraContabil",
    "TThreadReinicioGerenciador",
    "TThreadIntegracaoArquivosCliente",
    "TThreadFilaSecundariaTalvo",
    "TThreadEnvioArquivosZYN",
    "TThreadIntegracaoImendes",
    "TThreadQuelt",
    "TThreadBackupEmpresas",
    "TThreadEnvioLoteESocial",
    "TThreadConsultaLoteESocial",
    "TThreadConsultaProtocolosESocial",
    "TThreadDownloadESocial",
    "TThreadTalvo_Social",
    "TThreadEnvioLoteREINF",
    "TThreadParalelismo",
    "TThreadNotificacoes",
    "TThreadIntegracoesParceiros",
    "TThreadConsultaIntegraContador",
    "TThreadArquivamento",
    "TThreadArquivamentoContabil",
    "TThreadGeraTarefas",
    "TThreadFinalizaTarefas",
    "TThreadDashboardTarefas",
    "TThreadGestaoScriptAsynchrono",
    "TThreadRelatoriosZYNReport",
    "TThreadAutomatizaProcesso",
    "TThreadProcessoPedidosZAZozazavezi",
    "TThreadFinanceiroRemAPI",
    "TThreadSimuladorRT_Imendes",
    "TThreadConsultaDirbi",
    "TThreadValidacaoSped",
};

// Read with the index of the name table and filled into the list control in this order by
// preencheComboThreads, so the position a user picks in the list is also the position of the job's
// name.
const std::vector<std::string_view> C_DESC_PROCESSOS_IMPLEMENTADOS = {
    "Apaga ExternalFiles",
    "Depreciação Automática",
    "Recebimento Automático de Arquivos",
    "Bloqueio Automático de Lançamentos",
    "Exclusão da Lixeira do Contábil",
    "Reinício do Gerenciador ZYN",
    "Integração arquivos cliente",
    "Fila secundária de envios Talvo Social",
    "Banco de dados",
    "Integração com a Rerazodari VOZ",
    "Processos do Quelt",
    "Geração do banco de dados de empresas",
    "eSocial (Envio de lote de arquivos)",
    "eSocial (Consulta de retorno de arquivos)",
    "eSocial (Consulta de protocolos)",
    "eSocial (Download do portal)",
    "Talvo Social",
    "Envio de eventos da Reinf",
    "Thread do paralelismo",
    "Notificações",
    "Integrações parceiros",
    "Consulta de arquivos integra contador",
    "Arquivamento de lançamentos",
    "Arquivamento de lançamentos contábeis",
    "Tarefas (Geração e sincronização)",
    "Tarefas (Finalização de tarefas)",
    "Tarefas (Dashboard)",
    "Gestão de Scripts Asynchronos",
    "Relatórios automáticos do ZYNReport",
    "Automação de processos",
    "Processamento dos pedidos do ZA Zozazavezi",
    "Envio de contagem de usos de integrações bancárias",
    "Simulador da reforma tributária - iMendes",
    "Consulta do PDF da Dirbi",
    "Validação dos Speds",
};

namespace {

// True for 0 to size minus 1 of the name table: with its 35 entries, 0 and 34 pass while -1 and 35
// give false.
bool dentroDaLista(int indice) {
  return indice >= 0 && indice < static_cast<int>(C_PROCESSOS_IMPLEMENTADOS.size());
}

}  // namespace

TUtilitario_Threads_Servidor::TUtilitario_Threads_Servidor(fs::path baseDir, ServerConfig& config,
                                                           TGravaLogArquivoTXT& log, bool programaConsole)
    : baseDir_(std::move(baseDir)), config_(config), log_(log), programaConsole_(programaConsole) {}

// Returns an owned copy of the table entry; for example, index 0 gives "TThreadApagaExternalFiles"
// and index 35 raises with the index in the message.
std::string TUtilitario_Threads_Servidor::getProcessoPorIdxCombo(int prIdx) {
  if (!dentroDaLista(prIdx))
    throw EExceptionTratadaInformativa_ZYN(
        "TUtilitario_Threads_Servidor.getProcessoPorIdxCombo: Thread não informada para o índice de combo " +
        std::to_string(prIdx));
  return std::string(C_PROCESSOS_IMPLEMENTADOS[static_cast<size_t>(prIdx)]);
}

// Same range check as the name lookup, so an index valid there is valid here as long as both
// tables keep their length.
std::string TUtilitario_Threads_Servidor::getDescricaoProcessoPorIdxCombo(int prIdx) {
  if (!dentroDaLista(prIdx))
    throw EExceptionTratadaInformativa_ZYN(
        "TUtilitario_Threads_Servidor.getDescricaoProcessoPorIdxCombo: Descrição não implementada para o "
        "índice "
        "de combo " +
        std::to_string(prIdx));
  return std::string(C_DESC_PROCESSOS_IMPLEMENTADOS[static_cast<size_t>(prIdx)]);
}

void TUtilitario_Threads_Servidor::preencheComboThreads(std::vector<std::string>& prItens) {
  // Cleared first, so calling this twice still leaves exactly the 35 descriptions and no
  // duplicates.
  prItens.clear();
  for (std::string_view d : C_DESC_PROCESSOS_IMPLEMENTADOS) prItens.emplace_back(d);
}

void TUtilitario_Threads_Servidor::limpaPodeRodarTreadProcessoFilho(std::string_view prProcesso) {
  // The key is the job's name exactly as passed, and the value is the default that
  // settings::kServThreads carries, so clearing a switch puts the job back to that default state.
  config_.WriteParametro(settings::kServThreads.section, prProcesso, settings::kServThreads.defaultValue);
}

void TUtilitario_Threads_Servidor::deleteLogThread(std::string_view prClasse) {
  std::error_code ec;
  // The error_code overload keeps a missing file or a failed delete from raising; the caller gets
  // no sign either way.
  fs::remove(baseDir_ / ("logerr" + std::string(prClasse) + ".xml"), ec);
}

void TUtilitario_Threads_Servidor::logThread(const platform::WorkerThread* prThread, std::string_view prTexto,
                                             bool prLogPorID) {
  if (prThread == nullptr) throw Exception("TUtilitario_Threads_Servidor.logThread - prThread é nil");
  // The log's name comes from the thread's className(), so every thread of one class writes to the
  // same log.
  logThread_String(prThread->className(), prTexto, prLogPorID);
}

void TUtilitario_Threads_Servidor::logThread_String(std::string_view prNomeLog, std::string_view prTexto,
                                                    bool prLogPorID) {
  // The plain writer: the server's own one writes only the logs its
  // settings switch on, and these are always kept.
  std::error_code ec;
  // Created on every call, with errors kept in ec and not raised; an existing folder is not an
  // error.
  fs::create_directories(baseDir_ / kPastaLogs, ec);
  // The qualified call runs the base class's setLog even when log_ is a derived writer, which is
  // what keeps these logs outside the server's own settings; the folder is passed with a trailing
  // slash, and kDiasLogs (30) goes with it.
  log_.TGravaLogArquivoTXT::setLog(prNomeLog, prTexto, prLogPorID, true, false, false,
                                   (baseDir_ / kPastaLogs).string() + "/", kDiasLogs);
  // Console programs get the text on standard output as well, after it has been written to the
  // file.
  if (programaConsole_) std::cout << prTexto << std::endl;
}

}  // namespace zyn::jobs
