#pragma once
// Keeps the two helper programs of the desktop modules current in the
// modules folder: the browser-automation tool "navzyn.exe" with its portable
// browser "Chrome.zip", and the remote-support tool "RustDeskZYN.exe". They
// are Windows programs for the modules; the server only stores them and
// never runs them.
//
// The maker's download service publishes each program's MD5 beside it. That
// digest comes over the same connection as the program, so it proves that a
// download is complete, not that it is authentic. A program is written to a
// temporary file and put in place only when it is complete and matches its
// digest; a failed download leaves the previous copy untouched. A download
// stops at its bounds (HttpRequest::maxSinkBytes, its total time and its
// minimum rate, RequestKind::Download) and at the caller's stop, its
// temporary removed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/net/http_client.h"

namespace zyn {

class Clock;
class Sleeper;

struct TRetornoArqSelenium {
  bool OK = true;  // false when a program could not be checked or downloaded
  std::string MsgErro;
  bool PrecisouBaixar = false;  // the download part was entered
};

struct SupportDownloadSettings {
  // The download service, "http://host[:port]" or "https://..." (verified).
  std::string address;
  // How long a second caller waits for the one doing the work.
  std::chrono::milliseconds lockWait{std::chrono::minutes(30)};
  // Where the checks write what no answer carries: a stamp past its bound
  // removed, the browser archive's download stopped at a bound, the
  // navigation tool's failure when the support tool's takes its place in
  // MsgErro. None: not written.
  std::function<void(std::string_view)> log = {};
};

class TArqSelenium {
 public:
  // `programFolder` is the system folder until a call names another.
  TArqSelenium(std::filesystem::path programFolder, HttpClient& client, const WebRequestStamp& stamp,
               const Clock& clock, Sleeper& sleeper, SupportDownloadSettings settings);

  // Stores the proxy (used when the port is above 0) and the system folder
  // (empty: the program's folder), then checks. The desktop flag has no effect.
  TRetornoArqSelenium fVerificaArquivosSelenium(bool desktop, std::string proxyHost,
                                                std::string proxyUserName, std::string proxyPassword,
                                                int proxyPort, const std::filesystem::path& systemFolder,
                                                std::stop_token stop = {});
  // Checks with the stored settings. Nothing happens while "testenav.zyn"
  // exists. One caller of the installation works at a time (lock
  // "attselenium"); a caller that had to wait does nothing afterwards.
  // `stop` ends the wait and the requests (the caller's thread stops).
  TRetornoArqSelenium fVerificaArquivosSelenium(std::stop_token stop = {});

  // Whether navzyn.exe must be downloaded, which also decides the support
  // tool. The MD5 is asked at most every 2 hours ("navstatus.zyn") unless
  // forced. Raises when the local digest or the published one cannot be read.
  // The stamp is read without following a link at its name; one past
  // kLimiteArquivoPequeno is removed, logged and taken as absent.
  bool fPrecisaBaixarNavZYN();
  bool fExisteZipChrome() const;
  // The archive is there but the unpacked browser or its build is not.
  bool fPrecisaDescompactarChrome() const;

  // Skips the 2-hour pause once; every check clears it.
  void setForcaUpdate(bool value);
  std::filesystem::path diretorioSistema() const;

 private:
  struct Settings {
    std::filesystem::path folder;
    std::string proxyHost;
    std::string proxyUserName;
    std::string proxyPassword;
    int proxyPorta = 0;
    bool forcaUpdate = false;
  };
  // What one check learnt on the way.
  struct Run {
    Settings settings;
    std::stop_token stop;
    std::optional<std::string> navZynMd5;    // published digest of navzyn.exe
    std::string navZynResto;                 // the rest of its file: the build's date
    std::optional<std::string> rustDeskMd5;  // published digest of RustDeskZYN.exe
    bool rustDeskDesatualizado = false;
  };

  Run startRun(std::stop_token stop);
  bool precisaBaixarNavZYN(Run& run);
  HttpRequest request(const Run& run, std::string_view path) const;
  std::string fetchText(const Run& run, std::string_view path);
  std::string publishedNavZynMd5(Run& run);
  std::string publishedRustDeskMd5(Run& run);
  // Downloads into the new file `temporary` of the folder and renames it
  // over `target`; with a digest, only a download that matches it.
  void downloadTo(const Run& run, std::string_view path, std::string_view temporary, std::string_view target,
                  const std::string* expectedMd5);
  void downloadProgram(Run& run, std::string_view fileName, std::string_view path,
                       const std::string& expectedMd5);

  HttpClient& client_;
  const WebRequestStamp& stamp_;
  const Clock& clock_;
  Sleeper& sleeper_;
  SupportDownloadSettings serviceSettings_;
  std::filesystem::path programFolder_;
  // Threads may call at the same time; each check works on a copy.
  mutable std::mutex settingsMutex_;
  Settings settings_;
};

}  // namespace zyn
