#pragma once
// The content and branding methods of TZYNMetodos: the bridge's notice and
// FAQ listings passed through, uploads of notices, FAQ documents and the
// video catalogue to the bridge, the refresh of one FAQ document, the
// branding images of the image cache by screen size (as byte-array
// replies: [bytes as decimal numbers separated by ", ", count, file name],
// null when there is no image) and the state of the updater.

namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::vendor_services {

class VendorServices;

// Publishes the sixteen methods on TZYNMetodos (the method unit registers
// the class), and the bridge and news methods (metodos_bridge_noticias.h);
// they reach the bridge, the cache, the download request and wsize.ini
// through `vendor`, which must outlive the server.
void registerVendorServices(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais,
                            VendorServices& vendor);

}  // namespace zyn::vendor_services
