// The linking of staged tax-book rows (TEFMetodos): staged C176 records to
// the staged participants, staged products to the participant of their
// layout, and the K procedures, each call one job whose failing statements
// go to the command log while the job goes on. The C176 and K links run on
// the shared command connection under FMutexCommandText, the products'
// link on the product connection under FProdutosMutex. Four members of the
// family accept their call and do nothing.

#include <string>

#include "remote_methods/trabalho_command_text.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::TEFMetodos;
using remote_methods::TrabalhoCommandText;

namespace {

// The staged participants are searched over every session.
void VinculaParticipanteRetC176(TEFMetodos& m, int32_t prSessao) {
  const std::string sessao = std::to_string(prSessao);
  TrabalhoCommandText job(m.globais().commandText(), "VinculaParticipanteRetC176");
  job.executa(std::string("UPDATE TMP_VEF_EMP_TMOVSTC176_TEMP C SET ") +
              "C.BDALTCODTER_NFE  = (SELECT FIRST 1 T.BDEDITCHAVE FROM TMP_TTERCEIRO T WHERE T.BDCGCTER = "
              "C.BDCNPJ_NFE) " +
              "WHERE C.BDSESSAO = " + sessao);
  job.executa(std::string(" UPDATE TMP_VEF_EMP_TMOVSTC176_TEMP C SET ") +
              " C.BDALTCODTER_NFE = (SELECT FIRST 1 T.BDEDITCHAVE FROM TMP_TTERCEIRO T WHERE T.BDNOMETER = "
              "C.BDNOMETER_NFE) " +
              " WHERE C.BDSESSAO = " + sessao +
              " AND ((C.BDALTCODTER_NFE IS NULL) OR (C.BDALTCODTER_NFE = 0))");
  job.executa(
      "UPDATE TMP_VEF_EMP_TMOVSTC176_TEMP C SET C.BDCODTER_NFE = C.BDALTCODTER_NFE WHERE C.BDSESSAO = " +
      sessao);
  job.executa(std::string("UPDATE TMP_VEF_EMP_TMOVSTC176_TEMP C SET ") +
              "C.BDNOMETER_NFE  = (SELECT FIRST 1 T.BDNOMETER FROM TMP_TTERCEIRO T WHERE T.BDEDITCHAVE = "
              "C.BDALTCODTER_NFE) " +
              "WHERE C.BDSESSAO = " + sessao);
}

// The first staged participant with the layout's tax number in the order
// code, tax number, state registration gives its final code (0 while it
// has none).
void VincularProdutoDeEntradaPart(TEFMetodos& m, int32_t prSessaoPro) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Produtos, "VincularProdutoDeEntradaPart");
  trabalho.executa(std::string(" UPDATE TMP_TCADPRO_TEMP P ") +
                       " SET P.BDCODTERLAYOUT = (SELECT FIRST 1 COALESCE(BDEDITCHAVE, 0) BDCODTER " +
                       "                         FROM TMP_TTERCEIRO T WHERE T.BDCGCTER = "
                       "COALESCE(P.BDCNPJTERLAYOUT, '')" +
                       "                         ORDER BY t.bdCODTER, t.bdCGCTER, t.bdIETER) " +
                       " WHERE P.BDSESSAO = " + std::to_string(prSessaoPro) +
                       " AND P.BDCNPJTERLAYOUT IS NOT NULL;",
                   true);
}

void procedimentoDoTerminal(TEFMetodos& m, std::string_view nome, std::string_view procedimento,
                            int32_t prID_Terminal) {
  TrabalhoCommandText job(m.globais().commandText(), std::string(nome));
  job.executa("EXECUTE PROCEDURE " + std::string(procedimento) + "(" + std::to_string(prID_Terminal) + ");");
}

void VincularProdutoDestinoK220(TEFMetodos& m, int32_t prID_Terminal) {
  procedimentoDoTerminal(m, "VincularProdutoDestinoK220", "SP_UPDATE_K220", prID_Terminal);
}
void VincularProdutoSubstitutoK235K255(TEFMetodos& m, int32_t prID_Terminal) {
  procedimentoDoTerminal(m, "VincularProdutoSubstitutoK235K255", "SP_UPDATE_K235K255", prID_Terminal);
}
void VincularProdutoSubstitutoK275(TEFMetodos& m, int32_t prID_Terminal) {
  procedimentoDoTerminal(m, "VincularProdutoSubstitutoK275", "SP_UPDATE_K275", prID_Terminal);
}

// Accepted and ignored: no statement, no log record.
void semEfeito(TEFMetodos& /*m*/, int32_t /*prSessao*/) {}
void VincularParticipantesGRF(TEFMetodos& /*m*/, int32_t /*prSessao*/, const std::string& /*prTipoMov*/) {}

}  // namespace

void registraVinculosEF(rpc::ClassRegistry& registry) {
  registry.extend<TEFMetodos>("TEFMetodos")
      .method("VinculaParticipanteRetC176", &VinculaParticipanteRetC176, {"prSessao"})
      .method("VincularProdutoDeEntradaPart", &VincularProdutoDeEntradaPart, {"prSessaoPro"})
      .method("VincularProdutoDestinoK220", &VincularProdutoDestinoK220, {"prID_Terminal"})
      .method("VincularProdutoSubstitutoK235K255", &VincularProdutoSubstitutoK235K255, {"prID_Terminal"})
      .method("VincularProdutoSubstitutoK275", &VincularProdutoSubstitutoK275, {"prID_Terminal"})
      .method("VincularParticipanteD130", &semEfeito, {"prSessao"})
      .method("VincularParticipanteD160", &semEfeito, {"prSessao"})
      .method("VincularParticipantesC115", &semEfeito, {"prSessao"})
      .method("VincularParticipantesGRF", &VincularParticipantesGRF, {"prSessao", "prTipoMov"});
}

}  // namespace zyn::tax_books
