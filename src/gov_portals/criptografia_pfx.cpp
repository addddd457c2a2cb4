/*
 * Enciphers and deciphers stored PFX Base64 behind the mark kMarca. Each direction checks the mark
 * first, so a text already in the target form comes back unchanged.
 */
#include "gov_portals/criptografia_pfx.h"

namespace zyn::gov_portals {

std::string TCriptografiaPFX::Criptografa(std::string_view prBase64, std::string_view passphrase) {
  if (criptografado(prBase64)) return std::string(prBase64);
  return std::string(kMarca) + CryptString(prBase64, true, passphrase);
}

std::string TCriptografiaPFX::Descriptografa(std::string_view prPFXCriptografado,
                                             std::string_view passphrase) {
  if (!criptografado(prPFXCriptografado)) return std::string(prPFXCriptografado);
  // Only the text after the mark's two UTF-8 bytes is deciphered.
  return CryptString(prPFXCriptografado.substr(kMarca.size()), false, passphrase);
}

}  // namespace zyn::gov_portals
