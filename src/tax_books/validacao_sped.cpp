// The validator reads and writes its files as a Windows program does: the
// requests in Windows-1252, the results with a byte-order mark, in UTF-8 or
// in Windows-1252. It is a Windows program: on Linux its start fails and
// nothing else happens.
//
// The published MD5 comes over the same connection as the program, so it
// proves a download complete, not authentic: the program is swapped only
// when the two agree. Renames never replace a file, as on Windows, so the
// rename back of "zedarid.exe.old" after a failure cannot overwrite a
// working program.

#include "tax_books/validacao_sped.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "common/config/server_config.h"
#include "common/config/settings.h"
#include "common/files/bounded_read.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "platform/named_lock.h"
#include "platform/program_start.h"
#include "platform/windows_functions.h"

namespace zyn::tax_books {

namespace fs = std::filesystem;

namespace {

// The validator's file names in the main folder: the live program, the download written beside it,
// and the previous program kept through a swap.
constexpr std::string_view kPrograma = "zedarid.exe";
constexpr std::string_view kProgramaTmp = "zedarid.exe.tmp";
constexpr std::string_view kProgramaOld = "zedarid.exe.old";
// The stamp of the last version check, the marker that stops updates, and the marker that keeps
// the validator's window shown; the last two act only by being present.
constexpr std::string_view kStatus = "spedstatus.zyn";
constexpr std::string_view kNaoAtualizar = "naoatualizar.zyn";
constexpr std::string_view kNaoEsconder = "naoesconder.zyn";
// Names of the installation-wide update lock and of the named lock whose existence means the
// validator is running.
constexpr std::string_view kTravaAtualizacao = "attspedzyn";
constexpr std::string_view kMutexValidador = "ZedaRID";
// A check within two hours of the stamp, before or after it, fetches nothing; a terminal waiting
// for another's update polls every 100 ms.
constexpr auto kIntervaloVerificacao = std::chrono::hours(2);
constexpr auto kPassoEspera = std::chrono::milliseconds(100);

// renameNoReplace answers a system error number, 0 on success; any other becomes an Exception with
// both paths and the system's message, so a failed rename in baixaPrograma falls into its catch.
void renomeia(const fs::path& de, const fs::path& para) {
  if (const int erro = renameNoReplace(de, para); erro != 0)
    throw Exception("Não foi possível renomear " + de.string() + " para " + para.string() + ": " +
                    std::system_category().message(erro));
}

// The routine name the validator reads from the request's "rotina" field; a value outside the four
// cases gives an empty text.
std::string textoRotina(TTipoSped rotina) {
  switch (rotina) {
    case TTipoSped::tsECD: return "ecd";
    case TTipoSped::tsECF: return "ecf";
    case TTipoSped::tsFiscal: return "fiscal";
    case TTipoSped::tsContribuicoes: return "fiscal_contribuicoes";
  }
  return "";
}

// A result that begins with a byte-order mark goes to decodeTextFile; any other is handed to
// fromUtf8OrWin1252.
std::string textoResultado(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
      bytes.rfind("\xFE\xFF", 0) == 0)
    return decodeTextFile(bytes);
  return fromUtf8OrWin1252(bytes);
}

// "2024-03-05T12:00:00-03:00" (or "Z", or no offset: UTC) as a UTC instant.
std::optional<std::chrono::sys_time<std::chrono::seconds>> instanteUtc(std::string_view texto) {
  // The first 19 characters are the local date and time, and fractional seconds after them are
  // skipped. With "2024-03-05T12:00:00-03:00" the offset is -3 h and the instant is 12:00 - (-3 h)
  // = 15:00 UTC; a too-short or unparsable text gives nothing.
  if (texto.size() < 19) return std::nullopt;
  const auto local = br::parseIso(texto.substr(0, 19));
  if (!local) return std::nullopt;
  std::chrono::seconds deslocamento{0};
  std::string_view resto = texto.substr(19);
  if (!resto.empty() && resto.front() == '.') {
    const size_t fim = resto.find_first_not_of("0123456789", 1);
    resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim);
  }
  // An offset needs a sign, two digits, a colon and two digits; "Z" or anything else leaves it at
  // zero.
  if (resto.size() >= 6 && (resto[0] == '+' || resto[0] == '-') && resto[3] == ':') {
    const int h = std::stoi(std::string(resto.substr(1, 2)));
    const int m = std::stoi(std::string(resto.substr(4, 2)));
    deslocamento = std::chrono::hours(h) + std::chrono::minutes(m);
    if (resto[0] == '-') deslocamento = -deslocamento;
  }
  const auto segundos = std::chrono::floor<std::chrono::seconds>(local->time_since_epoch());
  return std::chrono::sys_time<std::chrono::seconds>(segundos - deslocamento);
}

// A missing field, one that is not a number, or a number stoll cannot read all give 0.
int64_t inteiroJson(const JsonValue* v) {
  if (!v || !v->isNumber()) return 0;
  try {
    return std::stoll(v->text());
  } catch (...) {
    return 0;
  }
}
// A missing or non-string field gives an empty text.
std::string textoJson(const JsonValue* v) { return v && v->isString() ? v->text() : std::string(); }

}  // namespace

TUtilValidacaoSped::TUtilValidacaoSped(fs::path pastaModulos, DependenciasValidacaoSped dependencias)
    : pastaModulos_(std::move(pastaModulos)), deps_(dependencias) {}

// The folders are in the modules share: reached without following a link,
// a link in their place refused.
PastaSemLinks TUtilValidacaoSped::pastaPrincipal() const {
  // The modules folder is created if absent, then the subfolder is opened through PastaSemLinks
  // with creation allowed.
  fs::create_directories(pastaModulos_);
  return PastaSemLinks::abre(pastaModulos_).subpasta("validacao_sped", true);
}

PastaSemLinks TUtilValidacaoSped::pastaUsuario(std::string prPCName, std::string prWinUser) const {
  // An empty argument is filled from this machine and this process's user, so "PC1" and "ana" give
  // the folder "PC1_ana".
  if (prPCName.empty()) prPCName = platform::TWindowsFunctions_ZYN::getPCname();
  if (prWinUser.empty()) prWinUser = platform::TWindowsFunctions_ZYN::getWinUser();
  return pastaPrincipal().subpasta(prPCName + "_" + prWinUser, true);
}

fs::path TUtilValidacaoSped::GetPastaPrincipal() const { return pastaPrincipal().caminho(); }

fs::path TUtilValidacaoSped::GetPastaUsuario(std::string prPCName, std::string prWinUser) const {
  return pastaUsuario(std::move(prPCName), std::move(prWinUser)).caminho();
}

void TUtilValidacaoSped::CriarArquivosParaTestes() const {
  const PastaSemLinks principal = pastaPrincipal();
  // For each marker only its underscored name is made, and only while the plain name is absent;
  // the plain names are what PrecisaBaixarNovaVersao and SalvarArquivoValidacaoSped look for, so
  // the underscored file changes nothing.
  for (const std::string_view chave : {kNaoEsconder, kNaoAtualizar}) {
    const std::string desligada = "_" + std::string(chave);
    if (existsQuietly(principal.caminho() / chave)) continue;
    principal.criaNovo(desligada);  // one there already stays
  }
}

HttpRequest TUtilValidacaoSped::pedido(std::string_view caminho) const {
  const std::string endereco(trim(deps_.config.read(settings::kWebDownloadsAddress)));
  if (endereco.empty()) throw Exception("Endereço do serviço de downloads não configurado");
  HttpRequest pedido;
  pedido.url = endereco + std::string(caminho);
  if (Proxy.Port > 0) pedido.proxy = Proxy;
  return pedido;
}

bool TUtilValidacaoSped::PrecisaBaixarNovaVersao(std::optional<std::string>& md5Publicado) {
  const fs::path principal = GetPastaPrincipal();
  // Order matters: the stop marker wins over everything, a missing program needs a download
  // without fetching the MD5, and only then is the stamp consulted.
  if (existsQuietly(principal / kNaoAtualizar)) return false;
  const fs::path programa = principal / kPrograma;
  if (!existsQuietly(programa)) return true;
  const fs::path status = principal / kStatus;
  const LocalDateTime agora = deps_.clock.now();
  if (const auto ultima = leCarimboDoCompartilhamento(status, deps_.registra)) {
    const auto distancia = agora > *ultima ? agora - *ultima : *ultima - agora;
    if (distancia < kIntervaloVerificacao) return false;
  }
  // The stamp is written before the MD5 fetch, so a failed fetch still holds off the next check
  // for two hours; the fetch's exception reaches the caller.
  TStringsHelper::SaveToFile_Imediato({br::formatDateTime(agora)}, status, TextEncoding::kAnsi);
  const std::string local = MashMD5OrvelENivra(programa);
  md5Publicado = deps_.http.send(pedido("/nivra/zedarid.md5")).body;
  // The local hash is compared with the raw response body; on true, md5Publicado carries it into
  // baixaPrograma so it is not fetched again.
  return *md5Publicado != local;
}

// Any failure keeps the working program: the swap happens only after a
// complete, matching download, and the rename back never replaces.
void TUtilValidacaoSped::baixaPrograma(std::optional<std::string> md5Publicado) {
  const PastaSemLinks pasta = pastaPrincipal();
  const fs::path principal = pasta.caminho();
  const fs::path programa = principal / kPrograma;
  const fs::path temporario = principal / kProgramaTmp;
  const fs::path antigo = principal / kProgramaOld;
  try {
    // Written only into a file this call made, never through a name left
    // in the share.
    pasta.removeEntrada(kProgramaTmp);
    // When the check did not fetch the MD5 because the program was missing, it is fetched here.
    if (!md5Publicado) md5Publicado = deps_.http.send(pedido("/nivra/zedarid.md5")).body;
    {
      std::optional<UniqueFd> arquivo = pasta.criaNovo(kProgramaTmp);
      if (!arquivo) throw EInOutError("O arquivo " + temporario.string() + " reapareceu antes de ser criado");
      HttpRequest download = pedido("/nivra/zedarid.exe");
      // Bytes are written to the descriptor as they arrive; fsync comes before the hash is read
      // back from the same descriptor, and the comparison trims the published MD5 and ignores
      // letter case.
      download.bodySink = [&](std::string_view bytes) { escreveTudo(arquivo->get(), bytes, temporario); };
      deps_.http.send(download);
      if (::fsync(arquivo->get()) != 0) throw EInOutError("Não foi possível gravar " + temporario.string());
      if (!equalsIgnoreCase(HashMD5Fd(arquivo->get(), temporario), trim(*md5Publicado)))
        throw Exception("O programa baixado não confere com o MD5 publicado");
      ::fchmod(arquivo->get(), 0755);
    }
    // Any earlier old copy is removed, the live program becomes the old copy, then the download
    // takes the live name; a failure between the two renames leaves only the old copy, which the
    // catch renames back.
    if (existsQuietly(programa)) {
      removeQuietly(antigo);
      renomeia(programa, antigo);
    }
    renomeia(temporario, programa);
  } catch (const std::exception& e) {
    // Refused while a working program is in place.
    if (existsQuietly(antigo)) (void)renameNoReplace(antigo, programa);
    // Every std::exception stops here; only EDownloadTooLarge is reported, and only when a
    // reporter was given.
    removeQuietly(temporario);
    // A peer that sent past the bound is told; other failures try again at
    // the next check, as before.
    if (dynamic_cast<const EDownloadTooLarge*>(&e) != nullptr && deps_.registra) deps_.registra(e.what());
  }
}

void TUtilValidacaoSped::DownloadNovaVersao() {
  // The markers are laid down and the check runs before the lock is tried, so terminals with a
  // current program never touch the lock.
  CriarArquivosParaTestes();
  std::optional<std::string> md5Publicado;
  if (!PrecisaBaixarNovaVersao(md5Publicado)) return;
  util_global::TAcessoExclusivo trava(pastaModulos_);
  if (trava.fTravaManual(kTravaAtualizacao)) {
    baixaPrograma(std::move(md5Publicado));
    return;
  }
  // Another terminal updates: once it is done the program is current.
  const auto limite = std::chrono::seconds(deps_.config.read(settings::kValidacaoSpedEsperaSegundos));
  const auto fim = deps_.clock.steadyNow() + limite;
  while (deps_.clock.steadyNow() < fim) {
    deps_.sleeper.sleepFor(kPassoEspera);
    if (trava.fTravaManual(kTravaAtualizacao)) return;
  }
}

void TUtilValidacaoSped::IniciaValidacaoSped(bool prPodeBaixar) {
  if (prPodeBaixar) DownloadNovaVersao();
  // An existing "ZedaRID" lock means a validator runs, so no second one is started; otherwise the
  // program is started from the main folder.
  if (deps_.travas.exists(kMutexValidador)) return;
  platform::TWindowsFunctionsZYN(deps_.processos, deps_.sleeper)
      .RunExe({(GetPastaPrincipal() / kPrograma).string()}, false);
}

void TUtilValidacaoSped::SalvarArquivoValidacaoSped(const TDadosValidacao& prDados, std::string prPCName,
                                                    std::string prWinUser) const {
  JsonValue pedido = JsonValue::object();
  pedido.add("id", JsonValue::number(int64_t{prDados.Id}));
  pedido.add("arquivo_importacao", JsonValue::string(prDados.ArquivoImportacao));
  std::string programa = prDados.CaminhoPrograma;
  // Only the directory of CaminhoPrograma is sent, separator included: "C:\Sis\app.exe" gives
  // "C:\Sis\"; a path with no separator gives an empty text.
  const size_t barra = programa.find_last_of("\\/");
  programa = barra == std::string::npos ? std::string() : programa.substr(0, barra + 1);
  pedido.add("caminho_programa", JsonValue::string(programa));
  pedido.add("pasta_arquivos", JsonValue::string(prDados.PastaPDF));
  pedido.add("rotina", JsonValue::string(textoRotina(prDados.Rotina)));
  // The window is hidden unless the plain naoesconder marker exists in the main folder.
  pedido.add("esconder", JsonValue::boolean(!fs::exists(GetPastaPrincipal() / kNaoEsconder)));
  pedido.add("caminho_arquivos_anteriores", JsonValue::string(prDados.CaminhoArquivosAnteriores));
  pedido.add("cnpj", JsonValue::string(fEliminaCaracteresEspeciais(prDados.CNPJ)));
  pedido.add("data_inicial", JsonValue::string(br::formatDate(prDados.DataIncial)));
  pedido.add("data_final", JsonValue::string(br::formatDate(prDados.DataFinal)));

  // Made new and renamed into place: a link at the name is replaced.
  pastaUsuario(std::move(prPCName), std::move(prWinUser))
      .grava(std::to_string(prDados.Id) + ".json", toWin1252(pedido.toJson()));
}

void TUtilValidacaoSped::AvisaSpedQuePodeFechar(std::string prPCName, std::string prWinUser) const {
  pastaUsuario(std::move(prPCName), std::move(prWinUser)).grava("devefechar.txt", "\n");
}

TRetornoValidacaoSped TUtilValidacaoSped::LerRetornoValidacaoSped() const {
  TRetornoValidacaoSped retorno;
  const PastaSemLinks pasta = pastaPrincipal();
  const fs::path principal = pasta.caminho();
  std::vector<std::string> arquivos;
  // Only regular entries whose extension, lowered, is ".json" count, so "A.JSON" is taken and
  // links or folders are not.
  for (const PastaSemLinks::Entrada& e : pasta.lista())
    if (e.tipo == PastaSemLinks::Tipo::kArquivo &&
        lowerAscii(fs::path(e.nome).extension().string()) == ".json")
      arquivos.push_back(e.nome);
  if (arquivos.empty()) return retorno;
  // Names sort byte by byte, so "10.json" comes before "9.json" and is the one read.
  std::sort(arquivos.begin(), arquivos.end());
  retorno.NomeArquivo = (principal / arquivos.front()).string();
  std::optional<std::string> bytes;
  try {
    // The limit is megabytes shifted into bytes: 5 gives 5 242 880. EArquivoGrandeDemais returns a
    // wholly empty result, NomeArquivo included; an I/O error leaves bytes empty, so the result
    // keeps NomeArquivo with type trNenhum.
    const size_t limite = static_cast<size_t>(deps_.config.read(settings::kArquivoClienteLimiteMb)) << 20;
    bytes = pasta.leOuRemove(arquivos.front(), limite);
  } catch (const EArquivoGrandeDemais& e) {
    if (deps_.registra) deps_.registra(e.what());
    return TRetornoValidacaoSped{};
  } catch (const EInOutError&) {
  }
  if (!bytes) return retorno;
  const std::string texto(trim(textoResultado(*bytes)));
  const auto json = JsonValue::parse(texto);
  if (!json || !json->isObject()) return retorno;
  retorno.Computador = textoJson(json->find("computer"));
  retorno.Usuario = textoJson(json->find("user"));
  // The kinds are tried in order: an id_status of 1 or more is a status; otherwise a date_reboot
  // that parses is a reboot, and one that does not parse leaves trNenhum without looking at id;
  // otherwise a present id of 0 or more is a record.
  const int64_t idStatus = inteiroJson(json->find("id_status"));
  const std::string reboot = textoJson(json->find("date_reboot"));
  const JsonValue* id = json->find("id");
  if (idStatus >= 1) {
    retorno.TipoRetorno = TTipoRetorno::trStatus;
    retorno.Id = static_cast<int32_t>(idStatus);
    retorno.Status = textoJson(json->find("status"));
  } else if (!reboot.empty()) {
    if (const auto instante = instanteUtc(reboot)) {
      retorno.TipoRetorno = TTipoRetorno::trDataReboot;
      retorno.DataReboot = *instante;
    }
  } else if (id && inteiroJson(id) >= 0) {
    retorno.TipoRetorno = TTipoRetorno::trRegistro;
    retorno.Id = static_cast<int32_t>(inteiroJson(id));
    const JsonValue* ok = json->find("ok");
    retorno.Ok = ok && ok->isBoolean() && ok->asBool();
    const std::string arquivo = textoJson(json->find("arquivo"));
    // The PDF name is joined to the main folder; Ok is true only for a JSON true.
    if (!arquivo.empty()) retorno.CaminhoPDF = (principal / arquivo).string();
    retorno.Erro = textoJson(json->find("erro"));
    retorno.ErroCompleto = textoJson(json->find("erro_completo"));
  }
  return retorno;
}

}  // namespace zyn::tax_books
