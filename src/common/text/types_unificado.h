#pragma once
// Enumerations and callback types shared by the whole server: the states of
// listed processes, the secure-protocol choice and the operations of the HR
// web portal. The order of every enumeration is the order the Windows
// programs number them in, so the numbers stored or exchanged stay valid.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace zyn {

// Receives one progress or log text; an empty function logs nothing.
using TLogProc = std::function<void(const std::string&)>;

enum class TStatusProcessoLista : uint8_t {
  tsNenhum,
  tsAguardando,
  tsExecutando,
  tsConcluido,
  tsParado,
  tsNaoConcluidoTempo,
  tsNaoConcluido,
  tsParando,
  tsCancelando,
  tsCancelado,
  tsTerminandoTempo,
  tsConcluidoComInconsistencia,
  tsAguardandoRep,
};

// The same states for the processes of a scheduling plan.
enum class TStatusProcessoListaQuelt : uint8_t {
  tspNenhum,
  tspAguardando,
  tspExecutando,
  tspConcluido,
  tspParado,
  tspNaoConcluidoTempo,
  tspNaoConcluido,
  tspParando,
  tspCancelando,
  tspCancelado,
  tspTerminandoTempo,
  tspConcluidoComInconsistencia,
  tspAguardandoRep,
};

enum class TSecureProtocolZYN : uint8_t {
  tspNaoInformada,
  tspEmpty,
  tspNone,
  tspALL,
  tspSSL2,
  tspSSL3,
  tspTLS1,
  tspTLS1_1,
  tspTLS1_2,
  tspTLS1_3,
};
using TSecureProtocols = std::set<TSecureProtocolZYN>;

// The HR web-portal operations and fixed values served by one lookup.
enum class TTipoArquivoTalvo : uint8_t {
  tsArquivoCredencial,
  tsEndAltStatusFTP,
  tsEndStatusRegFTP,
  tsEndAtuFTP,
  tsEndQCPendenteTalvoSocial,
  tsEndRetornaQCTalvoSocial,
  tsEndTalvoSocialJSon_Importa,
  tsEndTalvoSocialJSon_Exclusao,
  tsHashTalvoSocial_JSon,
  tsEndTalvoSocialJSon_Exporta,
  tsEndTalvoSocial_Bloq_Desbloc,
  tsEndHTTPCredenciais,
  tsEndWSDadoTomador,
  tsEndWSGeral,
  tsEndWSRetStatusPendentes,
  tsVerificaLiberados,
  tsVersaoTalvoSocialWEB,
  tsEndModuloColaborador_Json,
  tsHashModuloColaborador_Json,
  tsEndCredenciais_ZYNWEB,
  tsRetornaToken,
  tsEndTalvoSocial_ImagensCol,
  tsEndCOLPendenteTalvoSocial,
  tsEndCONPendenteTalvoSocial,
  tsEndCOLCONRetornaTalvoSocial,
  tsEndWSUpdateeSocial,
  tsEndTalvoSocialJSon_Exporta_Sem_Api,
  tsEndCredeciais_Talvo,
  tsEndUtilizaWSNaoExclusao,
  tsEndZYNReportImpColaborador,
  tsEndTalvoPreviaRescisao,
  tsEndZYNReportImporta,
  tsHashZYNReportImporta,
};

}  // namespace zyn
