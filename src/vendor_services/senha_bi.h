#pragma once
// The BI provisioning's password source: the integration user's password
// from the maker's REST service (getInformacoesZAZozazavezi). The start-up
// registers it with the provisioning, which sits below this library.

#include <memory>

#include "remote_methods/bi/usuarios_bi.h"

namespace zyn::vendor_services {

class TUtilWebservices_ZYN;

// Over `webservices`, which must outlive it.
std::unique_ptr<gov_portals::FonteSenhaBI> criaFonteSenhaBI(TUtilWebservices_ZYN& webservices);

}  // namespace zyn::vendor_services
