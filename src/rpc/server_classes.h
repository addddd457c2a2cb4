#pragma once
// The server classes a client may ask for by name: 42 provider modules, the
// asynchronous-query module and 15 remote-method classes. Each subsystem
// registers its real class under its name at start-up; the names whose
// classes are not written yet stand as empty classes, so that clients find
// every name from the first version on.

#include <array>
#include <string>
#include <string_view>

#include "rpc/registry.h"

namespace zyn::rpc {

inline constexpr std::array<std::string_view, 42> kProviderModuleClasses = {
    "TZYN",
    "TZYNConsulta",
    "TContabilidade",
    "TContabilidadeConsulta",
    "TContabilidadeEmpresa",
    "TContabilidadeEmpresaConsulta",
    "TEF",
    "TEFConsulta",
    "TEFEmpresa",
    "TEFEmpresaConsulta",
    "TRH",
    "TRHConsulta",
    "TRHEmpresa",
    "TRHEmpresaConsulta",
    "TRHFolhaPagamento",
    "TRHFolhaPagamentoConsulta",
    "TRHFolhaPagamentoEmpresa",
    "TRHFolhaPagamentoEmpresaConsulta",
    "TRHPonto",
    "TRHPontoConsulta",
    "TRHPontoEmpresa",
    "TRHPontoEmpresaConsulta",
    "TRHSST",
    "TRHSSTConsulta",
    "TRHSSTEmpresa",
    "TRHSSTEmpresaConsulta",
    "TLalur",
    "TLalurConsulta",
    "TLalurEmpresa",
    "TLalurEmpresaConsulta",
    "TControles",
    "TControlesConsulta",
    "TControlesEmpresa",
    "TControlesEmpresaConsulta",
    "TFinanceiro",
    "TFinanceiroConsulta",
    "TFinanceiroEmpresa",
    "TFinanceiroEmpresaConsulta",
    "TFinanceiroContabilidade",
    "TFinanceiroContabilidadeConsulta",
    "TFinanceiroContabilidadeEmpresa",
    "TFinanceiroContabilidadeEmpresaConsulta"};

// The one entry whose name differs from the class it creates.
inline constexpr std::string_view kAsyncQueryServerClass = "TClientDatasetAsyncSrv";
inline constexpr std::string_view kAsyncQueryClass = "TDMClientDatasetAsync";

inline constexpr std::array<std::string_view, 15> kRemoteMethodClasses = {"TZYNMetodos",
                                                                          "TAtendimentoWebMetodos",
                                                                          "TEFMetodos",
                                                                          "TImportacaoParticipanteMetodos",
                                                                          "TImportacaoProdutosMetodos",
                                                                          "TImportacaoEF",
                                                                          "TContabilidadeMetodos",
                                                                          "TLalurMetodos",
                                                                          "TDastrelMetodos",
                                                                          "TControlesMetodos",
                                                                          "TFinanceiroMetodos",
                                                                          "TQueltMetodos",
                                                                          "TRHMetodos",
                                                                          "TMetodosJSON",
                                                                          "TMetodosCalculo"};

// A class whose methods come later: an instance knows only its class name.
class PlaceholderServerObject : public ServerObject {
 public:
  explicit PlaceholderServerObject(std::string className) : className_(std::move(className)) {}
  const std::string& className() const { return className_; }

 private:
  std::string className_;
};

// Registers, in the order above, every name not registered yet: a subsystem
// that registered its class first keeps it.
void registerServerClasses(ClassRegistry& registry);

}  // namespace zyn::rpc
