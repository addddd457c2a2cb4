/*
 * Describes the portal records of intermittent-work contracts and their pay entries, and builds
 * their export SQL. Each TDescricaoJson ties a CampoJson key list to its class, JSON endpoint,
 * export query and a tailored import row. The import rows mix keys read from the record with fixed
 * values from constanteImportacao. Both queries name the company through codigoEmpresaTalvo, which
 * needs TEMPRESAS joined as EMP, and emit the caller's personalisation number as a constant
 * column.
 */
#include "hr_payroll/portal_records/registros_intermitente.h"

namespace zyn::hr_payroll::portal_records {
namespace {

// Twenty-five keys; datasAlternadas is the only one given a type, a list of texts, and the rest
// keep the default.
constexpr CampoJson kContratoIntermitente[] = {
    {"contratoIntermitenteId"},
    {"vContratoIntermitenteId"},
    {"empresaId"},
    {"clienteId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"data"},
    {"hora"},
    {"meioComunicacao"},
    {"dataAceite"},
    {"horaAceite"},
    {"motivoRecusa"},
    {"dataInicial"},
    {"dataFinal"},
    {"dataPrevistaPag"},
    {"local"},
    {"cep"},
    {"logradouroId"},
    {"endereco"},
    {"numero"},
    {"complemento"},
    {"bairro"},
    {"cidadeId"},
    {.nome = "datasAlternadas", .tipo = TipoCampo::ListaTextos},
    {"tipoHorarioContrato"},
};
// The payroll import's fixed values stand where it expects them; the
// portal's own ids and the alternate dates stay out.
constexpr ValorImportacao kLinhaContratoIntermitente[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"contratoIntermitenteId"},
    constanteImportacao(""),
    {"data"},
    {"hora"},
    {"meioComunicacao"},
    {"dataInicial"},
    {"dataFinal"},
    {"dataPrevistaPag"},
    {"local"},
    {"cep"},
    {"logradouroId"},
    {"endereco"},
    {"numero"},
    {"complemento"},
    {"bairro"},
    {"cidadeId"},
    constanteImportacao("1"),
    {"dataAceite"},
    {"horaAceite"},
    {"motivoRecusa"},
    constanteImportacao(""),
    {"tipoHorarioContrato"},
    constanteImportacao("0"),
    {"meioComunicacao"},
};
// The row holds 27 values, with meioComunicacao twice and four constants ("", "1", "", "0") at
// fixed places. clienteId and vContratoIntermitenteId are also left out.
constexpr LinhaImportacao kImportacaoContratoIntermitente{.valores = kLinhaContratoIntermitente};

constexpr CampoJson kLancamentoIntermitente[] = {
    {"empresaId"},
    {"verbaId"},
    {"competencia"},
    {"vFuncionarioContribuinteId"},
    {"referencia"},
    {"valor"},
    {"contratoIntermitenteId"},
    {"funcionarioContribuinteId"},
};
// Nine values. The first five match the contract row's first five: company, the worker's two ids,
// the contract and an empty constant.
constexpr ValorImportacao kLinhaLancamentoIntermitente[] = {
    {"empresaId"},
    {"funcionarioContribuinteId"},
    {"vFuncionarioContribuinteId"},
    {"contratoIntermitenteId"},
    constanteImportacao(""),
    {"verbaId"},
    {"competencia"},
    {"referencia"},
    {"valor"},
};
constexpr LinhaImportacao kImportacaoLancamentoIntermitente{.valores = kLinhaLancamentoIntermitente};

// Gives the company column for the alias tabela. E.g. "INTER" yields INTER.BDCODEMP BDCODEMPTALVO
// when read-only, otherwise COALESCE(EMP.BDCODWEB, INTER.BDCODEMP) BDCODEMPTALVO, which is why the
// query must join TEMPRESAS as EMP.
std::string codigoEmpresaTalvo(bool prSomenteLeitura, std::string_view tabela) {
  const std::string t(tabela);
  return prSomenteLeitura ? t + ".BDCODEMP BDCODEMPTALVO"
                          : "COALESCE(EMP.BDCODWEB, " + t + ".BDCODEMP) BDCODEMPTALVO";
}

}  // namespace

const TDescricaoJson Tjson_Contrato_Intermitente_php::kDescricao{
    .nomeClasse = "Tjson_Contrato_Intermitente_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kContratoIntermitente,
    .criar = criarObjeto<Tjson_Contrato_Intermitente_php>,
    .jsonName = "json_contrato_intermitente.php",
    .GetSQLDadosR = &Tjson_Contrato_Intermitente_php::GetSQLDadosR,
    .importacao = &kImportacaoContratoIntermitente,
};

const TDescricaoJson Tjson_Lancamento_Intermitente_php::kDescricao{
    .nomeClasse = "Tjson_Lancamento_Intermitente_php",
    .ancestral = &Tjson_php::kDescricao,
    .campos = kLancamentoIntermitente,
    .criar = criarObjeto<Tjson_Lancamento_Intermitente_php>,
    .jsonName = "json_lancamento_intermitente.php",
    .GetSQLDadosR = &Tjson_Lancamento_Intermitente_php::GetSQLDadosR,
    .importacao = &kImportacaoLancamentoIntermitente,
};

std::string Tjson_Contrato_Intermitente_php::GetSQLDados(int32_t prPersonalizacao, bool prDadosIniciais,
                                                         bool prSomenteLeitura, std::string_view prFiltro) {
  // prPersonalizacao goes out as a constant; e.g. 3 gives 3 BDCODPERSONALIZACAO. Acceptance, city
  // and street type are left-joined, so a contract not yet accepted still comes out with null
  // acceptance columns, and an unmatched street type gives 1. Only contract codes below 999999
  // pass. The where is already open, so the filter is added with and.
  return "select " + codigoEmpresaTalvo(prSomenteLeitura, "INTER") +
         ", INTER.BDCODEMP, INTER.BDCODCOL, INTER.BDCODCONTTI, ACEI.BDCODACEITETI, INTER.BDDATACONVTI,"
         " INTER.BDHORACONVTI, INTER.BDCOMUNICCONVTI, ACEI.BDDATAACEITETI, ACEI.BDHORAACEITETI,"
         " INTER.BDDATAINISERVTI, INTER.BDDATAFIMSERVTI, INTER.BDDATAPAGTI, INTER.BDLOCALTI, INTER.BDCEPTI,"
         " coalesce(log.BDCODLOGR, 1) BDLOGRTI, INTER.BDENDTI, INTER.BDNUMENDTI, INTER.BDCOMPLTI, "
         "INTER.BDBAITI,"
         " CID.BDCODIBGE BDCODCID, ACEI.BDMOTIVORECUSATI, " +
         std::to_string(prPersonalizacao) + " BDCODPERSONALIZACAO, " +
         (prDadosIniciais ? "CAST(null as integer) BDIDTALVO, CAST(null as integer) BDIDTALVOCOL"
                          : "INTER.BDIDTALVO, COL.BDIDTALVO BDIDTALVOCOL") +
         " from VRH_EMP_TINTERMITENTE INTER"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = INTER.BDCODEMP)"
         " join VRH_EMP_TCOLCON COL on (COL.BDCODEMP = INTER.BDCODEMP and COL.BDCODCOL = INTER.BDCODCOL)"
         " left outer join VRH_EMP_TINTERMITENTE_ACEI ACEI on (ACEI.BDCODEMP = INTER.BDCODEMP and"
         " ACEI.BDCODCOL = INTER.BDCODCOL and ACEI.BDCODCONTTI = INTER.BDCODCONTTI)"
         " left outer join TCIDADE CID on (CID.BDCODCID) = (INTER.BDCODCID)"
         // The street type by its description, letter case aside.
         " left outer join TLOGRADOURO log on (upper(log.BDDESCLOGR) = upper(INTER.BDLOGRTI))"
         " where INTER.BDCODCONTTI < 999999 " +
         filtroSql(" and (", prFiltro);
}

std::string Tjson_Lancamento_Intermitente_php::GetSQLDados(int32_t prPersonalizacao, bool prDadosIniciais,
                                                           bool prSomenteLeitura, std::string_view prFiltro) {
  // Pay entries join only the company, so only the entry's own BDIDTALVO goes out, null in
  // initial-data mode. The statement has no where clause, so the filter opens one.
  return "select PLA.BDCODVER, PLA.BDCODEMP, PLA.BDCODCOL, PLA.BDCODCONTTI, PLA.BDREFERENCIA, PLA.BDVALOR,"
         " PLA.BDIGNFORREF, PLA.BDIGNFORVAL, PLA.BDIGNFORREFA, PLA.BDCODTIPO, PLA.BDORIGEMLANC, "
         "PLA.BDCOMPLANC,"
         " PLA.BDDATALANC, " +
         codigoEmpresaTalvo(prSomenteLeitura, "PLA") + ", " + std::to_string(prPersonalizacao) +
         " BDCODPERSONALIZACAO, " + (prDadosIniciais ? "CAST(null as integer) BDIDTALVO" : "PLA.BDIDTALVO") +
         " from VRH_BASE_TPLA_TCONTRATO PLA"
         " join TEMPRESAS EMP on (EMP.BDCODEMP = PLA.BDCODEMP)" +
         filtroSql(" where (", prFiltro);
}

}  // namespace zyn::hr_payroll::portal_records
