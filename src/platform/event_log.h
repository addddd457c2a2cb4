#pragma once
// The Windows event log of the original programs: entries go to syslog
// (facility daemon) as "<source>: <text>", the source standing in for the
// event source name.

#include <string_view>

namespace zyn::platform {

enum class TipoEventoLog { Informacao, Aviso, Erro, Depuracao };

// Never raises.
void escreveEventLog(std::string_view fonte, TipoEventoLog tipo, std::string_view texto);

// Where a part's event-log entries go: the start-up hands one to the parts
// that write them (syslog in the server; tests record them).
class EventLog {
 public:
  virtual ~EventLog() = default;
  // Never raises.
  virtual void escreve(std::string_view fonte, TipoEventoLog tipo, std::string_view texto) = 0;
};

class SyslogEventLog final : public EventLog {
 public:
  void escreve(std::string_view fonte, TipoEventoLog tipo, std::string_view texto) override {
    escreveEventLog(fonte, tipo, texto);
  }
};

}  // namespace zyn::platform
