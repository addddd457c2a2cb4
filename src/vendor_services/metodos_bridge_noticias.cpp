#include "vendor_services/metodos_bridge_noticias.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "remote_methods/metodos_padrao.h"
#include "vendor_services/bridge_methods.h"
#include "vendor_services/thread_veltra.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {

namespace {

using remote_methods::TZYNMetodos;

constexpr std::string_view kBridgeReiniciada = "Rotinas do BridgeZYN reiniciadas pelo usuário.";

void RefreshBridgeZYN(VendorServices& v) {
  v.Iniciar_ThreadBridgeZYN();
  v.wpTThreadBridgeZYN_Download() = true;
  v.logInformacao(kBridgeReiniciada);
}

// The connection's errors (10061 when the bridge does not listen) reach the
// caller before the download request is set.
void RestartBridgeZYN(VendorServices& v, const std::string& AUsuario) {
  {
    const auto conexao = v.conexaoBridge().abre();
    TBridgeZYNMethodsClient(conexao.get()).RestartBridgeZYN(AUsuario);
  }
  v.wpTThreadBridgeZYN_Download() = true;
}

// Asks the portal thread for a pass at once and waits for its end in 1 s
// steps, at most [VELTRA] ESPERA_RODA_AGORA seconds; a thread that does not
// run has no pass to wait for. Nothing reaches the caller: the pass's outcome
// is the thread's to record.
void rodaAgoraNoticias(TZYNMetodos& self, VendorServices& v) {
  try {
    EstadoVeltra& estado = *v.estadoVeltra();
    if (!estado.getRodando()) return;
    estado.setGotIt(false);
    estado.setRodaAgora(true);
    remote_methods::RecursosExternos& externos = self.globais().recursosExternos();
    const int32_t segundos = externos.ler(settings::kVeltraEsperaRodaAgora);
    for (int32_t i = 0; i < segundos && !estado.GotIt() && estado.getRodando(); ++i)
      externos.sleeper().sleepFor(std::chrono::seconds(1));
    if (!estado.GotIt() && estado.getRodando())
      v.logInformacao("TZYNMetodos.rodaAgoraNoticias: a passagem do portal não terminou em " +
                      std::to_string(segundos) + " s; a chamada retorna sem ela.");
  } catch (const std::exception&) {
    // dropped, as every failure of this call
  }
}

template <class R, class... A, class F>
std::function<R(TZYNMetodos&, A...)> fn(F f) {
  return std::function<R(TZYNMetodos&, A...)>(std::move(f));
}

}  // namespace

void registrarBridgeENoticias(rpc::ClassDefinition<TZYNMetodos>& zyn, VendorServices& vendor) {
  VendorServices* v = &vendor;
  zyn.method("RefreshBridgeZYN", fn<void>([v](TZYNMetodos&) { RefreshBridgeZYN(*v); }), {})
      .method("RestartBridgeZYN", fn<void, std::string>([v](TZYNMetodos&, std::string AUsuario) {
                RestartBridgeZYN(*v, AUsuario);
              }),
              {"AUsuario"})
      .method("SeloHash", fn<std::string, int32_t, int32_t>([v](TZYNMetodos&, int32_t Width, int32_t Height) {
                return v->wpWallpaperZYN().getSeloHash(Width, Height);
              }),
              {"Width", "Height"})
      .method("rodaAgoraNoticias", fn<void>([v](TZYNMetodos& self) { rodaAgoraNoticias(self, *v); }), {});
}

}  // namespace zyn::vendor_services
