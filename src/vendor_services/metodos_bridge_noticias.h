#pragma once
// The bridge and news methods of TZYNMetodos: the content synchroniser
// started and asked to download everything, the bridge service restarted,
// the seal's hash by screen size, and the portal thread's pass run at once.
//
// Settings, [VELTRA] of ServidorZYN.ini: ESPERA_RODA_AGORA, how many seconds
// rodaAgoraNoticias waits for the pass it asked for (900).

#include <cstdint>
#include <string_view>

#include "rpc/registry.h"

namespace zyn::remote_methods {
class TZYNMetodos;
}

namespace zyn::vendor_services {

class VendorServices;

// Publishes RefreshBridgeZYN, RestartBridgeZYN, SeloHash and
// rodaAgoraNoticias on the class; `vendor` must outlive the server.
void registrarBridgeENoticias(rpc::ClassDefinition<remote_methods::TZYNMetodos>& zyn, VendorServices& vendor);

}  // namespace zyn::vendor_services
