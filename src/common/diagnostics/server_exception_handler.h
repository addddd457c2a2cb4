#pragma once
// The server's exception handler: which exceptions of the service become
// incident reports. Some classes and message texts never do; the others give
// at most one report every 6 minutes, except access violations, invalid
// pointers and failed scripts, which are reported each time.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/diagnostics/exception_hook.h"
#include "common/text/datetime.h"

namespace zyn {

class TTratadorExcecoesServidor : public TTratadorExcecoesDeriva {
 public:
  // `rapidaZyn` is the switch file that keeps every ordinary report off
  // (looked at once, here).
  TTratadorExcecoesServidor(ExceptionHook& hook, std::filesystem::path pasta, IncidentEnvironment ambiente,
                            const std::filesystem::path& rapidaZyn);

  bool ehExcecaoQueNaoDeveGerarMonitoramento(const std::exception* prObjExcecao) const override;
  // Runs under the hook's lock, so the throttle is read and written by one
  // thread at a time.
  void GerouExcessao(const std::exception* ExceptObj, const std::vector<std::string>& prClassStack) override;

  LocalDateTime FLastExcept;
  bool FExisteRapidaZYN = false;
};

// The service's own exception files: while "excs.zyn" lies in `baseDir`,
// every exception leaves `baseDir`/excecoes/<class><yyyymmddhhnnsszzz>.txt
// with the call stack, an empty line, "Thread <id>" and the message (no
// executable name in the file name, unlike the debug switch's files). Two
// exceptions of one class within one millisecond share a name; the later one
// replaces the earlier. Without the switch file it does nothing. Raises when
// the folder or the file cannot be written; callers inside the exception hook
// catch it.
void DoExceptNotifyServidor(const std::filesystem::path& baseDir, const Clock& clock,
                            const std::exception* ExceptObj, const std::vector<std::string>& stack);

}  // namespace zyn
