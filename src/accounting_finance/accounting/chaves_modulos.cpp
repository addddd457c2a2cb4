// The Lalur and fixed-assets services are rows of the key generator
// (linhas_chaves.h). The scheduled-plan services keep their last codes in
// the process-wide key lists, seeded by maxzyn, inside the global
// key-allocation section, which also guards the lists.

#include "accounting_finance/accounting/chaves_modulos.h"

#include <string>

#include "accounting_finance/accounting/linhas_chaves.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::EstadoChaves;
using remote_methods::TDastrelMetodos;
using remote_methods::TLalurMetodos;
using remote_methods::TQueltMetodos;

// clang-format off
constexpr LinhaChave kLalur[] = {
    // One sequence for every company: prEmpresa is not a parent.
    {"GetChaveIntegracaoContabLalur", "prEmpresa prTotal_Lancamentos",
     "VLAL_EMPRESAS_IMP_CONTABLALUR", "", "BDCODIMP", "prTotal_Lancamentos"},
    {"GetChaveLancamentoParteAPre", "prEmpresa prTotal_Lancamentos",
     "VLAL_EMPRESAS_TLLE", "BDCODEMP=prEmpresa", "BDCODLLE", "prTotal_Lancamentos"},
    {"GetChaveLancamentoParteAReal", "prEmpresa prTotal_Lancamentos",
     "VLAL_EMPRESAS_TLLA", "BDCODEMP=prEmpresa", "BDCODLLA", "prTotal_Lancamentos"},
    {"GetChaveVinculoContabilLalur", "prEmpresa prTotal_Lancamentos",
     "VLAL_VINCULO_CONTABIL_LALUR", "BDCODEMP=prEmpresa", "BDORDEM", "prTotal_Lancamentos"},
};

constexpr LinhaChave kDastrel[] = {
    {"GetChaveAcoesTroca", "prPlanoTroca",
     "VDSR_PLANOTROCA_TINTACOES", "BDCODPLATROCAINT=prPlanoTroca", "BDCHAVE"},
    {"GetChaveIntegracaoDastrelContab", "prEmpresa prTotal_Lancamentos",
     "VDSR_EMPRESAS_IMP_DASTRELCONTAB", "BDCODEMP=prEmpresa", "BDCODIMPDASTREL", "prTotal_Lancamentos"},
    {"GetChaveTransferenciaBens", "prTotal_Transferencia",
     "EMPRESAS_TBEM_TRANSFERENCIA", "", "BDCODTRANSF", "prTotal_Transferencia"},
    {"GetChaveTransferenciaBensContas", "prTotal_Transferencia",
     "EMPRESAS_TBEM_TRANSF_CONTA", "", "BDCODTRANS_CONTA", "prTotal_Transferencia"},
};
// clang-format on

using ListaChaves = TStringListChave EstadoChaves::*;

// The code under its own cache text. A chosen code (above 0) also raises
// the entry of new codes (`textoNovos`) to it, seeding that entry from
// maxzyn first when it is missing: otherwise a later request for a new code
// would hand out the chosen one again. A code at or below that entry
// changes nothing there.
int32_t codigoLista(TQueltMetodos& m, std::string_view metodo, ListaChaves qual, std::string_view tabela,
                    std::string_view campo, const std::string& condicao, const std::string& texto,
                    const std::string& textoNovos, int32_t prChave) {
  remote_methods::SecaoPID secao(m.util(), "TQueltMetodos." + std::string(metodo));
  auto chaves = m.globais().chaves().lock();
  TStringListChave& lista = (*chaves).*qual;
  const int32_t codigo = m.GetChave_StringListChave(lista, tabela, campo, condicao, texto, prChave, 0);
  if (prChave > 0) m.GetChave_StringListChave(lista, tabela, campo, condicao, textoNovos, prChave, 0);
  return codigo;
}

int32_t GetCodigoPlanoQuelt(TQueltMetodos& m, int32_t prCodPlanoQuelt) {
  return codigoLista(m, "GetCodigoPlanoQuelt", &EstadoChaves::FVQT_BASE_TPLANO, "VQT_BASE_TPLANO",
                     "BDCODPLANOQUELT", "", std::to_string(prCodPlanoQuelt), "0", prCodPlanoQuelt);
}

int32_t GetOrdemAgendamentoQuelt(TQueltMetodos& m, int32_t prOrdemAgendamentoQuelt) {
  return codigoLista(m, "GetOrdemAgendamentoQuelt", &EstadoChaves::FVQT_BASE_TAGENDAMENTO,
                     "VQT_BASE_TAGENDAMENTO", "BDCODAGENDAMENTO", "", std::to_string(prOrdemAgendamentoQuelt),
                     "0", prOrdemAgendamentoQuelt);
}

int32_t GetOrdemConfigEmail(TQueltMetodos& m, int32_t prPlanoQuelt, int32_t prOrdemConfig) {
  const std::string plano = std::to_string(prPlanoQuelt);
  return codigoLista(m, "GetOrdemConfigEmail", &EstadoChaves::FVQT_BASE_TPLANO_EMAIL, "VQT_BASE_TPLANO_EMAIL",
                     "BDORDEMCONFIG", "BDCODPLANOQUELT = " + plano,
                     plano + "." + std::to_string(prOrdemConfig), plano + ".0", prOrdemConfig);
}

}  // namespace

void registraChavesModulos(rpc::ClassRegistry& registry) {
  auto lalur = registry.extend<TLalurMetodos>("TLalurMetodos");
  publicaLinhas(lalur, std::span<const LinhaChave>(kLalur));
  auto dastrel = registry.extend<TDastrelMetodos>("TDastrelMetodos");
  publicaLinhas(dastrel, std::span<const LinhaChave>(kDastrel));
  registry.extend<TQueltMetodos>("TQueltMetodos")
      .method("GetCodigoPlanoQuelt", &GetCodigoPlanoQuelt, {"prCodPlanoQuelt"})
      .method("GetOrdemAgendamentoQuelt", &GetOrdemAgendamentoQuelt, {"prOrdemAgendamentoQuelt"})
      .method("GetOrdemConfigEmail", &GetOrdemConfigEmail, {"prPlanoQuelt", "prOrdemConfig"});
}

}  // namespace zyn::accounting_finance
