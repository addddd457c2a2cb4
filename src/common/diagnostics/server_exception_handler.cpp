/*
 * Decides which server exceptions become incident reports and keeps an optional text dump of each
 * exception. GerouExcessao first writes the dump through DoExceptNotifyServidor, then reports
 * PK-prefixed EScript errors at once. Otherwise it skips every report when the RapidaZYN file
 * existed at construction, and drops socket and file open or create errors and the texts, text
 * pairs and class-specific texts listed here. Reports that pass are throttled to one per
 * kIntervaloRelatorios. Messages mentioning VKRD_EMPRESAS_TLAN bypass both the filters and the
 * throttle. FLastExcept is the state carried from call to call.
 */
#include "common/diagnostics/server_exception_handler.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "common/core/exceptions.h"
#include "common/files/file_stream.h"
#include "common/net/http_client.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace fs = std::filesystem;

namespace zyn {

namespace {

using namespace std::chrono_literals;

// Example: after a report at 10:00, an ordinary exception at 10:05 is dropped, and one at 10:06 is
// reported and becomes the new mark.
constexpr auto kIntervaloRelatorios = 6min;

// Message texts that keep an exception out of the reports (substrings,
// letter case as written).
constexpr std::string_view kTextosSemMonitoramento[] = {
    "Connect timed out.",
    "Too Many Requests",
    "O certificado recebido expirou",
    "The received certificate has expired",
    "modify record error",
    "Erro ao se conectar com o webservice do eSocial. O evento será enviado quando for possível "
    "estabelecer conexão!",
    "Não havia credenciais disponíveis no certificado de cliente",
    "Erro: Falha ao localizar o nó de Assinatura",
    "É necessário um certificado para concluir a autenticação de cliente",
    "Remote error: Houve algum problema com o registro da \"CAPICOM.DLL\", o TI deve registrá-lá "
    "do servidor e inserir um usuário do Windows na configuração do ServidorZYN.",
    "Erro ao buscar os dados do BridgeZYN. Erro :EIdSocketError - Socket Error # "
    "10060#Connection timed out.",
    "É necessário um certificado para concluir a autenticação do cliente",
    "Socket Error # 10060#Connection timed out.",
    "Parâmetro incorreto",
    "CURRENT_INSTANCE",
    "The parameter is incorrect",
    "O parâmetro está incorreto",
    "HTTP/1.1 500 Internal Server Error",
    "HTTP/1.1 503 Service Unavailable",
    "HTTP/1.0 500 Internal Server Error",
    "HTTP/1.1 407 Proxy Authentication Required",
    "authentication failed:",
    "Access violation at address 00007FFA9C3C7DB3 ",
    "Your user name and password are not defined. Ask your database administrator to set up a "
    "Firebird login.",
    "[FireDAC][Phys][FB]Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login.",
    "HTTP/1.1 302 Moved Temporarily",
    "validation error for column BDCODIGO, value \"*** null ***\"",
    "truncation#At procedure 'SP_INSERIR_TEMPO'",
    "record not found for user: SP_PRODEXISTENTES",
    "violation of PRIMARY or UNIQUE KEY constraint \"PK_VEF_EMP_TMOVPROENTIMPORI\" on table "
    "\"VEF_EMP_TMOVPROENTIMPORI\"",
    "Operation aborted",
    "\\update.unx",
    "\" não foi encontrado!",
    "FK_TMENU_SISTEMA",
    "Não foi possível processar o nome ou o endereço do servidor",
    "violation of FOREIGN KEY constraint \"FK_VHRF_EMP_CALC_AUTO_PREV_RES1\" on table "
    "\"VHRF_EMP_CALC_AUTO_PREV_RESC\"#Foreign key reference target does not exist",
    "[FireDAC][Phys][FB]connection rejected by remote interface",
    "[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\".#Failed to "
    "establish a connection.",
    "violation of FOREIGN KEY constraint \"FK_VTPO_ATIEXEREG_USU\" on table "
    "\"VTPO_ATIVIDADE_EXE_REGISTRO\"#Foreign key reference target does not exist#At procedure "
    "'SP_INSERIR_TEMPO' line: 81, col: 1",
    "Certificado A3 não está conectado ao computador",
    "A certificate is required to complete client authentication",
    "HTTP/1.1 500",
    "HTTP/1.1 400 Bad Request",
    "O nome ou o endereço do servidor não pôde ser resolvido",
    "ValidarMetodosRemotosParaClasse2: método do programa TGerenciadorZYNMetodosClient não existe "
    "nos métodos remotos da classe TGerenciadorZYNMetodos!",
    "Interface not supported",
    "venceu em \"",
    "O tempo limite da operação foi atingido",
    "The operation timed out",
    "Connection Closed Gracefully.",
};

// Pairs of texts that keep an exception out only when both are present.
constexpr std::array<std::string_view, 2> kParesSemMonitoramento[] = {
    {"TENVIOARQUIVOSZYN", "Table unknown"},
    {"VRH_EMP_ESOCIAL_BAIXAR", "Table unknown"},
};

// Keeps a report out only for TDBXError, and only when this whole text appears in the message.
constexpr std::string_view kAvisoCapicom =
    "Houve algum problema com o registro da \"CAPICOM.DLL\", o TI deve registrá-lá do servidor "
    "(usando CMD.exe como administrador, copiando o ZYN\\MODULOS\\DLL\\capicom.dll para "
    "C:\\Windows\\System32 e c:\\windows\\sysWOW64 e usar regsvr32.exe para registrar ambas) e "
    "inserir um usuário do Windows na configuração do ServidorZYN.";

// Consulted only for EOleException; any one of these substrings keeps the report out.
constexpr std::string_view kTextosOle[] = {
    "É necessário um certificado para concluir a autenticação do cliente",
    "A certificate is required to complete client authentication",
    "O nome ou o endereço do servidor não pôde ser resolvido",
    "The server name or address could not be resolved",
    "O tempo limite da operação foi atingido",
    "The operation timed out",
    "Erro desconhecido ao processar o certificado",
    "An unknown error occurred while processing the certificate",
};

// Plain, case-sensitive substring test; an empty part always matches.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <typename Texts>
bool containsAny(std::string_view text, const Texts& texts) {
  return std::any_of(std::begin(texts), std::end(texts),
                     [&](std::string_view part) { return contains(text, part); });
}

// Every line, the last included, ends with CR LF; an empty stack gives "".
std::string stackText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

}  // namespace

TTratadorExcecoesServidor::TTratadorExcecoesServidor(ExceptionHook& hook, fs::path pasta,
                                                     IncidentEnvironment ambiente, const fs::path& rapidaZyn)
    : TTratadorExcecoesDeriva(hook, std::move(pasta), ambiente), FLastExcept(makeDateTime(2000, 1, 1)) {
  std::error_code ec;
  // Checked once, so a RapidaZYN file that appears later has no effect on this handler.
  FExisteRapidaZYN = fs::exists(rapidaZyn, ec);
  // Classes are registered by name, not by type.
  for (const std::string_view name :
       {"EIdHostRequired", "EIdPortRequired", "ESOAPHTTPException", "EIdConnectTimeout", "EIdSMTPReplyError",
        "EExceptionTratadaInformativa_ZYN"})
    TClassHelper::include(FExcecoesNaoGerarMonitoramento, name);
}

bool TTratadorExcecoesServidor::ehExcecaoQueNaoDeveGerarMonitoramento(
    const std::exception* prObjExcecao) const {
  // The base rules run first; after them a null exception is never filtered.
  if (TTratadorExcecoesDeriva::ehExcecaoQueNaoDeveGerarMonitoramento(prObjExcecao)) return true;
  if (prObjExcecao == nullptr) return false;
  // Only status 302 is filtered by code; other HTTP errors fall through to the text checks.
  if (const auto* http = dynamic_cast<const EIdHTTPProtocolException*>(prObjExcecao);
      http != nullptr && http->ErrorCode() == 302)
    return true;
  const std::string_view message = prObjExcecao->what();
  if (containsAny(message, kTextosSemMonitoramento)) return true;
  for (const auto& [first, second] : kParesSemMonitoramento)
    if (contains(message, first) && contains(message, second)) return true;
  const std::string className = exceptionClassName(*prObjExcecao);
  if (className == "TDBXError" && contains(message, kAvisoCapicom)) return true;
  return className == "EOleException" && containsAny(message, kTextosOle);
}

void TTratadorExcecoesServidor::GerouExcessao(const std::exception* ExceptObj,
                                              const std::vector<std::string>& prClassStack) {
  try {
    // The parent of the exceptions folder is the base directory that holds the "excs.zyn" switch
    // and the "excecoes" folder.
    DoExceptNotifyServidor(hook_.pastaExcecoes().parent_path(), environment_.clock, ExceptObj, prClassStack);
  } catch (...) {
    // A file that could not be written does not keep the report from being
    // decided.
  }
  // A dynamic_cast of null yields null, so this path always has an object; it skips the RapidaZYN
  // test, the filters and the throttle.
  if (dynamic_cast<const EScript*>(ExceptObj) != nullptr && startsWithIgnoreCase(ExceptObj->what(), "PK")) {
    LogExcessao(ExceptObj->what(), stackText(prClassStack), true);
    return;
  }
  // A null exception still gets its dump but never a report.
  if (FExisteRapidaZYN || ExceptObj == nullptr) return;
  if (dynamic_cast<const EIdSocketError*>(ExceptObj) != nullptr ||
      dynamic_cast<const EFOpenError*>(ExceptObj) != nullptr ||
      dynamic_cast<const EFCreateError*>(ExceptObj) != nullptr)
    return;
  const std::string message = ExceptObj->what();
  // Upper-casing the message lets any letter case match; such reports neither wait for nor move
  // FLastExcept.
  if (!contains(upperLatin(message), "VKRD_EMPRESAS_TLAN")) {
    if (ehExcecaoQueNaoDeveGerarMonitoramento(ExceptObj)) return;
    // Exceptions that must always be reported skip the throttle and leave FLastExcept as it was.
    if (!excecaoQueSempreDeveGerarMonitoramento(ExceptObj)) {
      const LocalDateTime now = environment_.clock.now();
      // Whole minutes either way: a clock set back does not silence reports
      // for longer than the interval.
      const auto elapsed = now > FLastExcept ? now - FLastExcept : FLastExcept - now;
      if (elapsed < kIntervaloRelatorios) return;
      // Only ordinary exceptions that were actually reported move the mark.
      FLastExcept = now;
    }
  }
  LogExcessao(message, stackText(prClassStack), true);
}

void DoExceptNotifyServidor(const fs::path& baseDir, const Clock& clock, const std::exception* ExceptObj,
                            const std::vector<std::string>& stack) {
  // Function-static, so dumps of every handler in the process are written one at a time.
  static std::mutex FCSExcept;
  std::error_code ec;
  // Nothing is written unless "excs.zyn" lies in the base directory; this check runs before the
  // lock is taken.
  if (!fs::exists(baseDir / "excs.zyn", ec)) return;
  std::lock_guard lock(FCSExcept);
  const fs::path pasta = baseDir / "excecoes";
  // Throws when the folder cannot be made; GerouExcessao catches this and goes on deciding the
  // report.
  fs::create_directories(pasta);
  std::vector<std::string> lines(stack.begin(), stack.end());
  // With a null exception the dump holds only the stack and its name starts with "Exception".
  std::string className = "Exception";
  if (ExceptObj != nullptr) {
    className = exceptionClassName(*ExceptObj);
    lines.emplace_back();
    // After a blank line come the calling thread's kernel id and then the exception message.
    lines.push_back("Thread " + std::to_string(::gettid()));
    lines.emplace_back(ExceptObj->what());
  }
  // The name is the exception class followed by the formatted current time.
  const std::string name = className + br::formatDateTime(clock.now(), "yyyymmddhhnnsszzzz") + ".txt";
  TStringsHelper::SaveToFile_Imediato(lines, pasta / name, TextEncoding::kAnsi);
}

}  // namespace zyn
