/*
 * Fails the start-up on the first unset field of a connection bag, naming both the bag and the
 * field.
 */
#include "remote_methods/ligacao_ausente.h"

#include <string>

namespace zyn::remote_methods {

void exigeLigacoes(std::string_view bolsa, std::initializer_list<CampoLigacao> campos) {
  for (const CampoLigacao& campo : campos)
    if (!campo.ligado)
      throw ELigacaoAusente("Ligação ausente na inicialização: " + std::string(bolsa) + "." +
                            std::string(campo.nome));
}

}  // namespace zyn::remote_methods
