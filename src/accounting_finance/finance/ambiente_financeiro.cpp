/*
 * Holds the finance processes' shared state and resolves their optional links: a missing e-mail
 * raises, and a missing product name falls back to a default.
 */
#include "accounting_finance/finance/ambiente_financeiro.h"

#include "remote_methods/unit_globals.h"

namespace zyn::accounting_finance {

AmbienteFinanceiro::AmbienteFinanceiro(remote_methods::TServidorMetodosGlobais& globais,
                                       LigacoesFinanceiro ligacoes)
    : globais_(globais), ligacoes_(ligacoes), trava_(globais.recursosExternos()) {}

jobs::AmbienteEmail& AmbienteFinanceiro::email() const {
  // Raises rather than returning null, so callers need no check.
  if (ligacoes_.email == nullptr) throw Exception("O envio de e-mails não está disponível neste servidor.");
  return *ligacoes_.email;
}

std::string AmbienteFinanceiro::textoComSistema(std::string_view texto) const {
  // Without a connected name source, the member default is used.
  return (ligacoes_.nomeSistema != nullptr ? *ligacoes_.nomeSistema : nomePadrao_)
      .getTextoSubstituindoSistema(texto);
}

}  // namespace zyn::accounting_finance
