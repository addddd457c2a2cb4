#pragma once
// The server's exception handler: which exceptions of the service become
// incident reports. Some classes and message texts never do; the others give
// at most one report every 6 minutes, except access violations, invalid
// pointers and failed scripts, which are reported each time.

#include <filesystem>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/exception_hook.h"

namespace zyn {

class TTratadorExcecoesServidor : public TTratadorExcecoesDeriva {
 public:
  // `rapidaZyn` is the switch file that keeps every ordinary report off
  // (looked at once, here).
  TTratadorExcecoesServidor(ExceptionHook& hook, std::filesystem::path pasta,
                            IncidentEnvironment ambiente, const std::filesystem::path& rapidaZyn);

  bool ehExcecaoQueNaoDeveGerarMonitoramento(const std::exception* prObjExcecao) const override;
  // Runs under the hook's lock, so the throttle is read and written by one
  // thread at a time.
  void GerouExcessao(const std::exception* ExceptObj,
                     const std::vector<std::string>& prClassStack) override;

  LocalDateTime FLastExcept;
  bool FExisteRapidaZYN = false;
};

}  // namespace zyn
