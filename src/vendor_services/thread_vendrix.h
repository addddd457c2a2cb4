#pragma once
// The invoice-notice thread (TThreadVendrix): polls the maker's endpoint
// for the installation's companies with new electronic invoices and keeps
// the answer for the tax-books clients, which read it and can force the
// next poll (GetListaEmpresasVendrix, SetExecutarGetListaEmpresasVendrix).
//
// [VENDRIX] URL: the endpoint's address up to "avisoNovasNotas.php" (no
// default; unset, every poll fails and answers the empty list). The peer
// is verified (TLS 1.2 or later, the server's CA store), as the payment
// gateway's is, though the Windows program skipped the check.
//
// Locks: wpMutexVendrix (VendorServices) before the thread's own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "jobs/thread_com_variaveis_publicas.h"
#include "jobs/utilitario_servidor.h"
#include "remote_methods/servicos_host.h"

namespace zyn {
class HttpClient;
}

namespace zyn::jobs {
class AmbienteTarefas;
}

namespace zyn::vendor_services {

class VendorServices;

class TThreadVendrix final : public gov_portals::TThreadComVariaveisPublicas,
                             public remote_methods::TThreadVendrixConsulta {
 public:
  static constexpr std::chrono::seconds kPrimeiraConsulta{600};
  static constexpr std::chrono::minutes kIntervalo{120};
  static constexpr std::chrono::milliseconds kPasso{1000};

  struct Dependencias {
    jobs::AmbienteTarefas& ambiente;
    VendorServices& vendor;  // wpMutexVendrix
    HttpClient& http;
    std::string url;  // [VENDRIX] URL
  };

  explicit TThreadVendrix(Dependencias d);

  std::string className() const override { return "TThreadVendrix"; }

  // The next loop turn polls; the kept list is emptied.
  void ExecutarAgora() override;
  std::string GetListaEmpresasProperty() override;
  bool FimExecute();
  void ResetarVariaveis();
  // The installation code, read once (0 when the database has none).
  int32_t GetCodPersonalizacao();
  // One poll: the kept lines, each in brackets, joined by ","; empty on
  // any failure.
  std::string GetListaEmpresas();

 protected:
  void execute(std::stop_token stop) override;

 private:
  Dependencias d_;
  int32_t FCodPersonalizacao = -1;
  // Under the thread's lock (FCriticalSection_).
  LocalDateTime wTimeExec{};
  bool wExecutou = false;
  std::string FListaEmpresas;
};

// The Vendrix slot of the background-thread starters: the thread made
// suspended and kept as wpTThreadVendrix.
jobs::FabricaThread fabricaThreadVendrix(TThreadVendrix::Dependencias d);

}  // namespace zyn::vendor_services
