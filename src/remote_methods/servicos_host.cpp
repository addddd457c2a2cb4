/*
 * Holds the host's connection check, its connections and the daily process counter. The
 * connections are replaced and read under one mutex: disk() and clock() fall back to the system's
 * storage facts or the caller's clock when none is connected. contaProcesso uses a separate mutex
 * and keeps one count per (process, company), which it clears when the day changes.
 */
#include "remote_methods/servicos_host.h"

#include "remote_methods/ligacao_ausente.h"

namespace zyn::remote_methods {

void ServicosHost::Ligacoes::exigeCompletas() const {
  // Builds one flag per connection, in declaration order, so the error names the first empty field
  // in that order.
  exigeLigacoes("ServicosHost", {{"clock", clock != nullptr},
                                 {"horaUTC", horaUTC != nullptr},
                                 {"disco", disco != nullptr},
                                 {"configFirebirdConf", configFirebirdConf != nullptr},
                                 {"versaoFirebird", versaoFirebird != nullptr},
                                 {"dirTemporarioFB", dirTemporarioFB != nullptr},
                                 {"espacoTemporarioFB", espacoTemporarioFB != nullptr},
                                 {"notificadoReinicio", notificadoReinicio != nullptr},
                                 {"processos", processos != nullptr},
                                 {"workers", workers != nullptr},
                                 {"push", push != nullptr},
                                 {"logProcesso", logProcesso != nullptr},
                                 {"threadVendrix", threadVendrix != nullptr},
                                 {"threadVeltra", threadVeltra != nullptr},
                                 {"pedidosFinanceiro", pedidosFinanceiro != nullptr},
                                 {"servicos", servicos != nullptr}});
}

void ServicosHost::ligar(Ligacoes ligacoes) {
  std::lock_guard lock(lock_);
  ligacoes_ = std::move(ligacoes);
}

ServicosHost::Ligacoes ServicosHost::ligacoes() const {
  std::lock_guard lock(lock_);
  return ligacoes_;
}

const platform::FatosDisco& ServicosHost::disco() const {
  std::lock_guard lock(lock_);
  // Hands back a reference to the connected facts or to the member discoSistema_, so the reference
  // stays valid only while this object and the connected one live.
  return ligacoes_.disco != nullptr ? *ligacoes_.disco : discoSistema_;
}

const Clock& ServicosHost::clock(const Clock& padrao) const {
  std::lock_guard lock(lock_);
  return ligacoes_.clock != nullptr ? *ligacoes_.clock : padrao;
}

int32_t ServicosHost::contaProcesso(int32_t prID, int32_t prCODEMP, LocalDateTime dia,
                                    const std::function<int32_t()>& semente) {
  std::lock_guard lock(contagemLock_);
  const LocalDateTime hoje = dateOf(dia);
  // Counts from one day are cleared as soon as a call for another day arrives; days are not kept
  // side by side.
  if (hoje != diaContagem_) {
    wpProcessCount_.clear();
    diaContagem_ = hoje;
  }
  const auto chave = std::make_tuple(prID, prCODEMP);
  auto it = wpProcessCount_.find(chave);
  // An existing entry is simply incremented, and semente is not called.
  if (it != wpProcessCount_.end()) return ++it->second;
  // A failing seed raises and leaves no entry.
  const int32_t total = semente() + 1;
  // With a seed of 4, the call stores and returns 5, and the next call on the same day returns 6.
  wpProcessCount_.emplace(chave, total);
  return total;
}

}  // namespace zyn::remote_methods
