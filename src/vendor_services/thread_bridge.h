#pragma once
// The bridge content synchroniser: a registered worker thread that keeps the
// office's copy of the bridge's content current (notices in TAVISOS, FAQ
// documents in TFAQ, the video catalogue in ROZIR and ROZIR_FORMS, the
// wallpapers of the Wallpaper folder with the image cache), the switches of
// ProcessZYN.ini that turn its steps off, and the bridge client's proxy
// hook.
//
// Every 10 s (the jobs' sleeper, in slices that end on a stop) the thread
// looks at what is due: notices at the start and every 180 minutes after
// the pass that ran them (the jobs' clock), the other steps once per start
// and again whenever the download request is set. One pass runs the due
// steps in one transaction on the thread's own connection: wallpapers (then
// the window-size upload, once per start), notices, FAQ, videos; a failure
// ends the pass's remaining steps, and what was done is committed. A step
// is done with once a pass attempted it; one the pass did not reach stays
// due for the next pass.
//
// A file the bridge does not send as a payload (a proxy's page, a JSON
// array, an archive without it) is logged with its path and skipped: its
// local copy (file, row, cached image) stays. The image cache is rebuilt
// from the folder after the downloads, never emptied before them.
//
// The steps delete what the bridge no longer lists, so they read the lists
// strictly (TClientMetodosBridge::...OuErro): a reply that is not a
// well-formed list (a proxy's HTML page, a payload that inflates past the
// bound) is a failed call that deletes nothing and reaches the service's
// message log; only a well-formed empty list empties a local copy.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "jobs/utilitario_servidor.h"
#include "platform/thread_registry.h"

namespace zyn {
class TSQLConnectionZYN;
class TSQLQueryZYN;
class TUtilitarioServidorZYN_ServidorInterface_Update;
namespace jobs {
class AmbienteTarefas;
}
}  // namespace zyn

namespace zyn::vendor_services {

class VendorServices;
struct TProxyInfo;

// The switches of ProcessZYN.ini in the base folder, read anew on every
// call: [Avisos], [FAQ], [ROZIR] and [Wallpaper], key Enabled. Without the
// file every step runs and no file is made; with it, 0 (decimal or "0x"
// hexadecimal) turns the step off, anything else leaves it on, and a missing
// section or key is written with 1.
class TDisabledProcess_ZYN {
 public:
  static constexpr std::string_view kArquivo = "ProcessZYN.ini";

  static bool getAvisos(const std::filesystem::path& baseDir) { return habilitado(baseDir, "Avisos"); }
  static bool getFAQ(const std::filesystem::path& baseDir) { return habilitado(baseDir, "FAQ"); }
  static bool getROZIR(const std::filesystem::path& baseDir) { return habilitado(baseDir, "ROZIR"); }
  static bool getWallpaper(const std::filesystem::path& baseDir) { return habilitado(baseDir, "Wallpaper"); }

 private:
  static bool habilitado(const std::filesystem::path& baseDir, std::string_view secao);
};

// The bridge client's proxy hook: the proxy of TPROXY's first row when its
// BDUSAPROXY is 'TRUE', read on a connection of its own (ConnectDB_Firedac);
// empty when the connection or the read fails or there is no row.
void onGetProxyInfoBridge(TUtilitarioServidorZYN_ServidorInterface_Update& fabrica, TProxyInfo& prProxyInfo);

// The file name part of a bridge path (after its last "\" or "/"); none
// when that part is empty, "." or "..", which would leave the folder.
std::optional<std::string> nomeArquivoBridge(std::string_view caminho);

class TThreadBridgeZYN final : public platform::WorkerThread {
 public:
  static constexpr std::chrono::milliseconds kEspera{10000};
  static constexpr std::chrono::minutes kIntervaloAvisos{180};
  // Followed by the list's method, "): " and the failure.
  static constexpr std::string_view kPrefixoListaNaoLida = "Lista do BridgeZYN não lida, nada foi excluído (";
  // Followed by the file's bridge path, "): " and the failure.
  static constexpr std::string_view kPrefixoArquivoNaoBaixado =
      "Arquivo do BridgeZYN não baixado, a cópia local fica como está (";

  struct Dependencias {
    // The start gate, the thread's connection, the registry, the clock,
    // the sleeper and the thread's text log.
    jobs::AmbienteTarefas& ambiente;
    // The bridge, its file utilities and connection set, the image cache,
    // the product names and the download request.
    VendorServices& vendor;
    // The modules folder's nivra.ver: the program version of the notices.
    std::filesystem::path arquivoVersao;
    // The service's message log as information: the bridge names skipped
    // and the lists that could not be read.
    std::function<void(std::string_view)> logInformacao;
  };

  explicit TThreadBridgeZYN(Dependencias d);
  ~TThreadBridgeZYN() override;

  // Made and registered with the jobs' registry (the stop ends it); its
  // starter starts it.
  static std::shared_ptr<TThreadBridgeZYN> Create(Dependencias d);

  std::string className() const override { return "TThreadBridgeZYN"; }

  // Passes ended since the start (a pass that ran no step is none).
  int32_t passesConcluidos() const { return passes_.load(); }

 protected:
  void execute(std::stop_token stop) override;

 private:
  struct Devidos {
    bool avisos = false, faq = false, rozir = false, wallpaper = false;
  };

  // The steps the pass attempted (a step whose switch is off counts): a
  // failure ends the pass before the others, which stay due.
  Devidos passo(const Devidos& devidos);
  // The file's bytes; none when the download failed, which is logged with
  // the path: the caller keeps its local copy and goes on.
  std::optional<std::string> baixa(const std::string& caminho);
  void Wallpaper();
  void WSizeUpload();
  void Avisos();
  void FAQ();
  void ROZIR_Json();
  // The list `ler` reads (the bridge's method `metodo`); its failure is
  // logged and raised again, which ends the pass before the step changes
  // anything.
  JsonValue listaDoBridge(std::string_view metodo, const std::function<JsonValue()>& ler);
  // Runs the statement on FQueryExec; a failure is logged and skipped.
  bool executaIgnorandoFalha(std::string_view sql);
  void logThread(std::string_view texto);

  Dependencias d_;
  std::unique_ptr<TSQLConnectionZYN> FConnection_;
  std::unique_ptr<TSQLQueryZYN> FQuery_;
  std::unique_ptr<TSQLQueryZYN> FQueryExec_;
  bool FWSize_ = true;
  std::atomic<int32_t> passes_{0};
};

// The starter's slot: makes the synchroniser, registered, and keeps it in
// the vendor services (wpTThreadBridgeZYN).
jobs::FabricaThread fabricaThreadBridgeZYN(TThreadBridgeZYN::Dependencias d);

}  // namespace zyn::vendor_services
