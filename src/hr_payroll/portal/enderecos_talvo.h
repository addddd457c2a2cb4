#pragma once
// Where every request to the HR web portal and its two sibling web services
// goes, the fixed values the portal expects in them, and the decoder of the
// "\u" escapes of the portal's JSON answers.
//
// The five base addresses come only from zyn.env ([PATHS] ZYN_ENV), read on
// every call: the production addresses are the installation's, so none is
// built in, and an address whose base is missing is only its path (the
// portal's HTTP client refuses it before any request). The three hashes and
// the credential word are secrets whose defaults are the values the portal
// knows.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/text/types_unificado.h"

namespace zyn {
class SecretsFile;
}

namespace zyn::hr_payroll {

struct SegredosTalvo {
  static constexpr std::string_view kSecretArquivoCredencial = "talvo_arquivo_credencial";
  static constexpr std::string_view kSecretHashTalvoSocialJson = "talvo_hash_json";
  static constexpr std::string_view kSecretHashModuloColaboradorJson = "talvo_hash_modulo_colaborador";
  static constexpr std::string_view kSecretHashZYNReportImporta = "talvo_hash_zynreport_importa";

  std::string arquivoCredencial{"lobre482k"};
  std::string hashTalvoSocialJson{"Hq2Wm8pLxR4tV6nBc9KsJd3YgE7uA"};
  std::string hashModuloColaboradorJson{"Lt5Gw2ZcQ8rMh4NvX7pKs1DbF6yJe3Ua"};
  std::string hashZYNReportImporta{"Rk4mTe9WqL2uZb7NcH5xPv8JsD3fYg6A"};

  // Each value from the file, its default while the file does not name it.
  static SegredosTalvo load(const SecretsFile& secrets);

  // The text with every one of these values written as "***": what the
  // trace file, the internal logs and the error rows get, since the hashes
  // travel inside the addresses and answers they record.
  std::string mascara(std::string_view texto) const;
};

// The keys of zyn.env that hold the base addresses.
inline constexpr std::string_view kURL_TALVO = "URL_TALVO";
inline constexpr std::string_view kURL_TALVO_SemAPI = "URL_TALVO_SemAPI";
inline constexpr std::string_view kURL_ZYNWEB = "URL_ZYNWEB";
inline constexpr std::string_view kURL_ZYNREPORT_WS = "URL_ZYNREPORT_WS";
inline constexpr std::string_view kURL_ZYNREPORT_IMP = "URL_ZYNREPORT_IMP";

// The address of one operation (its base, trimmed and without one trailing
// "/", followed by the path) or the fixed value it stands for; empty for a
// value outside the enumeration.
std::string GetCaminhoEnvioArquivoTalvo(const std::filesystem::path& zynEnv, const SegredosTalvo& segredos,
                                        TTipoArquivoTalvo prTipoArquivo);

class TUnicode {
 public:
  // Replaces the lower-case escapes of the 224 characters of Windows-1252
  // bytes 0x20..0xFF, one escape after the other in byte order, so that an
  // escape a replacement forms is decoded by a later one ("\u005cu00e9"
  // gives "é"). The bytes the code page leaves without a character (and
  // 0x7F) give a no-break space. Upper-case digits, control characters and
  // characters beyond the code page stay escaped for the JSON parser.
  static std::string ToString(std::string_view prText);
};

}  // namespace zyn::hr_payroll
