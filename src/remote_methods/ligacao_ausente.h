#pragma once
// The start-up hands the method unit its connections to the server whole
// (ServicosHost, RecursosExternos, CoordenacaoAtualizacao): a field left
// empty fails the start naming it, so no part answers as if the server had
// nothing behind it because one line of the wiring was forgotten.

#include <initializer_list>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::remote_methods {

ZYN_DECLARE_EXCEPTION(ELigacaoAusente, Exception);

// One field of a connection bag and whether it is set.
struct CampoLigacao {
  std::string_view nome;
  bool ligado;
};

// Raises ELigacaoAusente naming "<bolsa>.<campo>" for the first field that
// is not set.
void exigeLigacoes(std::string_view bolsa, std::initializer_list<CampoLigacao> campos);

}  // namespace zyn::remote_methods
