/*
 * Gathers every entry of settings.h into one array of variant pointers, in the header's order, and
 * builds on it two run-time services: the bounds rule of integer reads and the `--help` listing.
 * describeSettings visits each pointer and lets the lineOf overload of its kind turn the entry
 * into a Line of five columns, then joins the lines into one text. applyBounds is the one place
 * where an out-of-range integer is clamped or replaced by its default. readSetting of an
 * IntSetting goes through it, and allSettings hands the same array out as a read-only span.
 */
#include "common/config/settings.h"

#include <algorithm>
#include <string>

#include "common/files/ini_file.h"

namespace zyn {

namespace {

// clang-format off
constexpr SettingEntry kAll[] = {
    &settings::kDatabase,
    &settings::kIpDns,
    &settings::kFirebirdMode,
    &settings::kFirebirdPort,
    &settings::kPermiteReconfigurar,
    &settings::kTempDirectories,
    &settings::kPort,
    &settings::kAutoStart,
    &settings::kListenAddress,
    &settings::kCaFile,
    &settings::kUser,
    &settings::kExecutavelWorker,
    &settings::kExecutavelTarefas,
    &settings::kSignZynExe,
    &settings::kIntervaloExclusaoEmpresas,
    &settings::kIntervaloMonitorProcessos,
    &settings::kExclusaoNiveisMaximo,
    &settings::kAtendimentoEsperaSegundos,
    &settings::kCargaTabelaLimiteMb,
    &settings::kArquivoClienteLimiteMb,
    &settings::kArvoreXmlLimiteMb,
    &settings::kImagemLimiteMb,
    &settings::kNaoReiniciarTemporarias,
    &settings::kNaoSweep,
    &settings::kClientesDescansoSabado,
    &settings::kTentativasAtivarIndice,
    &settings::kFinanceiroEsperaSegundos,
    &settings::kLimpezaImportacaoPausaMs,
    &settings::kLimpezaImportacaoEsperaSegundos,
    &settings::kEnvioRecursosEsperaSegundos,
    &settings::kValidacaoSpedEsperaSegundos,
    &settings::kMinimoProcedures,
    &settings::kMinimoTabelas,
    &settings::kMinimoIndices,
    &settings::kTamanhoMaximoMensagem,
    &settings::kSessaoHttpOciosaSegundos,
    &settings::kSessaoHttpAvulsaOciosaSegundos,
    &settings::kEsperaCallbackSegundos,
    &settings::kThreadsPoolIniciais,
    &settings::kThreadsPoolMaximo,
    &settings::kMaxConexoesSemSessao,
    &settings::kMemoriaSemSessaoMb,
    &settings::kMaxConexoesSemSessaoPorIp,
    &settings::kTamanhoMaximoConnect,
    &settings::kBytesAntesDaSessao,
    &settings::kBytesFilaSessao,
    &settings::kBytesRespostasSessao,
    &settings::kEscritaSemProgressoSegundos,
    &settings::kMemoriaEntradaLimiteMb,
    &settings::kEsperaMemoriaEntradaSegundos,
    &settings::kQuadroOciosoSegundos,
    &settings::kQuadroTaxaMinimaKbPorSegundo,
    &settings::kJsonArvoreLimiteMb,
    &settings::kPausaReaberturaBancoMs,
    &settings::kEsperaConexaoBancoSegundos,
    &settings::kLogLigado,
    &settings::kServThreads,
    &settings::kGerenciadorPort,
    &settings::kGerenciadorExecutavel,
    &settings::kGerenciadorEsperaInicioMs,
    &settings::kGerenciadorEsperaParadaMs,
    &settings::kGerenciadorTentativasTravaReinicio,
    &settings::kPathImagem,
    &settings::kWebAuthAddress,
    &settings::kWebDownloadsAddress,
    &settings::kSecrets,
    &settings::kData,
    &settings::kFirebirdDir,
    &settings::kFirebirdRoot,
    &settings::kGfix,
    &settings::kFirebirdExe,
    &settings::kEmailDebug,
    &settings::kSqlProject,
    &settings::kForcaIntegracaoParceiro,
    &settings::kPararESocial,
    &settings::kBdcli,
    &settings::kRapidaZyn,
    &settings::kWsdevZyn,
    &settings::kServerConfiguration,
    &settings::kZynEnv,
    &settings::kQueryLog,
    &settings::kGeradorVersao,
    &settings::kMenuForms,
    &settings::kMenuDel,
    &settings::kQueltIni,
    &settings::kQueltSql,
    &settings::kCaminhoDebugQuelt,
    &settings::kSntpHost,
    &settings::kSntpPort,
    &settings::kSmtpConnectTimeout,
    &settings::kSmtpTransferTimeout,
    &settings::kBridgeHost,
    &settings::kBridgeHttpPort,
    &settings::kBridgePort,
    &settings::kCacheImagensLimiteMb,
    &settings::kWebservicesBaseHttp,
    &settings::kWebservicesVeltraNivra,
    &settings::kVeltraUrl,
    &settings::kVeltraEsperaRodaAgora,
    &settings::kVeltraSmtpHost,
    &settings::kVeltraSmtpPort,
    &settings::kVeltraSmtpUser,
    &settings::kVeltraSmtpFrom,
    &settings::kVeltraSmtpTo,
    &settings::kVeltraSmtpUseTls,
    &settings::kVendrixUrl,
    &settings::kWebSqlZynAddress,
    &settings::kWebSqlZynSuffix,
    &settings::kWebSqlZynReportAddress,
    &settings::kWebSqlZynReportSuffix,
    &settings::kWebSqlZynReportField,
    &settings::kWebSqlZynReportValue,
    &settings::kWebSqlDesktopAddress,
    &settings::kWebSqlDesktopField,
    &settings::kWebSqlDesktopValue,
    &settings::kCentralHost,
    &settings::kCentralPort,
    &settings::kCentralUsuario,
    &settings::kSignZynHost,
    &settings::kSignZynPort,
    &settings::kSignZynContexto,
    &settings::kPushPort,
    &settings::kGatewayUrl,
    &settings::kDashboardHost,
    &settings::kPortaisPrefixosCanalSeguro,
    &settings::kPortaisDominioFornecedor,
    &settings::kPortaisPaginaIp,
    &settings::kDctfWebAtivo,
    &settings::kDctfWebEsperaMin,
    &settings::kDctfWebEsperaMax,
    &settings::kDctfWebHostEcac,
    &settings::kDctfWebHostDctfWeb,
    &settings::kDctfWebWebsocketAssinador,
    &settings::kDctfWebPortaAssinador,
    &settings::kDctfWebJava,
    &settings::kDctfWebEsperaAssinador,
    &settings::kDctfWebTentativasAssinador,
    &settings::kCertificadosPasta,
    &settings::kBiBanco,
    &settings::kBiProvisionamento,
    &settings::kBiPrefixoUsuarios,
    &settings::kTalvoVersaoManual,
};
// clang-format on

std::string boundsText(const IntBounds& bounds) {
  // Renders an entry's bounds for the listing; both bounds are inclusive, as in applyBounds. For
  // atLeast(1) the text is "1 a ... (fora: o limite mais próximo)", because a max of kMaxInt
  // prints as "..."; for IMAGEM_LIMITE_MB it is "1 a 1024 (fora: o padrão)".
  std::string text = std::to_string(bounds.min) + " a ";
  text += bounds.max == settings::kMaxInt ? std::string("...") : std::to_string(bounds.max);
  text += bounds.rule == OutOfBounds::kClamp ? " (fora: o limite mais próximo)" : " (fora: o padrão)";
  return text;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// One entry as --help prints it: name "[SECTION] KEY", type word, default, bounds (empty when the
// entry has none) and help; help views the table's literal, which lives for the whole program.
struct Line {
  std::string name;
  std::string type;
  std::string value;
  std::string bounds;
  std::string_view help;
};

// A Boolean default prints as "1" or "0", the settings file's own spelling.
Line lineOf(const BoolSetting& s) {
  return {"[" + std::string(s.section) + "] " + std::string(s.key), "booleano", s.defaultValue ? "1" : "0",
          "", s.help};
}

Line lineOf(const IntSetting& s) {
  return {"[" + std::string(s.section) + "] " + std::string(s.key), "inteiro", std::to_string(s.defaultValue),
          s.bounds ? boundsText(*s.bounds) : std::string(), s.help};
}

Line lineOf(const TextSetting& s) {
  // An entry whose default is made at run time shows that description, unquoted, instead of its
  // stored default, e.g. TEMP_DIRECTORIES shows <pasta do banco>/temp.
  std::string value = s.runtimeDefault.empty() ? quoted(s.defaultValue) : std::string(s.runtimeDefault);
  return {"[" + std::string(s.section) + "] " + std::string(s.key), "texto", std::move(value), "", s.help};
}

// A family has no single key, so its pattern fills the name column, e.g. "[SERV_THREADS]
// <processo>" with default -1, and the bounds column stays empty.
Line lineOf(const IntFamily& s) {
  return {"[" + std::string(s.section) + "] " + std::string(s.pattern), "inteiro",
          std::to_string(s.defaultValue), "", s.help};
}

}  // namespace

// Inside the bounds, or with no bounds, the value comes back unchanged and *warning is left
// untouched. Outside, kClamp returns the nearest bound with no message: 0 for
// INTERVALO_MONITOR_PROCESSOS (atLeast(1)) gives 1. kDefault returns the entry's default and, when
// warning is given, describes it: 2000 for IMAGEM_LIMITE_MB gives 64 and "[SERVER]
// IMAGEM_LIMITE_MB=2000 fora de 1 a 1024; vale o padrão 64.".
int32_t applyBounds(const IntSetting& setting, int32_t value, std::string* warning) {
  if (!setting.bounds || (value >= setting.bounds->min && value <= setting.bounds->max)) return value;
  const IntBounds& bounds = *setting.bounds;
  // std::clamp needs min not above max, which every IntBounds of the table keeps.
  if (bounds.rule == OutOfBounds::kClamp) return std::clamp(value, bounds.min, bounds.max);
  if (warning != nullptr) {
    *warning = "[" + std::string(setting.section) + "] " + std::string(setting.key) + "=" +
               std::to_string(value) + " fora de " + std::to_string(bounds.min) + " a " +
               std::to_string(bounds.max) + "; vale o padrão " + std::to_string(setting.defaultValue) + ".";
  }
  return setting.defaultValue;
}

// Passes the entry's stored defaultValue as the read's default; the runtimeDefault description
// plays no part here.
std::string readSetting(const IniFile& ini, const TextSetting& setting) {
  return ini.readString(setting.section, setting.key, setting.defaultValue);
}

// The integer goes through applyBounds with no warning string, so a value that kDefault replaces
// comes back as the default with no message.
int32_t readSetting(const IniFile& ini, const IntSetting& setting) {
  return applyBounds(setting, ini.readInteger(setting.section, setting.key, setting.defaultValue));
}

std::span<const SettingEntry> allSettings() { return kAll; }

// A header line names the columns. Each entry then gets a line indented two spaces and its help on
// a second line indented six. std::visit with a generic lambda picks the lineOf overload for
// whichever of the four pointer kinds the entry holds. The bounds column is appended only when it
// is not empty.
std::string describeSettings() {
  std::string text = "Configurações de ServidorZYN.ini (chave, tipo, padrão, limites):\n";
  for (const SettingEntry& entry : kAll) {
    const Line line = std::visit([](const auto* setting) { return lineOf(*setting); }, entry);
    text += "  " + line.name + "  " + line.type + "  " + line.value;
    if (!line.bounds.empty()) text += "  " + line.bounds;
    text += "\n      " + std::string(line.help) + "\n";
  }
  return text;
}

}  // namespace zyn
