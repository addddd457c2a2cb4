/*
 * Builds the bindings that the method unit's host services call, each one a lambda that holds a
 * reference to the engine helper, the thread registry, the network clock or the process log.
 * Nothing is called while the bindings are built; each call reaches the object when the unit uses
 * that binding.
 */
#include "server_host/servicos_host_wiring.h"

#include "common/diagnostics/text_log.h"
#include "database/admin/engine_admin.h"
#include "jobs/hora_rede.h"
#include "platform/thread_registry.h"

namespace zyn::server_host {

remote_methods::ServicosHost::Ligacoes ligacoesServicosHost(TUtilFirebird_ZYN& firebird,
                                                            platform::ThreadRegistry& threads,
                                                            jobs::TDataHoraUTC& horaRede,
                                                            TGravaLogArquivoTXT& log) {
  remote_methods::ServicosHost::Ligacoes l;
  l.horaUTC = [&horaRede] { return horaRede.HoraGlobal(); };
  l.configFirebirdConf = [&firebird](std::string_view chave) {
    return firebird.getConfigFirebirdConf(chave);
  };
  l.versaoFirebird = [&firebird] {
    return std::string(TFirebirdVersionHelper::toString(firebird.getFirebirdVersion()));
  };
  l.dirTemporarioFB = [&firebird] { return firebird.getDirTemporario(); };
  // The engine helper fills `livre` and `necessario` through the references it is handed, so the
  // caller reads both figures after the call as well as the returned answer.
  l.espacoTemporarioFB = [&firebird](std::string_view banco, int64_t& livre, int64_t& necessario) {
    return firebird.getPossuiEspacoLivreSuficienteDiretorioTemporarioFB(banco, livre, necessario);
  };
  l.notificadoReinicio = [&threads] { return threads.NotificadoReinicio(); };
  l.logProcesso = [&log](std::string_view texto) { log.setLog(texto, true, true, true); };
  return l;
}

}  // namespace zyn::server_host
