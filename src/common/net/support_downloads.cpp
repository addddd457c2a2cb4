#include "common/net/support_downloads.h"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "common/files/bounded_read.h"
#include "common/files/exclusive_access.h"
#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/files/ini_file.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/datetime.h"
#include "common/text/hashes.h"
#include "common/text/text.h"

namespace zyn {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kNavZyn = "navzyn.exe";
constexpr std::string_view kChromeZip = "Chrome.zip";
constexpr std::string_view kChromeTmp = "Chrome.tmp";
constexpr std::string_view kRustDesk = "RustDeskZYN.exe";
constexpr std::string_view kStatus = "navstatus.zyn";
constexpr std::string_view kTesteNav = "testenav.zyn";
constexpr std::string_view kNivraVer = "nivra.ver";
constexpr std::string_view kChromeBuild = "134.0.6998.179";
constexpr auto kCheckInterval = 2h;
constexpr auto kLockPoll = 100ms;

// Line breaks and a byte-order mark (the service's editors add them) are not
// part of a digest.
std::string cleanDigest(std::string_view text) {
  std::string digest = replaceAll(text, "\xEF\xBB\xBF", "");
  digest = replaceAll(digest, "\r", "");
  digest = replaceAll(digest, "\n", "");
  return std::string(trim(digest));
}

// "DD/MM/YYYY" as a date; none when it is not a valid one.
std::optional<LocalDateTime> dayMonthYear(std::string_view text) {
  auto number = [&](size_t from, size_t length) -> std::optional<int> {
    if (text.size() < from + length) return std::nullopt;
    const std::string_view part = text.substr(from, length);
    if (digitsOnly(part).size() != part.size()) return std::nullopt;
    return std::stoi(std::string(part));
  };
  const auto day = number(0, 2);
  const auto month = number(3, 2);
  const auto year = number(6, 4);
  if (!day || !month || !year) return std::nullopt;
  return tryMakeDateTime(*year, *month, *day);
}

}  // namespace

TArqSelenium::TArqSelenium(fs::path programFolder, HttpClient& client, const WebRequestStamp& stamp,
                           const Clock& clock, Sleeper& sleeper, SupportDownloadSettings settings)
    : client_(client),
      stamp_(stamp),
      clock_(clock),
      sleeper_(sleeper),
      serviceSettings_(std::move(settings)),
      programFolder_(std::move(programFolder)) {
  settings_.folder = programFolder_;
}

TRetornoArqSelenium TArqSelenium::fVerificaArquivosSelenium(bool /*desktop*/, std::string proxyHost,
                                                            std::string proxyUserName,
                                                            std::string proxyPassword, int proxyPort,
                                                            const fs::path& systemFolder,
                                                            std::stop_token stop) {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.folder = systemFolder.empty() ? programFolder_ : systemFolder;
    settings_.proxyHost = std::move(proxyHost);
    settings_.proxyUserName = std::move(proxyUserName);
    settings_.proxyPassword = std::move(proxyPassword);
    settings_.proxyPorta = proxyPort;
  }
  return fVerificaArquivosSelenium(std::move(stop));
}

void TArqSelenium::setForcaUpdate(bool value) {
  std::lock_guard lock(settingsMutex_);
  settings_.forcaUpdate = value;
}

fs::path TArqSelenium::diretorioSistema() const {
  std::lock_guard lock(settingsMutex_);
  return settings_.folder;
}

TArqSelenium::Run TArqSelenium::startRun(std::stop_token stop) {
  std::lock_guard lock(settingsMutex_);
  Run run;
  run.settings = settings_;
  run.stop = std::move(stop);
  settings_.forcaUpdate = false;
  return run;
}

bool TArqSelenium::fExisteZipChrome() const { return existsQuietly(diretorioSistema() / kChromeZip); }

bool TArqSelenium::fPrecisaDescompactarChrome() const {
  const fs::path folder = diretorioSistema();
  if (!existsQuietly(folder / kChromeZip)) return false;
  const fs::path chrome = folder / "Chrome";
  return !existsQuietly(chrome) || !existsQuietly(chrome / "chrome.exe") ||
         !existsQuietly(chrome / kChromeBuild);
}

bool TArqSelenium::fPrecisaBaixarNavZYN() {
  Run run = startRun({});
  return precisaBaixarNavZYN(run);
}

TRetornoArqSelenium TArqSelenium::fVerificaArquivosSelenium(std::stop_token stop) {
  TRetornoArqSelenium result;
  Run run = startRun(std::move(stop));
  const fs::path& folder = run.settings.folder;
  if (existsQuietly(folder / kTesteNav)) return result;

  util_global::TAcessoExclusivo lock(folder);
  if (!lock.fTravaManual("attselenium")) {
    // Another caller is doing the work; wait for it, then leave it at that.
    const auto deadline = clock_.steadyNow() + serviceSettings_.lockWait;
    for (;;) {
      sleeper_.sleepFor(kLockPoll);
      if (lock.fTravaManual("attselenium") || run.stop.stop_requested()) return result;
      if (clock_.steadyNow() >= deadline) {
        result.OK = false;
        result.MsgErro = "Tempo esgotado aguardando a verificação dos arquivos do navegador";
        return result;
      }
    }
  }

  try {
    const bool needNav = precisaBaixarNavZYN(run);
    const bool needZip = !existsQuietly(folder / kChromeZip);
    const bool needRustDesk = !existsQuietly(folder / kRustDesk) || run.rustDeskDesatualizado;
    if (!needNav && !needZip && !needRustDesk) return result;

    result.PrecisouBaixar = true;
    if (needNav) {
      try {
        downloadProgram(run, kNavZyn, "/nivra/navzyn.exe", publishedNavZynMd5(run));
      } catch (const std::exception& error) {
        result.OK = false;
        result.MsgErro = error.what();
      }
    }
    // A stopped check leaves the rest to the next one.
    if (run.stop.stop_requested()) return result;
    if (needZip) {
      // The archive has no published digest; a failure is silent and the
      // next check tries again, but a peer held to a bound is told.
      try {
        downloadTo(run, "/nivra/Chrome.zip", kChromeTmp, kChromeZip, nullptr);
      } catch (const EDownloadTooLarge& error) {
        if (serviceSettings_.log) serviceSettings_.log(error.what());
      } catch (const EIdReadTimeout& error) {
        if (serviceSettings_.log) serviceSettings_.log(error.what());
      } catch (const std::exception&) {
        // the next check tries again
      }
    }
    if (run.stop.stop_requested()) return result;
    if (needRustDesk) {
      try {
        downloadProgram(run, kRustDesk, "/nivra/RustDeskZYN.exe", publishedRustDeskMd5(run));
      } catch (const std::exception& error) {
        // The support tool's failure takes MsgErro; the navigation tool's,
        // when it failed too, is told here rather than lost.
        if (!result.OK && serviceSettings_.log)
          serviceSettings_.log(std::string(kNavZyn) + " não foi atualizado: " + result.MsgErro);
        result.OK = false;
        result.MsgErro = error.what();
      }
    }
  } catch (const std::exception& error) {
    result.OK = false;
    result.MsgErro = error.what();
  }
  return result;
}

bool TArqSelenium::precisaBaixarNavZYN(Run& run) {
  const fs::path& folder = run.settings.folder;
  const fs::path navZyn = folder / kNavZyn;
  if (!existsQuietly(navZyn)) return true;

  const fs::path status = folder / kStatus;
  const LocalDateTime now = clock_.now();
  if (!run.settings.forcaUpdate && existsQuietly(status)) {
    // A stamp from the future (a clock set back) counts as expired too.
    const auto stamp = leCarimboDoCompartilhamento(status, serviceSettings_.log);
    if (stamp && *stamp <= now && now - *stamp < kCheckInterval) return false;
  }
  TStringsHelper::SaveToFile_Imediato({br::formatDateTime(now)}, status, TextEncoding::kAnsi);

  const std::string localMd5 = HashMD5File(navZyn);
  const bool answer = publishedNavZynMd5(run) != localMd5;

  const fs::path versionFile = caminhoIgnorandoCaixa(folder / kNivraVer);
  if (existsQuietly(versionFile)) {
    const std::string version = IniFile::load(versionFile).readString("Version", "Version", "");
    const size_t blank = version.find(' ');
    const auto versionDate = blank == std::string::npos
                                 ? std::nullopt
                                 : dayMonthYear(trim(std::string_view(version).substr(blank + 1)));
    const auto buildDate = dayMonthYear(trim(run.navZynResto));
    // The installed modules are too old for that build of the tool.
    if (versionDate && buildDate && *versionDate < *buildDate) return false;
  }

  try {
    const fs::path rustDesk = folder / kRustDesk;
    if (!existsQuietly(rustDesk)) return true;
    if (publishedRustDeskMd5(run) != HashMD5File(rustDesk)) {
      run.rustDeskDesatualizado = true;
      return true;
    }
  } catch (const std::exception&) {
    // The support tool's check never stops the navigation tool's.
  }
  return answer;
}

HttpRequest TArqSelenium::request(const Run& run, std::string_view path) const {
  if (serviceSettings_.address.empty()) {
    throw Exception("Endereço do serviço de downloads não configurado");
  }
  HttpRequest request;
  request.url = serviceSettings_.address + std::string(path);
  request.stop = run.stop;
  if (run.settings.proxyPorta > 0) {
    request.proxy = RProxy{run.settings.proxyHost, run.settings.proxyPorta, run.settings.proxyUserName,
                           run.settings.proxyPassword};
  }
  stamp_.SetZYNUserAgent(request);
  return request;
}

std::string TArqSelenium::fetchText(const Run& run, std::string_view path) {
  return client_.send(request(run, path)).body;
}

std::string TArqSelenium::publishedNavZynMd5(Run& run) {
  if (!run.navZynMd5) {
    // The digest on the first line, the date from which that build may be
    // used on the second.
    // The first line break of either kind ends the digest, so a file whose
    // lines end differently still splits where it should.
    const std::string published = fetchText(run, "/nivra/navzyn.md5");
    size_t split = published.find_first_of("\r\n");
    if (split == std::string::npos) split = published.size();
    run.navZynMd5 = cleanDigest(std::string_view(published).substr(0, split));
    run.navZynResto = cleanDigest(std::string_view(published).substr(split));
  }
  return *run.navZynMd5;
}

std::string TArqSelenium::publishedRustDeskMd5(Run& run) {
  if (!run.rustDeskMd5) run.rustDeskMd5 = cleanDigest(fetchText(run, "/nivra/RustDeskZYN.md5"));
  return *run.rustDeskMd5;
}

void TArqSelenium::downloadTo(const Run& run, std::string_view path, std::string_view temporary,
                              std::string_view target, const std::string* expectedMd5) {
  // The folder is the modules share: the download is written only into a
  // file this call made, never through a name someone left there, and is
  // renamed over the target within the folder (a link there is replaced).
  const PastaSemLinks folder = PastaSemLinks::abre(run.settings.folder);
  const fs::path temporaryPath = folder.caminho() / temporary;
  folder.removeEntrada(temporary);
  std::optional<UniqueFd> file = folder.criaNovo(temporary);
  if (!file) throw EInOutError("O arquivo " + temporaryPath.string() + " reapareceu antes de ser criado");
  const PastaSemLinks::Identidade identity = PastaSemLinks::identidadeDe(file->get(), temporaryPath);
  try {
    HttpRequest get = request(run, path);
    get.bodySink = [&](std::string_view bytes) { escreveTudo(file->get(), bytes, temporaryPath); };
    client_.send(get);
    if (::fsync(file->get()) != 0)
      throw EInOutError("Não foi possível gravar o arquivo " + temporaryPath.string());
    if (expectedMd5 != nullptr && HashMD5Fd(file->get(), temporaryPath) != *expectedMd5) {
      throw Exception("O arquivo " + std::string(target) + " baixado não confere com o MD5 publicado");
    }
    file.reset();
    folder.renomeia(temporary, identity, target);
  } catch (...) {
    file.reset();
    folder.remove(temporary, identity);
    throw;
  }
}

void TArqSelenium::downloadProgram(Run& run, std::string_view fileName, std::string_view path,
                                   const std::string& expectedMd5) {
  downloadTo(run, path, std::string(fileName) + ".tmp", fileName, &expectedMd5);
}

}  // namespace zyn
