#pragma once
// The two vocabularies of the server's background work: the process codes
// of console-worker jobs (TTipoProcessoServicoNivra, which leaves the
// process as its ordinal) and the 35 job names that run as job processes
// under the supervisor, with their descriptions and switches; and the
// per-thread text logs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {
class ServerConfig;
class TGravaLogArquivoTXT;
namespace platform {
class WorkerThread;
}
}  // namespace zyn

namespace zyn::jobs {

enum class TTipoProcessoServicoNivra : uint8_t {
  tpNaoPreenchido,
  tpImportacaoNotas,
  tpImportacaoEcac,
  tpCalcFatServic,
  tpApuracaoImposto,
  tpEnvioGuiaZYNReport,
  tpExportaProrrExpESocial,
  tpAtualizacaoEventoseSocial,
  tpDepreciacaoAutomatica,
  tpRecebimentoAutomatico,
  tpAtualizacaoCadastral,
  tpBloqueioAutomatico,
  tpImportacaoSpedEfd,
  tpImportacaoNFSe,
  tpTarefaAutomatica,
  tpImportacaoDuplicatas,
  tpExportaPagamentoRegerado,
  tpRelatorioZYNReport,
  tpEnvioSaldosContabeis,
  tpExclusaoEmpresas,
  tpProcessosQuelt,
  tpCalculoSimplesNacional,
  tpCalculoDarfRetencao,
  tpCalculoFolhaNormal,
  tpReciboFolhaNormal,
  tpGeraEventoseSocial,
  tpEnvioFolhaZYNReport,
  tpMigracaoCertificado,
  tpIntegracaoArquivosClienteFiscal,
  tpIntegracaoArquivosClineteContabil,
  tpExclusaoLixeiraContabil,
  tpAuditoriaFolha,
  tpAuditoreSocial,
  tpAuditoriaImendes,
  tpDCTFWeb_Baixas,
  tpDARFIRRF,
  tpDARFPIS,
  tpGPS,
  tpTotalizador50115012,
  tpRelatorioPadroes,
  tpGRRF,
  tpSEFIP,
  tpGPSFunrural,
  tpGPSParticipantes,
  tpProcessoPedidoBI,
  tpVendrixDirectMonPasta,
  tpGerarEventos,
  tpPreviaRescisaoTalvo,
  tpSimulador_RT_Imendes,
  tpSimulador_RT_ROIT,
  tpCreditoTrabalhador,
  tpAutoApuracaoPonto,
  tpTotalizador5002,
  tpRetificacaoEventosColetivos,
};
inline constexpr int kQuantidadeProcessos = 54;

// The ordinal written wherever a code leaves the process (BDVALORINT).
constexpr int32_t ordinal(TTipoProcessoServicoNivra tipo) { return static_cast<int32_t>(tipo); }

// By list index (0 to 34): the job class names, which are also the job
// processes' arguments and lock names, and their descriptions.
extern const std::vector<std::string_view> C_PROCESSOS_IMPLEMENTADOS;
extern const std::vector<std::string_view> C_DESC_PROCESSOS_IMPLEMENTADOS;

// The switches of the jobs and the per-thread text logs of one
// installation.
class TUtilitario_Threads_Servidor {
 public:
  static constexpr std::string_view kPastaLogs = "LogThreadZYN";
  static constexpr int kDiasLogs = 30;

  // `programaConsole`: the running program writes the thread logs to its
  // standard output too (a console program; never the daemon).
  TUtilitario_Threads_Servidor(std::filesystem::path baseDir, ServerConfig& config, TGravaLogArquivoTXT& log,
                               bool programaConsole = false);

  // Raise EExceptionTratadaInformativa_ZYN outside 0 to 34.
  static std::string getProcessoPorIdxCombo(int prIdx);
  static std::string getDescricaoProcessoPorIdxCombo(int prIdx);
  // The 35 descriptions in index order, in place of the list control.
  static void preencheComboThreads(std::vector<std::string>& prItens);

  // [SERV_THREADS] job = -1 (automatic), the key created when absent.
  void limpaPodeRodarTreadProcessoFilho(std::string_view prProcesso);
  // Deletes "logerr" + class name + ".xml" of the base folder.
  void deleteLogThread(std::string_view prClasse);
  // The thread's log, named after its class; raises when no thread is given.
  void logThread(const platform::WorkerThread* prThread, std::string_view prTexto, bool prLogPorID);
  // Appends to LogThreadZYN/<name>_Data<ddmmyyyy>.txt, 30 days kept.
  void logThread_String(std::string_view prNomeLog, std::string_view prTexto, bool prLogPorID);

  const std::filesystem::path& baseDir() const { return baseDir_; }

 private:
  std::filesystem::path baseDir_;
  ServerConfig& config_;
  TGravaLogArquivoTXT& log_;
  bool programaConsole_;
};

}  // namespace zyn::jobs
