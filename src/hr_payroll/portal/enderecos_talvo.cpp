#include "hr_payroll/portal/enderecos_talvo.h"

#include <array>
#include <cstdio>
#include <utility>

#include "common/config/secrets.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn::hr_payroll {

namespace {

using enum TTipoArquivoTalvo;

// The value of an operation: a base key and a path, or (no key) a fixed value
// named by the secret's member.
struct Operacao {
  TTipoArquivoTalvo tipo;
  std::string_view base;  // empty for a fixed value
  std::string_view caminho;
  // Points to the SegredosTalvo member holding the value; null for rows that are addresses.
  std::string SegredosTalvo::*fixo = nullptr;
};

// The rows must follow the enumeration's order, since lookup indexes by the enum's integer; a new
// value needs its row at the same position.
constexpr std::array kOperacoes{
    Operacao{tsArquivoCredencial, {}, {}, &SegredosTalvo::arquivoCredencial},
    Operacao{tsEndAltStatusFTP, kURL_TALVO, "/ws/setAguardandoIntegracao.php"},
    Operacao{tsEndStatusRegFTP, kURL_TALVO, "/ws/retornoStatus.php"},
    Operacao{tsEndAtuFTP, kURL_TALVO, "/atudatabase.php?"},
    Operacao{tsEndQCPendenteTalvoSocial, kURL_TALVO, "/ws/consultaAdmissaoPreliminar.php?hash="},
    Operacao{tsEndRetornaQCTalvoSocial, kURL_TALVO, "/ws/retornaAdmissaoPreliminar.php"},
    Operacao{tsEndTalvoSocialJSon_Importa, kURL_TALVO, "/importa/"},
    Operacao{tsEndTalvoSocialJSon_Exclusao, kURL_TALVO, "/exclusao/"},
    Operacao{tsHashTalvoSocial_JSon, {}, {}, &SegredosTalvo::hashTalvoSocialJson},
    Operacao{tsEndTalvoSocialJSon_Exporta, kURL_TALVO, "/exporta/"},
    Operacao{tsEndTalvoSocial_Bloq_Desbloc, kURL_TALVO, "/ws/"},
    Operacao{tsEndHTTPCredenciais, kURL_TALVO, "/exporta/json_http_credencial.php"},
    Operacao{tsEndWSDadoTomador, kURL_TALVO, "/ws/json_dado_tomador.php"},
    Operacao{tsEndWSGeral, kURL_TALVO, "/ws/"},
    Operacao{tsEndWSRetStatusPendentes, kURL_TALVO, "/ws/retornoStatusPendentes.php?clienteId="},
    Operacao{tsVerificaLiberados, kURL_TALVO, "/ws/liberadosJson.php"},
    Operacao{tsVersaoTalvoSocialWEB, kURL_TALVO, "/ws/compara_versao.php"},
    Operacao{tsEndModuloColaborador_Json, kURL_ZYNWEB, "/web-service/importacao/funcionario/index"},
    Operacao{tsHashModuloColaborador_Json, {}, {}, &SegredosTalvo::hashModuloColaboradorJson},
    Operacao{tsEndCredenciais_ZYNWEB, kURL_ZYNWEB, "/web-service/retorna-credencial/index"},
    Operacao{tsRetornaToken, kURL_ZYNREPORT_WS, "/ws/token/access"},
    Operacao{tsEndTalvoSocial_ImagensCol, kURL_ZYNREPORT_WS, "/ws/importacao/funcionario/imagem"},
    Operacao{tsEndCOLPendenteTalvoSocial, kURL_TALVO, "/ws/json_qualificacao_completa.php"},
    Operacao{tsEndCONPendenteTalvoSocial, kURL_TALVO, "/ws/json_qualificacao_completa.php"},
    Operacao{tsEndCOLCONRetornaTalvoSocial, kURL_TALVO, "/importa/json_qualificacao.php"},
    Operacao{tsEndWSUpdateeSocial, kURL_TALVO, "/ws/json_update_esocial.php"},
    Operacao{tsEndTalvoSocialJSon_Exporta_Sem_Api, kURL_TALVO_SemAPI, "/exporta/"},
    Operacao{tsEndCredeciais_Talvo, kURL_TALVO, "/exporta/json_http_credencial.php"},
    Operacao{tsEndUtilizaWSNaoExclusao, kURL_TALVO, "/ws/"},
    Operacao{tsEndZYNReportImpColaborador, kURL_ZYNREPORT_WS, "/ws/importacao/funcionario/"},
    Operacao{tsEndTalvoPreviaRescisao, kURL_TALVO, "/ws/previaRescisao/consultaPreviaRescisao.php"},
    Operacao{tsEndZYNReportImporta, kURL_ZYNREPORT_IMP, "/zynReport/admin/ws/relatorio/importacao.php"},
    Operacao{tsHashZYNReportImporta, {}, {}, &SegredosTalvo::hashZYNReportImporta},
};

// Evaluated at compile time: row i must carry the value whose integer is i.
constexpr bool tabelaNaOrdem() {
  for (size_t i = 0; i < kOperacoes.size(); ++i)
    if (static_cast<size_t>(kOperacoes[i].tipo) != i) return false;
  return true;
}
static_assert(tabelaNaOrdem(), "one row per value, in the enumeration's order");

// Trims the value and drops one trailing slash: "base/ " becomes "base", but "base//" gives
// "base/".
std::string baseDe(const std::filesystem::path& zynEnv, std::string_view chave) {
  std::string base(trim(ReadParametroTalvo(zynEnv, chave)));
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

using Par = std::pair<std::string, std::string>;

std::array<Par, 224> montaEscapes() {
  std::array<Par, 224> pares;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    // Bytes the code page leaves without a character, and 0x7F, keep their own byte value in the
    // escape and decode to a no-break space.
    const bool semCaractere =
        byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    std::string caractere = fromWin1252(std::string(1, static_cast<char>(byte)));
    size_t pos = 0;
    const char32_t codigo = decodeUtf8(caractere, pos);
    char escape[8];
    // %04x writes lower-case hex, so only lower-case escapes match. A byte whose character lies
    // beyond U+00FF gets the escape of that code point, not of the byte.
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(semCaractere ? byte : codigo));
    if (semCaractere) caractere = "\u00A0";
    pares[static_cast<size_t>(byte - 0x20)] = {escape, std::move(caractere)};
  }
  return pares;
}

}  // namespace

// Each getOr keeps the built-in default when the secrets file lacks the key.
SegredosTalvo SegredosTalvo::load(const SecretsFile& secrets) {
  SegredosTalvo s;
  s.arquivoCredencial = secrets.getOr(kSecretArquivoCredencial, s.arquivoCredencial);
  s.hashTalvoSocialJson = secrets.getOr(kSecretHashTalvoSocialJson, s.hashTalvoSocialJson);
  s.hashModuloColaboradorJson = secrets.getOr(kSecretHashModuloColaboradorJson, s.hashModuloColaboradorJson);
  s.hashZYNReportImporta = secrets.getOr(kSecretHashZYNReportImporta, s.hashZYNReportImporta);
  return s;
}

std::string SegredosTalvo::mascara(std::string_view texto) const {
  std::string resultado(texto);
  // Empty values are skipped; each non-empty one is replaced everywhere it occurs.
  for (const std::string* valor :
       {&hashTalvoSocialJson, &hashModuloColaboradorJson, &hashZYNReportImporta, &arquivoCredencial})
    if (!valor->empty()) resultado = replaceAll(resultado, *valor, "***");
  return resultado;
}

std::string GetCaminhoEnvioArquivoTalvo(const std::filesystem::path& zynEnv, const SegredosTalvo& segredos,
                                        TTipoArquivoTalvo prTipoArquivo) {
  const auto indice = static_cast<size_t>(prTipoArquivo);
  // A value outside the table gives an empty string instead of an out-of-range read.
  if (indice >= kOperacoes.size()) return {};
  const Operacao& operacao = kOperacoes[indice];
  // Fixed values come from the loaded secrets, never from zyn.env.
  if (operacao.fixo != nullptr) return segredos.*operacao.fixo;
  // zyn.env is read on each call; a missing base leaves only the path.
  return baseDe(zynEnv, operacao.base) + std::string(operacao.caminho);
}

std::string TUnicode::ToString(std::string_view prText) {
  std::string texto(prText);
  if (texto.find("\\u") == std::string::npos) return texto;
  // A constant of the code page, not state.
  static const std::array<Par, 224> kEscapes = montaEscapes();
  for (const auto& [escape, caractere] : kEscapes)
    if (texto.find(escape) != std::string::npos) texto = replaceAll(texto, escape, caractere);
  return texto;
}

}  // namespace zyn::hr_payroll
