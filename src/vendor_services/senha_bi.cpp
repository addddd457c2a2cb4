#include "vendor_services/senha_bi.h"

#include "vendor_services/util_webservices.h"

namespace zyn::vendor_services {

namespace {

class FonteSenhaBIServico final : public gov_portals::FonteSenhaBI {
 public:
  explicit FonteSenhaBIServico(TUtilWebservices_ZYN& webservices) : webservices_(webservices) {}

  // Any failure of the service is an empty password: the integration user
  // is then left as it is.
  std::string getPwdBIProc(int32_t codigoInstalacao, const RProxy& proxy) override {
    const TUtilWebservices_ZYN::Proxy p{proxy.Host, proxy.User, proxy.Pass, proxy.Port, !proxy.Host.empty()};
    try {
      std::string resposta;
      const TUtilWebservices_ZYN::Json json =
          webservices_.getInformacoesZAZozazavezi(codigoInstalacao, p, resposta);
      return json ? jsonString(*json, "senha").value_or("") : std::string();
    } catch (const std::exception&) {
      return {};
    }
  }

 private:
  TUtilWebservices_ZYN& webservices_;
};

}  // namespace

std::unique_ptr<gov_portals::FonteSenhaBI> criaFonteSenhaBI(TUtilWebservices_ZYN& webservices) {
  return std::make_unique<FonteSenhaBIServico>(webservices);
}

}  // namespace zyn::vendor_services
