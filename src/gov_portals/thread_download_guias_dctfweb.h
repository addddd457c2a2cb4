#pragma once
// The background worker that fetches, for each eSocial closing file the
// government has processed, the DCTFWeb payment guide of the same company
// and period and stores it beside the file's XML, or records why it could
// not. One conversation with the portal per file, one file at a time.
//
// A file whose conversation stored no guide waits before its next try
// (5 min, doubling per failure up to 6 h; in memory, so a restart or a
// stored guide clears it): a failing file would otherwise cost an e-CAC
// login every minute. A company without certificate is told so on every
// pass. A failed read of the pass's lists ends that pass only; the next
// one always runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "gov_portals/http_dctfweb.h"
#include "jobs/thread_acesso_banco.h"
#include "jobs/utilitario_servidor.h"

namespace zyn::gov_portals {

struct DependenciasGuiasDCTFWeb {
  platform::ArmazemCertificados& armazem;
  // CryptString's passphrase for the stored certificate passwords.
  std::string fraseCryptString;
  HttpClientOptions opcoesHttp;
  ConfiguracaoPortais portais;
  ConfiguracaoDCTFWeb dctf;
  // [PATHS] RAPIDA_ZYN: while it exists, passes run 10 s apart.
  std::filesystem::path rapidaZyn;
  std::chrono::minutes esperaMin{5};
  std::chrono::minutes esperaMax{360};
};

class TThreadDownloadGuiasDCTFWeb final : public jobs::TThreadAcessoBancoBase {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{60000};
  static constexpr std::chrono::milliseconds kIntervaloRapido{10000};
  static constexpr std::chrono::milliseconds kVerificacao{1000};
  static constexpr std::string_view kGuiaBaixada = "Download da guia realizado";
  static constexpr std::string_view kSemCertificado = "Certificado não configurado";
  static constexpr std::string_view kSemRegistroXml =
      "Guia baixada, mas o arquivo não possui registro XML para armazená-la.";

  TThreadDownloadGuiasDCTFWeb(jobs::AmbienteTarefas& ambiente, DependenciasGuiasDCTFWeb d);
  ~TThreadDownloadGuiasDCTFWeb() override;

  std::string className() const override { return "TThreadDownloadGuiasDCTFWeb"; }
  void AddParametros(JsonValue& prJson) override;
  // The thread never runs as a console worker job.
  std::string GetDescricaoLogProcesso() override;
  jobs::TTipoProcessoServicoNivra GetCodigoProcesso() override;
  std::string GetNomeProcesso() override;

  // One pass over the pending files.
  void Passo();

 protected:
  void Execute(std::stop_token stop) override;

 private:
  struct Espera {
    int falhas = 0;
    std::chrono::steady_clock::time_point ate;
  };
  using Chave = std::pair<int32_t, int32_t>;

  void processaArquivo(int32_t codigo, int32_t empresa, int32_t referencia, const std::string& cnpj,
                       const std::string& proxyHost, int32_t proxyPorta);
  // False when the write failed (logged).
  bool gravaResultado(int32_t codigo, int32_t empresa, std::string_view texto);
  bool emEspera(const Chave& chave);
  void adiaArquivo(const Chave& chave);

  DependenciasGuiasDCTFWeb d_;
  std::map<Chave, Espera> esperas_;
};

// What the starter's slot makes the thread with.
struct FonteGuiasDCTFWeb {
  std::function<platform::ArmazemCertificados&()> armazem;
  std::string fraseCryptString;
  HttpClientOptions opcoesHttp;
};

// The slot of Iniciar_TThreadDownloadGuiasDCTFWeb: makes the thread only
// while [DCTFWEB] ATIVO is 1 (unattended transmission is the office's
// explicit choice) and its three addresses are configured, else one line
// in the service's message log and no thread. Settings are read on each call.
jobs::FabricaThread fabricaThreadDownloadGuiasDCTFWeb(jobs::AmbienteTarefas& ambiente,
                                                      FonteGuiasDCTFWeb fonte);

}  // namespace zyn::gov_portals
