#pragma once
// The Windows event log of the original programs: entries go to syslog
// (facility daemon) as "<source>: <text>", the source standing in for the
// event source name.

#include <string_view>

namespace zyn::platform {

enum class TipoEventoLog { Informacao, Aviso, Erro };

// Never raises.
void escreveEventLog(std::string_view fonte, TipoEventoLog tipo, std::string_view texto);

}  // namespace zyn::platform
