/*
 * Maps the four entry kinds onto syslog priorities and writes one daemon-facility line per entry.
 */
#include "platform/event_log.h"

#include <syslog.h>

#include <string>

namespace zyn::platform {

void escreveEventLog(std::string_view fonte, TipoEventoLog tipo, std::string_view texto) {
  int prioridade = LOG_INFO;
  if (tipo == TipoEventoLog::Aviso) prioridade = LOG_WARNING;
  if (tipo == TipoEventoLog::Erro) prioridade = LOG_ERR;
  if (tipo == TipoEventoLog::Depuracao) prioridade = LOG_DEBUG;
  // The copies make the views NUL-terminated for the %s format.
  const std::string f(fonte);
  const std::string t(texto);
  syslog(LOG_DAEMON | prioridade, "%s: %s", f.c_str(), t.c_str());
}

}  // namespace zyn::platform
